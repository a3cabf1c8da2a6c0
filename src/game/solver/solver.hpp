#pragma once

#include <array>
#include <optional>
#include <string>

#include "game/levels/level.hpp"
#include "game/solver/still_search.hpp"
#include "game/solver/timed_search.hpp"

namespace solver {

// The winning presses of a level, as letters U, D, L and R, or none. Where nothing on the
// board moves they are the fewest there are (solveStill); where zombies walk, the timed
// search follows them frame by frame (solveTimed), and `geometry` must say where the scene
// stands things. Either way an answer is only trusted once it has been replayed through the
// game scene.
std::optional<std::string> solve(const game::Level& level, const Geometry& geometry);

// Whether a board on which nothing moves can be won with these steps and all four buttons
// shown: the generator's test of a level it has drawn.
bool isWinnable(const std::array<int, 64>& map, int start, int end, const std::array<int, 4>& steps);

}  // namespace solver
