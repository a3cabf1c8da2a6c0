#pragma once

#include <optional>

#include "game/rules/attempt.hpp"
#include "game/solver/timed_search.hpp"
#include "platform/behaviour.hpp"

class FailureBanner;
class Game_Controller2;
class HintPointer;
class PlayReport;
class Player_Controller;

// The level controller's attempt, at rest only (the piece on its target and taking
// presses); none otherwise.
std::optional<game::Attempt> attemptNow(const Game_Controller2& controller, const Player_Controller& piece);

// The Hint button: the next press of a fewest-press win from the attempt as it stands, shown
// on the board; asked while the piece moves, it is shown once the piece is at rest. With no
// win left, the banner says so and retry pulses.
class HintController : public platform::Behaviour {
 public:
  // The scene sets these; without a pointer there is no hint.
  Game_Controller2* controller = nullptr;
  Player_Controller* piece = nullptr;
  HintPointer* pointer = nullptr;
  FailureBanner* banner = nullptr;
  platform::Object* retryButton = nullptr;
  platform::Object* upButton = nullptr;
  platform::Object* downButton = nullptr;
  platform::Object* leftButton = nullptr;
  platform::Object* rightButton = nullptr;
  // Where each hint shown is told; none, and it is not.
  PlayReport* report = nullptr;
  // Where the scene stands things, for the levels where zombies walk.
  solver::Geometry geometry{};

  void update(float dt) override;
  void hintButtonDidClick();

 private:
  bool wanted = false;
  int askedOn = 0;  // the level the hint was asked on
};
