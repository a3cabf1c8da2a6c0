#pragma once

#include "platform/behaviour.hpp"
#include "platform/vec.hpp"

// What a hint shows for a while: the button to press next pulsing, and an arrow from the
// piece toward where that press takes it; or, when no win remains, the retry button pulsing
// on its own. The arrow is this object's own picture.
class HintPointer : public platform::Behaviour {
 public:
  float seconds = 1.5f;  // how long a hint shows; the scene sets its own
  float arrowWidth = 60;

  void awake() override;
  void update(float dt) override;

  // Pulses `button` and lays the arrow from `piece`, where it stands, to `to` (a world
  // position). Once the piece moves, the hint has been taken and goes.
  void point(platform::Object& button, const platform::Object& piece, platform::Vec3 to);
  // Pulses `button` alone.
  void pulse(platform::Object& button);
  // Takes the hint off the board (a new lay-out).
  void stop();
  bool isShown() const { return left > 0; }
  platform::Object* pulsed() const { return button; }

 private:
  float left = 0;
  platform::Object* button = nullptr;
  platform::Vec3 buttonScale{1, 1, 1};
  const platform::Object* piece = nullptr;
  platform::Vec3 pieceAt{};
};
