/*
 * Chooses the search for a puzzle: the timed one, which takes the geometry, when a zombie walks
 * the board, else the still one.
 */
#include "solver/solver.hpp"

namespace solver {

std::optional<std::string> solve(const Puzzle& puzzle, const Geometry& geometry) {
  if (hasWalkers(puzzle)) return solveTimed(puzzle, geometry);
  return solveStill(puzzle);
}

// Goes straight to solveStill without asking hasWalkers, and starts with all four buttons shown.
bool isWinnable(const std::array<int, 64>& map, int start, int end, const std::array<int, 4>& steps) {
  Puzzle p;
  p.map = map;
  p.start = start;
  p.end = end;
  p.steps = steps;
  p.shown = kAllButtons;
  return solveStill(p).has_value();
}

}  // namespace solver
