#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/engine.hpp"
#include "platform/headless/headless.hpp"

class Game_Controller2;
class Player_Controller;

namespace app {

// Game seconds a level may take to lay out, and the board to come to rest before a press.
inline constexpr double kLayOutSeconds = 10;
// Game seconds one press may take to come to rest.
inline constexpr double kPressSeconds = 30;

// What a play of the game scene looks at between frames: the piece, the level, its lay-out,
// the message and the direction buttons, found once a frame (by frame count and scene, so a
// scene replaced outside a frame wants a new view).
class GameView {
 public:
  // `frame` runs one frame of the engine, for runUntil and press.
  GameView(platform::Engine& engine, std::function<void()> frame) : engine_(engine), frame_(std::move(frame)) {}
  explicit GameView(platform::headless::Runner& runner) : GameView(runner.engine(), [&runner] { runner.frame(); }) {}

  bool inGame();
  Player_Controller* piece();
  Game_Controller2* controller();
  int level();                // the level being played; 0 outside the game scene
  std::string levelLabel();   // the level's label as shown ("Level 7"); empty outside the game scene
  std::uint64_t layout();     // new each time a level is laid out; 0 while none is shown
  std::string message();
  platform::Object* button(char letter);  // U, D, L or R, shown or not
  // The button of a press as replay writes it: a direction's, T the hint's, A retry's; shown
  // or not.
  platform::Object* control(char letter);
  std::string buttons();                  // the offered direction buttons, as U, D, L, R
  // What the hint shows now: "hint U" (D, L, R), "hint wait", "hint retry", or "hint none".
  std::string hint();
  // The piece at rest, or no piece at all.
  bool pieceAtRest();
  // The piece at rest, stopped or not shown, and nothing pending.
  bool settled();
  // A level laid out, the piece ready for its first press, and nothing pending.
  bool laidOut();
  // Frames until `done` holds, tested before each frame; false if it has not within
  // `seconds` of game time.
  bool runUntil(const std::function<bool()>& done, double seconds);
  // Clicks the direction button of `letter`, runs the frame that takes the click and then
  // frames until the piece comes to rest; false, with no frame run, if the button is not offered.
  bool press(char letter);

 private:
  void look();

  platform::Engine& engine_;
  std::function<void()> frame_;
  std::uint64_t lookedAt_ = ~std::uint64_t(0);
  const platform::Scene* scene_ = nullptr;
  platform::Object* piece_ = nullptr;
  platform::Object* controller_ = nullptr;
  platform::Object* grid_ = nullptr;
  platform::Object* levelLabel_ = nullptr;
  platform::Object* message_ = nullptr;
  std::array<platform::Object*, 4> buttons_{};
};

}  // namespace app
