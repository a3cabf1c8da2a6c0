#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "app/arguments.hpp"
#include "app/game_setup.hpp"
#include "content/scenes.hpp"

namespace app {

struct PlayOptions {
  // Opens the game scene on this built-in level, 1 to 50, reached as the game reaches it:
  // from level 50, the one it opens on, by the previous-level button. Without it the game
  // opens on the name-entry screen.
  std::optional<int> level = std::nullopt;
  // Runs `frames` frames without a display and without sound, writes a PNG of the window
  // to this file and ends.
  std::optional<std::string> screenshot = std::nullopt;
  int frames = 30;
  // With the screenshot: direction presses (U, D, L, R) made before those frames, each when
  // the piece is at rest, as replay makes them, every frame drawn as the window draws it.
  std::string presses = {};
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
