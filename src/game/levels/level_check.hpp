#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "game/levels/level.hpp"

// Whether the game can play a level the way its rules read it: the one check that every
// way a level comes in goes through (levelOf, and with it level files, level codes and the
// packs made of them; `xmarks level check`; the generator). The record's own checks (sizes,
// codes, ranges) are levelOf's; this one looks at what stands where.
namespace game {

struct LevelFault {
  int cell = 0;     // the cell to look at (the start, the chest, the switch); -1 for none
  std::string why;  // in a teacher's words: "the start is on a wall"
  // Every attempt is lost by the rules as well (the piece laid out on a wall, a chest on a
  // bomb), so the solver finds no win either: such a level was always told as one that
  // cannot be won, and is told so still, with this reason beside it.
  bool neverWon = false;

  // The reason with its place, rows and columns counted from 1 at the top left:
  // "the start is on a wall (row 1, column 1)"; the reason alone where there is no cell.
  std::string text() const;
};

// The first fault found, or none, in this order:
// - the start and the chest on one cell: the level would be won before any press;
// - the start on a tile that ends the attempt at once (a wall, a bomb, a black hole, a
//   campfire, a door, a zombie), or on a trap, which the game springs before the first
//   press while the rules take it as sprung by a press alone;
// - the chest on a tile that ends the attempt or may (a wall and the like, a door, a
//   switchable block whose switch is on the board): the game would both win and fail on
//   arrival, and go on to the next level; or on a key, whose words would take the win's;
// - a switch whose block is not on the board: the game cannot find the block it closes.
std::optional<LevelFault> levelFault(const Level& level);

// A level the game cannot play (a fault that is not neverWon); what() is the fault's text.
class UnplayableLevel : public std::invalid_argument {
 public:
  explicit UnplayableLevel(const LevelFault& fault) : std::invalid_argument(fault.text()), fault_(fault) {}
  const LevelFault& fault() const { return fault_; }

 private:
  LevelFault fault_;
};

}  // namespace game
