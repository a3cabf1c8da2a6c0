#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "game/levels/level.hpp"
#include "game/rules/attempt.hpp"

namespace solver {

// The fewest presses that win a level on which nothing moves by itself, as letters U, D, L
// and R; none when no sequence of presses wins.
//
// Breadth first over the attempt's moments of rest (game::Attempt), each press made by the
// rules (game::pressFromRest). The piece may leave the board where nothing stops it; the
// search keeps it within four of the longest step of the board.
//
// Throws std::invalid_argument for a level with a zombie (its outcome depends on time, see
// solveTimed) or a step longer than 16 cells.
std::optional<std::string> solveStill(const game::Level& level);

// The same from an attempt at rest part way through (as the scene holds it when a player
// asks for a hint): the fewest presses that win from there, none when none does - or when
// the piece has gone more than 200 cells off the board.
std::optional<std::string> solveStillFrom(const game::Level& level, const game::Attempt& from);

// The fewest presses from each moment of rest to a win with the zombies taken off the board,
// for every attempt the piece can reach from `from` by the still rules: a bound for the search
// where zombies walk, since a zombie only ever takes a way away.
class StillDistances {
 public:
  StillDistances(const game::Level& level, const game::Attempt& from);
  // Presses from `a` to a win at the fewest; kFar when none is left; 0 (nothing known) for an
  // attempt the search did not reach.
  int from(const game::Attempt& a) const;

  static constexpr int kFar = 1 << 20;

 private:
  game::Level level_;
  int off_ = 0;
  std::unordered_map<int, int> distance_;  // by the still search's own index of an attempt
};

}  // namespace solver
