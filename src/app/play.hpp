#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "content/scenes.hpp"
#include "platform/sdl/game_window.hpp"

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
  bool mute = false;
  content::Settings settings = {};
};

// The keys of the game's screens: the arrows press the direction buttons, R retry, H help
// (and closes it again), B the previous level, Escape home or out of the help, Enter the
// name's confirm button (the home screen's play button there).
std::vector<platform::sdl::KeyBinding> gameKeys();

// The window as the game has it: its keys, its icon and what its scenes animate.
platform::sdl::WindowOptions gameWindowOptions(bool offscreen, bool mute);

// Reaches built-in level `level` in a loaded game scene as a player would, pressing the
// previous-level button from level 50; false when a level did not lay out.
bool stepDownToLevel(platform::Engine& engine, int level);

// The game in its window until the player closes it (status 0), or the screenshot. A bad
// option is one line on `err` and status 2; no display (without --screenshot), no font,
// no pictures or a screenshot that could not be written is one line and status 1.
int runGame(const PlayOptions& options, std::ostream& err);

}  // namespace app
