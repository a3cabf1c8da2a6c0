#include "game/levels/level_check.hpp"

#include <string_view>

#include "game/levels/cell_codes.hpp"

namespace game {

namespace {

// What a cell holds, as far as standing on it goes. Every code without a behaviour of its
// own is a solid obstacle that only looks different (cell_codes.hpp); the rules' tile table
// says the same of each, and a test holds the two together.
enum class Ground { Floor, Key, Switch, Block, Trap, Zombie, Door, Solid };

Ground groundOf(int code) {
  switch (code) {
    case kEmpty: return Ground::Floor;
    case kKey: return Ground::Key;
    case kVariableBlockATrigger:
    case kVariableBlockBTrigger: return Ground::Switch;
    case kVariableBlockA:
    case kVariableBlockB: return Ground::Block;
    case kTrap: return Ground::Trap;
    case kZombieVertical:
    case kZombieHorizonal: return Ground::Zombie;
    case kDoor: return Ground::Door;
    default: return Ground::Solid;
  }
}

// The tile as a teacher names it: "a wall" for every plain obstacle, whatever its look.
std::string_view nameOf(int code) {
  switch (code) {
    case kBomb: return "a bomb";
    case kBlackhole: return "a black hole";
    case kCampfire: return "a campfire";
    case kDoor: return "a door";
    case kKey: return "a key";
    case kZombieVertical:
    case kZombieHorizonal: return "a zombie";
    case kTrap: return "a trap";
    case kVariableBlockA: return "block A";
    case kVariableBlockB: return "block B";
    default: return "a wall";
  }
}

LevelFault fault(int cell, std::string why, bool neverWon = false) { return {cell, std::move(why), neverWon}; }

}  // namespace

std::string LevelFault::text() const {
  if (cell < 0 || cell >= kBoardCells) return why;
  return why + " (row " + std::to_string(cell / kBoardColumns + 1) + ", column " +
         std::to_string(cell % kBoardColumns + 1) + ")";
}

std::optional<LevelFault> levelFault(const Level& level) {
  // levelOf refuses these first; a level made in code is told the same.
  if (level.start < 0 || level.start >= kBoardCells) return fault(-1, "the start is off the board");
  if (level.end < 0 || level.end >= kBoardCells) return fault(-1, "the chest is off the board");
  for (int code : level.map)
    if (code < 0 || code >= kCellCodeCount) return fault(-1, "a cell holds a code that names no tile");
  const int startCode = level.map[std::size_t(level.start)];
  const int chestCode = level.map[std::size_t(level.end)];
  if (level.start == level.end) return fault(level.start, "the start and the chest are one cell");

  // The piece is laid out on its start and touches what is there before any press: a wall
  // or the like ends every attempt on the spot. A trap springs in the game's first frames
  // (the piece is at rest on it) but in the rules only under a press, so the two would offer
  // different buttons.
  switch (groundOf(startCode)) {
    case Ground::Solid:
    case Ground::Door:
    case Ground::Zombie: return fault(level.start, "the start is on " + std::string(nameOf(startCode)), true);
    case Ground::Trap: return fault(level.start, "the start is on a trap");
    default: break;
  }

  // The piece that reaches the chest meets the chest and the tile under it in the same
  // frame. A tile that ends the attempt there has the game say the win and the failure
  // both, lay the level out again and then go on to the next level all the same, where the
  // rules count the attempt lost. A door ends it without a key, a block once its switch has
  // been touched. (A zombie laid out on the chest walks off it; the search follows that.)
  const auto onBoard = [&](int code) {
    for (int c : level.map)
      if (c == code) return true;
    return false;
  };
  const std::string chestOn = "the chest is on " + std::string(nameOf(chestCode));
  switch (groundOf(chestCode)) {
    case Ground::Solid: return fault(level.end, chestOn, true);
    case Ground::Door: return fault(level.end, chestOn, !onBoard(kKey));
    // A key under the chest is taken with the win, its "Got key!" said beside the win's words:
    // a key of no use.
    case Ground::Key: return fault(level.end, chestOn);
    case Ground::Block:
      if (onBoard(chestCode == kVariableBlockA ? kVariableBlockATrigger : kVariableBlockBTrigger))
        return fault(level.end, chestOn);
      break;
    default: break;
  }

  // A switch closes the first block of its letter; with none on the board the game has no
  // block to close and stops with an error where the rules let the piece go on.
  struct Letter {
    int switchCode, blockCode;
    const char* why;
  };
  for (const Letter& letter : {Letter{kVariableBlockATrigger, kVariableBlockA, "switch A has no block A to close"},
                               Letter{kVariableBlockBTrigger, kVariableBlockB, "switch B has no block B to close"}}) {
    int firstSwitch = -1;
    bool block = false;
    for (int cell = 0; cell < kBoardCells; ++cell) {
      const int code = level.map[std::size_t(cell)];
      if (code == letter.switchCode && firstSwitch < 0) firstSwitch = cell;
      block = block || code == letter.blockCode;
    }
    if (firstSwitch >= 0 && !block) return fault(firstSwitch, letter.why);
  }
  return std::nullopt;
}

}  // namespace game
