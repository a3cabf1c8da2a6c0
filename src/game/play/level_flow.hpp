#pragma once

#include <optional>

#include "game/rules/attempt.hpp"
#include "platform/object.hpp"
#include "platform/vec.hpp"

// What the piece asks of the level it is played on: to go on after a win, to lay the level
// out again after a failure, the figures its score report carries, and which cell a thing it
// touched stands on. The level controller
// answers; the piece knows it only by this, so the two do not lean on each other.
class LevelFlow {
 public:
  // The next level. "lext" is the game's own old name for it, which its notes and tests use:
  // kept as it is.
  virtual void lextLevel() = 0;
  virtual void retry() = 0;
  virtual int getCurrentLevel() const = 0;
  virtual int getRedosCount() const = 0;
  // The cell a world position stands on, row by row from the top left (row × 8 + column, row
  // 0 the top one, as a level's map and its start and chest cells number them); -1 off the
  // board, or before a level is laid out.
  virtual int cellAt(platform::Vec3 position) const = 0;

  // The attempt on the board, the one the rules step: the piece shows what a step did.
  virtual const game::Attempt& attempt() const = 0;
  // A press taken.
  virtual game::Step pressed(game::Press press) = 0;
  // The piece touches the tile of `cell`, or the chest.
  virtual game::Step touchTile(int cell) = 0;
  virtual game::Step touchChest() = 0;
  // The cell a tile was laid out on (a zombie's, wherever it has walked), -1 for none of
  // the board's; and the tile laid out on a cell.
  virtual int cellOfTile(const platform::Object& tile) const = 0;
  virtual platform::Object& tileOn(int cell) = 0;
  // Something stands exactly on a trap, or leaves one; a trap that springs shows the
  // buttons it swapped in.
  virtual game::Step standOnTrap() = 0;
  virtual void leaveTrap() = 0;
  // The zombie laid out on `cell` walks one frame: where it is now along its row or column,
  // or none while the board's attempt has no zombie there (a board being laid out).
  virtual std::optional<float> walk(int cell) = 0;
  virtual void turn(int cell) = 0;

 protected:
  ~LevelFlow() = default;
};
