/*
 * Turns a level record into the Puzzle the solver works on, and maps a cell code to the rule its
 * tile follows. puzzleOf checks the map's size before it indexes the cells, and each code's range
 * before it stores it, so hasWalkers can pass the map of such a puzzle to tileRule without an
 * exception. swappedButtons stands apart from both: it works on a set of buttons alone and keeps
 * no state.
 */
#include "solver/puzzle.hpp"

#include <stdexcept>
#include <string>

#include "game/levels/cell_codes.hpp"

namespace solver {

std::uint8_t swappedButtons(std::uint8_t shown) {
  // Up is tested first, so all four buttons (15) become left and right (12). From there the pairs
  // alternate: 12 gives 3, and 3 gives 12 again.
  if (shown & kUp) return std::uint8_t((shown & ~(kUp | kDown)) | kLeft | kRight);
  if (shown & kLeft) return std::uint8_t((shown & ~(kLeft | kRight)) | kUp | kDown);
  return shown;
}

Puzzle puzzleOf(const LevelRecord& record) {
  Puzzle p;
  const std::vector<int>& cells = record.getIntList("map");
  if (cells.size() != 64)
    throw std::invalid_argument("level record: key \"map\" holds " + std::to_string(cells.size()) +
                                " cells, expected 64");
  for (std::size_t i = 0; i < 64; ++i) {
    if (cells[i] < 0 || cells[i] >= kCellCodeCount)
      throw std::invalid_argument("level map: cell " + std::to_string(i) + " holds code " + std::to_string(cells[i]) +
                                  ", expected 0 to 31");
    p.map[i] = cells[i];
  }
  p.start = record.getInt("startPoint");
  p.end = record.getInt("endPoint");
  for (auto [name, cell] : {std::pair{"startPoint", p.start}, {"endPoint", p.end}})
    if (cell < 0 || cell >= 64)
      throw std::invalid_argument(std::string("level record: key \"") + name + "\" holds " + std::to_string(cell) +
                                  ", expected a cell from 0 to 63");
  const std::vector<int>& steps = record.getIntList("steps");
  if (steps.size() != 4)
    throw std::invalid_argument("level record: key \"steps\" holds " + std::to_string(steps.size()) +
                                " counts, expected 4");
  for (std::size_t i = 0; i < 4; ++i) p.steps[i] = steps[i];
  // As the level set-up shows them: all four, else the up/down pair, else left and right.
  const LevelRecord& display = record.getRecord("buttonDisplay");
  // showUpDown is read only when showAll is false, so a record with showAll true gets by without
  // it.
  if (display.getBool("showAll"))
    p.shown = kAllButtons;
  else if (display.getBool("showUpDown"))
    p.shown = kUp | kDown;
  else
    p.shown = kLeft | kRight;
  return p;
}

TileRule tileRule(int code) {
  switch (code) {
    case kEmpty: return TileRule::Floor;
    case kKey: return TileRule::Key;
    case kDoor: return TileRule::Door;
    case kVariableBlockATrigger: return TileRule::SwitchA;
    case kVariableBlockA: return TileRule::BlockA;
    case kVariableBlockBTrigger: return TileRule::SwitchB;
    case kVariableBlockB: return TileRule::BlockB;
    // Both zombies share one rule: which way one walks has to be read from the cell code, not from
    // the rule.
    case kZombieVertical:
    case kZombieHorizonal: return TileRule::Zombie;
    case kTrap: return TileRule::Trap;
    default:
      // A code in range without a case of its own falls through to Fails, so a new kind of tile
      // ends the attempt until it is given a case above.
      if (code < 0 || code >= kCellCodeCount)
        throw std::invalid_argument("cell code: " + std::to_string(code) + " names no tile, expected 0 to 31");
      // Every other tile is a wall, a block, a bomb, a black hole or a campfire.
      return TileRule::Fails;
  }
}

bool hasWalkers(const Puzzle& puzzle) {
  for (int code : puzzle.map)
    if (tileRule(code) == TileRule::Zombie) return true;
  return false;
}

}  // namespace solver
