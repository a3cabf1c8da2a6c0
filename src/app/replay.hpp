#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace app {

struct ReplayOptions {
  int level = 50;
  std::string presses;
  std::optional<std::uint32_t> seed;
};

// Plays the real game scene without a window: opens on level 50 as the game does, steps
// down to the asked level with the game's own previous-level button, then presses the
// direction buttons one at a time, each once the piece is at rest and nothing is pending.
// Writes one line per event to `out` (a format that other tools read); a bad argument is
// one line on `err` and status 2.
int runReplay(const ReplayOptions& options, std::ostream& out, std::ostream& err);

}  // namespace app
