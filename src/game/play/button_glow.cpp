/*
 * Pulses the "Glow" child of each given button for a set time, counted down in update. The button
 * pointers are kept until stop, so the buttons must live that long.
 */
#include "game/play/button_glow.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/components.hpp"
#include "platform/engine.hpp"
#include "platform/object.hpp"

namespace {
platform::Image* ringOf(platform::Object* button) {
  platform::Object* ring = button->findChild("Glow");
  return ring ? ring->get<platform::Image>() : nullptr;
}
}  // namespace

void ButtonGlow::update(float dt) {
  if (left <= 0) return;
  left = std::max(0.0f, left - dt);
  if (left > 0)
    showRings(1 - left / seconds);
  else
    stop();
}

void ButtonGlow::glow(const std::vector<platform::Object*>& buttons) {
  // Rings of an earlier glow are put out before their list is replaced; otherwise they would stay
  // lit.
  stop();
  buttons_ = buttons;
  left = seconds;
  showRings(0);
}

void ButtonGlow::stop() {
  left = 0;
  for (platform::Object* button : buttons_)
    if (platform::Image* ring = ringOf(button)) {
      ring->enabled = false;
      ring->object().localScale = {1, 1, 1};
    }
  buttons_.clear();
}

void ButtonGlow::showRings(float gone) {
  const bool still = engine().device().reducedMotion();
  // Each pulse: the ring stands on the button's edge at full strength, grows and fades out.
  const float pulse = still ? 0 : std::fmod(gone * float(std::max(1, pulses)), 1.0f);
  const auto alpha = std::uint32_t(std::lround(255 * (1 - pulse)));
  for (platform::Object* button : buttons_)
    if (platform::Image* ring = ringOf(button)) {
      ring->enabled = true;
      ring->tint = 0xffffff00u | alpha;
      const float grown = 1 + growth * pulse;
      ring->object().localScale = {grown, grown, 1};
    }
}
