#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "app/arguments.hpp"
#include "app/game_setup.hpp"
#include "content/scenes.hpp"

namespace app {

struct PlayOptions {
  // Opens the game scene on this level, reached as the game reaches it: a built-in one (1
  // to 50) from level 50, the one it opens on, by the previous-level button; a generated one
  // (51 to 60) from level 50 as after each win, drawn from `seed` as `xmarks generate`
  // draws them. Without it the game opens on the name-entry screen.
  std::optional<int> level = std::nullopt;
  // The seed of the game's random generator; with a generated level, also of its levels.
  std::optional<std::uint32_t> seed = std::nullopt;
  // Opens the finish screen, as after level 60.
  bool finish = false;
  // Runs `frames` frames without a display and without sound, writes a PNG of the window
  // to this file and ends.
  std::optional<std::string> screenshot = std::nullopt;
  int frames = 30;
  // Direction presses (U, D, L, R) made first, each when the piece is at rest, as replay
  // makes them: before the screenshot's frames, every frame drawn as the window draws it;
  // in the window, at its own pace, after which the player goes on.
  std::string presses = {};
  // The score address was given (--score-url or its variable). A scripted run (a
  // screenshot, presses) is no child's play: without it, it posts nowhere and keeps nothing
  // in the player's state folder.
  bool scoreUrlGiven = false;
  bool mute = false;
  // The window's size, in pixels for a screenshot and in screen points for the window;
  // none: the upright canvas's own size for a screenshot, fitted to the screen otherwise.
  std::optional<WindowSize> size = std::nullopt;
  // A teacher's levels (a level file or codes, app/level_pack.hpp), played from their first
  // in place of the built-in game; refused with a line on the first screens (and on `err`)
  // when one is invalid or cannot be won.
  std::optional<std::string> pack = std::nullopt;
  content::Settings settings = {};
};

// The game in its window until the player closes it (status 0), or the screenshot. A bad
// option is one line on `err` and status 2; no display (without --screenshot), no font,
// no pictures or a screenshot that could not be written is one line and status 1.
int runGame(const PlayOptions& options, std::ostream& err);

}  // namespace app
