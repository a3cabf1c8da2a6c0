#pragma once

#include "platform/behaviour.hpp"

// A sparkle that grows and shrinks and turns a little, forever: the finish screen's stars.
// Each has its own phase, so that they do not pulse together.
class Twinkle : public platform::Behaviour {
 public:
  float period = 1.4f;  // seconds for one pulse
  float phase = 0;      // 0 to 1, where in the pulse it starts
  float smallest = 0.55f;

  void update(float dt) override;

 private:
  float time_ = 0;
};
