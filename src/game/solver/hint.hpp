#pragma once

#include <string>

#include "game/levels/level.hpp"
#include "game/rules/attempt.hpp"
#include "game/solver/timed_search.hpp"

namespace solver {

// What to press next, for a player who is stuck: the first press of a fewest-press win from
// the attempt as it stands, or that no win remains and the level is best laid out again.
struct Hint {
  bool winRemains = false;
  char press = 0;    // U, D, L or R, when a win remains
  std::string way;   // the whole way on from here, its first press first
};

// From an attempt at rest. Where zombies walk, `geometry` says where the scene stands
// things and the next press is taken to come in the frame after this one.
Hint hintFrom(const game::Level& level, const Geometry& geometry, const game::Attempt& attempt);

}  // namespace solver
