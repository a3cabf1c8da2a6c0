/*
 * Chooses the timed search where zombies walk and the still search elsewhere, then packs the way
 * into a Hint; an empty way counts as no win.
 */
#include "game/solver/hint.hpp"

#include <optional>

#include "game/rules/tiles.hpp"
#include "game/solver/still_search.hpp"

namespace solver {

Hint hintFrom(const game::Level& level, const Geometry& geometry, const game::Attempt& attempt) {
  const std::optional<std::string> way =
      game::hasWalkers(level) ? solveTimedFrom(level, geometry, attempt) : solveStillFrom(level, attempt);
  Hint hint;
  if (!way || way->empty()) return hint;
  hint.winRemains = true;
  hint.press = way->front();
  hint.way = *way;
  return hint;
}

}  // namespace solver
