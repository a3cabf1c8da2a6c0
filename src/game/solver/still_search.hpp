#pragma once

#include <optional>
#include <string>

#include "game/levels/level.hpp"

namespace solver {

// The fewest presses that win a level on which nothing moves by itself, as letters U, D, L
// and R; none when no sequence of presses wins.
//
// A press with the piece at rest slides it step x 100 units in a straight line. The piece
// touches every cell it crosses, one after another (its box meets a cell's tile well before
// it reaches the cell), and never the cell beyond its target. What the first cells touched
// do decides the press: a wall, block, bomb, black hole, campfire, closed switchable block
// or a door without the key ends the attempt; the chest wins if it is the target (the
// equation reads solved exactly then) and ends the attempt if it is only crossed; a key is
// picked up, a switch closes the first block of its letter in cell order, and a trap that
// the piece comes to rest on swaps the shown buttons. The piece may leave the board where
// nothing stops it; the search keeps it within four of the longest step of the board.
//
// Throws std::invalid_argument for a level with a zombie (its outcome depends on time, see
// solveTimed) or a step longer than 16 cells.
std::optional<std::string> solveStill(const game::Level& level);

}  // namespace solver
