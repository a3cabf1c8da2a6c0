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

// An attempt's state, as the rules see it: where the piece is heading (its target's cell,
// off the board too; at rest, where it stands), which keys it has taken, what it closed,
// what the screen offers, whether the traps are armed, where the zombies walk, the equation
// on screen and whether the attempt is over. The level controller holds the one the scene
// plays; the searches hold theirs. A copy is the attempt as it was.
struct Attempt {
  int column = 0;
  int row = 0;
  std::uint64_t keysTaken = 0;  // the cells whose key has been picked up
  bool closedA = false;
  bool closedB = false;
  std::uint8_t shown = kAllButtons;
  bool trapArmed = true;  // no trap has swapped since something last left one
  std::vector<Walker> walkers;  // in the order of their cells
  Equation equation{};  // as the screen shows it
  Outcome outcome = Outcome::Playing;

  // The piece carries a key once it has taken any.
  bool keyHeld() const { return keysTaken != 0; }
  friend bool operator==(const Attempt&, const Attempt&) = default;
};

// The attempt as its level is laid out: the piece on the start cell, nothing carried, the
// zombies on their cells going forward (`cell` scene units from one cell to the next).
Attempt attemptAtStart(const Level& level, float cell = kUnitsPerStep);

// What one step of an attempt did, for the scene to show and sound.
enum class Happened : std::uint8_t {
  Nothing,
  Moved,           // a press taken: the target and the equation moved
  TookKey,         // the key of `cell` picked up
  ClosedBlock,     // the block of `cell` closed
  SwappedButtons,  // a trap sprang: `shown` holds the new buttons
  Lost,            // the touch of `cell` ended the attempt (the chest's cell for the chest)
  Won,             // the chest reached with the equation solved
};
struct Step {
  Happened what = Happened::Nothing;
  int cell = -1;
};

// A press of `press`: the target moves its step cells that way and the
// equation by the same step. The board's edge does not stop it.
Step press(const Level& level, Attempt& attempt, Press press);

// The piece touches the tile laid out on `cell`. A touch that ends the attempt is Lost
// again on an attempt already over (something met the stopped piece): each end is told.
Step touch(const Level& level, const SwitchableBlocks& blocks, Attempt& attempt, int cell);
// The piece touches the chest: won when the piece is heading for the chest's cell (the
// equation reads solved exactly then), else lost, met on the way to another cell.
Step touchChest(const Level& level, Attempt& attempt);

// Something stands exactly on a trap: it springs when armed and the screen shows up or
// left, and then waits until something leaves a trap.
Step standOnTrap(Attempt& attempt);
// Something leaves a trap: every trap is armed again.
void leaveTrap(Attempt& attempt);

// One frame of zombie number `zombie`'s walk, at its fixed pace.
void walk(const Level& level, Attempt& attempt, std::size_t zombie);
// One frame of every zombie's walk.
void tick(const Level& level, Attempt& attempt);
// A zombie touches something, whatever it is, and walks the other way.
void turn(Attempt& attempt, std::size_t zombie);
// The number of the zombie laid out on `cell`, or none.
std::optional<std::size_t> zombieOf(const Attempt& attempt, int cell);

// The piece touches the tile on `cell`: what it carries and closes changes; true when the
// touch ends the attempt.
bool touchEnds(const Level& level, const SwitchableBlocks& blocks, Attempt& attempt, int cell);

// A press of `press` made with the attempt at rest, on a board where nothing moves by
// itself, followed to its end: still playing (at rest again), lost or won. The piece slides step cells in a straight line and
// touches every cell it crosses, one after another (its box meets a cell's tile well before
// it reaches the cell), never the cell beyond its target. The first touch that ends the
// attempt ends the press; the chest wins if it is the target (the equation reads solved
// exactly then) and ends the attempt if it is only crossed, and a tile on the chest's cell
// that ends the attempt spoils the win. Off the board nothing is touched. A trap the piece
// comes to rest on swaps the shown buttons.
Outcome pressFromRest(const Level& level, const SwitchableBlocks& blocks, Attempt& attempt, Press press);

// The buttons a trap shows once something has come to rest on it: a level showing up turns
// to left and right, one showing left (and not up) to up and down, any other stays.
std::uint8_t swappedButtons(std::uint8_t shown);

}  // namespace game
