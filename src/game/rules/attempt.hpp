#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "game/levels/level.hpp"
#include "game/rules/equation.hpp"
#include "game/rules/tiles.hpp"

// The rules of one attempt at a level, as pure functions over plain values: what a touch
// does, what a trap swaps, how far a press moves and how fast things go. The piece's and
// the trap's behaviours, the still solver and the frame-exact solver all take them from here.
namespace game {

// A press moves the piece's target this many scene units per step, whatever the cell size.
inline constexpr float kUnitsPerStep = 100.0f;
// The zombies' pace: units per frame, not per second, so it follows the frame rate (a cell
// in 50 frames, as it always has).
inline constexpr float kZombieUnitsPerFrame = 2.0f;
// From the win to the next level being laid out.
inline constexpr float kWinSeconds = 2.0f;

// What touching a tile does to an attempt, given whether a key is held and whether the
// touched block is the closed one.
enum class TouchEffect { Nothing, TakeKey, CloseBlock, Fails };
TouchEffect touchEffect(TileRule rule, bool keyHeld, bool blockClosed);

// The switchable blocks that a switch closes: the first of each letter in cell order (a
// board with two of one letter, as level 25, closes only that one); -1 where there is none.
struct SwitchableBlocks {
  int firstA = -1;
  int firstB = -1;
};
SwitchableBlocks switchableBlocks(const Level& level);

// A zombie as it walks: the cell it was laid out on, where it is along its row or column
// (its place in the board, x for one that walks its row, y for one that walks its column)
// and whether it goes forward (right, or down).
struct Walker {
  int cell = 0;
  float along = 0;
  bool forward = true;
  friend bool operator==(const Walker&, const Walker&) = default;
};

// Where an attempt stands: still being played, or ended by a touch, won or lost.
enum class Outcome : std::uint8_t { Playing, Lost, Won };

// An attempt's state at a moment of rest, as the rules see it: where the piece stands (off
// the board too), what it carries, what it changed, what the screen offers and, where
// zombies walk, where they are.
struct Attempt {
  int column = 0;
  int row = 0;
  bool key = false;
  std::uint64_t keysTaken = 0;  // the cells whose key has been picked up
  bool closedA = false;
  bool closedB = false;
  std::uint8_t shown = kAllButtons;
  bool trapArmed = true;  // no trap has swapped since the piece last left one
  std::vector<Walker> walkers;  // in the order of their cells
  Equation equation{};  // as the screen shows it
  Outcome outcome = Outcome::Playing;

  friend bool operator==(const Attempt&, const Attempt&) = default;
};

// The attempt as its level is laid out: the piece on the start cell, nothing carried.
Attempt attemptAtStart(const Level& level);

// The piece touches the tile on `cell`: what it carries and closes changes; true when the
// touch ends the attempt.
bool touchEnds(const Level& level, const SwitchableBlocks& blocks, Attempt& attempt, int cell);

// How a press made at rest ends where nothing moves by itself.
enum class PressResult { Lost, Won, Resting };

// A press of `press` (0 up, 1 down, 2 left, 3 right) made with the attempt at rest, on a
// board where nothing moves by itself. The piece slides step cells in a straight line and
// touches every cell it crosses, one after another (its box meets a cell's tile well before
// it reaches the cell), never the cell beyond its target. The first touch that ends the
// attempt ends the press; the chest wins if it is the target (the equation reads solved
// exactly then) and ends the attempt if it is only crossed, and a tile on the chest's cell
// that ends the attempt spoils the win. Off the board nothing is touched. A trap the piece
// comes to rest on swaps the shown buttons.
PressResult pressFromRest(const Level& level, const SwitchableBlocks& blocks, Attempt& attempt, int press);

// The buttons a trap shows once something has come to rest on it: a level showing up turns
// to left and right, one showing left (and not up) to up and down, any other stays.
std::uint8_t swappedButtons(std::uint8_t shown);
// A trap springs when something stands exactly on it while it is armed and the screen
// shows up or left: the new buttons, or none when it does not spring.
std::optional<std::uint8_t> trapSwap(std::uint8_t shown, bool armed);

}  // namespace game
