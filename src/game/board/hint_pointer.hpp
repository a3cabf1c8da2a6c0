#pragma once

#include <cstdint>

#include "platform/behaviour.hpp"
#include "platform/vec.hpp"

// What a hint shows until the next press: the button to press next pulsing, and an arrow
// from the piece toward where that press takes it; while the press has to wait, the arrow
// alone, faint; or, when no win remains, the retry button pulsing on its own. The arrow is
// this object's own picture.
class HintPointer : public platform::Behaviour {
 public:
  float arrowWidth = 60;

  void awake() override;
  void update(float dt) override;

  // Pulses `button` and lays the arrow from `piece`, where it stands, to `to` (a world
  // position). Once the piece moves, the hint has been taken and goes.
  void point(platform::Object& button, const platform::Object& piece, platform::Vec3 to);
  // The arrow alone, faint: the way on, once it is safe to press.
  void preview(const platform::Object& piece, platform::Vec3 to);
  // Pulses `button` alone.
  void pulse(platform::Object& button);
  // Takes the hint off the board (a new lay-out).
  void stop();
  bool isShown() const { return shown; }
  // Shown, but waiting: the arrow faint and no button pulsing.
  bool isWaiting() const { return shown && !button; }
  platform::Object* pulsed() const { return button; }

 private:
  void lay(const platform::Object& piece, platform::Vec3 to, std::uint32_t tint);

  bool shown = false;
  float pulsing = 0;  // seconds the button has pulsed
  platform::Object* button = nullptr;
  platform::Vec3 buttonScale{1, 1, 1};
  const platform::Object* piece = nullptr;
  platform::Vec3 pieceAt{};
};
