#pragma once

#include <array>
#include <optional>
#include <string>

#include "game/levels/level.hpp"
#include "game/levels/level_check.hpp"
#include "game/solver/still_search.hpp"
#include "game/solver/timed_search.hpp"

namespace solver {

// The winning presses of a level, as letters U, D, L and R, or none. Where nothing on the
// board moves they are the fewest there are (solveStill); where zombies walk, the timed
// search follows them frame by frame (solveTimed), and `geometry` must say where the scene
// stands things. Either way an answer is only trusted once it has been replayed through the
// game scene.
std::optional<std::string> solve(const game::Level& level, const Geometry& geometry);

// Why no presses win a level, in a teacher's words, with the cell to look at: the level's
// own fault where it has one (game::levelFault), else the first of
// - "the chest is walled in": no press of any button could end on it, each way in crosses
//   or starts on a tile that always ends the attempt;
// - "the key is behind its own door": opening the doors would make it winnable, but no
//   presses bring the piece to the key while they are closed;
// - "the zombies are always in the way": it is won with the zombies taken off the board;
// - "no presses bring the piece to the chest" (the chest's cell).
// Meant for a level solve() found no win for; of a winnable one it says one of the above too.
game::LevelFault whyNoWin(const game::Level& level);

// Whether a board on which nothing moves can be won with these steps and all four buttons
// shown: the generator's test of a level it has drawn.
bool isWinnable(const std::array<int, 64>& map, int start, int end, const std::array<int, 4>& steps);

}  // namespace solver
