#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/engine.hpp"
#include "platform/sdl/game_window.hpp"

// The page the game runs in. Nothing in this header names emscripten or the browser's
// script, so the app's web entry can start the game without seeing either.
namespace platform::web {

// The page's address: its query without the "?", its origin ("https://host:8443"), and its
// path ("/c/K7MP4QX/index.html").
std::string pageQuery();
std::string pageOrigin();
std::string pagePath();

// One line in the page's message element, where the game would have been.
void showPageMessage(const std::string& line);

// A box of the scene: its centre and its size, in scene units.
struct SceneBox {
  Vec3 centre;
  Vec3 size;
};

// What the page's test hook tells of the game, in the app's words.
struct PageState {
  std::string scene;
  int level = 0;
  std::string equation;
  std::string message;
  bool ready = false;
  std::string hint;  // the button a hint shows now, by name; empty when none shows
  std::string notice;  // the line at the foot of a first screen (a teacher's levels refused)
  std::optional<SceneBox> board;  // where the board stands, while the game scene shows it
};

// Runs the game in the browser's frames and returns at once: at each frame the player's
// input, the game's fixed steps for the time that passed (a few at most, so a tab that
// comes back from the background does not race through what it missed), and the drawing.
// A page put out of sight pauses the engine (Engine::pause). The engine and the window must
// outlive the page. `state` answers window.xmarks.state(); `afterFirstFrame` runs once the
// first frame is on the page.
void runInPage(Engine& engine, sdl::GameWindow& window, std::function<PageState()> state,
               std::function<void()> afterFirstFrame);

// Runs `then` once, inside the page's first tap, click or key press: what a browser lets
// start only from a player's gesture (the sound: an audio context made earlier stays
// silent until one) then costs the page's start nothing.
void atFirstGesture(std::function<void()> then);

// Runs `step` in tasks of the browser's own, one after another, until it returns false: a
// long piece of work cut in steps holds up no frame and no tap for long.
void inTurns(std::function<bool()> step);

}  // namespace platform::web
