#pragma once

#include <cstdint>
#include <vector>

#include "platform/engine.hpp"
#include "platform/sdl/game_window.hpp"

// What the game's window is on every platform: its keys, its look, and how it opens on a
// chosen level. The desktop's play and the browser's both start from here.
namespace app {

// The keys of the game's screens: the arrows press the direction buttons, R retry, H help
// (and closes it again), B the previous level, Escape home or out of the help, Enter the
// name's confirm button (the home screen's play button there).
std::vector<platform::sdl::KeyBinding> gameKeys();

// The window as the game has it: its keys, its icon and what its scenes animate.
platform::sdl::WindowOptions gameWindowOptions(bool offscreen, bool mute);

// Reaches built-in level `level` in a loaded game scene as a player would, pressing the
// previous-level button from level 50; false when a level did not lay out. The levels passed
// on the way are no one's play: the scene tells the class service of its play from `level`
// on (PlayReport::hush).
bool stepDownToLevel(platform::Engine& engine, int level);

// Reaches generated level `level` (51 to 60) in a loaded game scene: from level 50, the game
// goes on to the next level as after a win, and levels 51 on are drawn as `xmarks generate
// --seed SEED` draws them, the first of its list being 51. False when a level did not lay
// out. Like the steps down, the levels passed are no one's play.
bool stepUpToLevel(platform::Engine& engine, int level, std::uint32_t seed);

}  // namespace app
