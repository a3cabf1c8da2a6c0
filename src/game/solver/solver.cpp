#include "game/solver/solver.hpp"

#include "game/rules/tiles.hpp"

namespace solver {

std::optional<std::string> solve(const game::Level& level, const Geometry& geometry) {
  if (game::hasWalkers(level)) return solveTimed(level, geometry);
  return solveStill(level);
}

bool isWinnable(const std::array<int, 64>& map, int start, int end, const std::array<int, 4>& steps) {
  return solveStill(game::generatedLevel(map, start, end, steps)).has_value();
}

}  // namespace solver
