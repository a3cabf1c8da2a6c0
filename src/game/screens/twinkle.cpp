#include "game/screens/twinkle.hpp"

#include <cmath>
#include <numbers>

#include "platform/engine.hpp"
#include "platform/object.hpp"

void Twinkle::update(float dt) {
  // Asked for less motion, a star shines at its full size and stays still.
  if (engine().device().reducedMotion()) {
    object().localScale = {1, 1, 1};
    object().rotation = 0;
    return;
  }
  time_ += dt;
  float turn = 2 * std::numbers::pi_v<float> * (time_ / period + phase);
  float size = smallest + (1 - smallest) * 0.5f * (1 + std::sin(turn));
  object().localScale = {size, size, 1};
  object().rotation = 12 * std::sin(turn / 2);
}
