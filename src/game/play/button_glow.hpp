#pragma once

#include <vector>

#include "platform/behaviour.hpp"

// The direction buttons a trap has just brought glow round their edges for a moment, so that
// a child sees the buttons changed before pressing one: a ring grows out from each and fades,
// twice (once and steady, asked for less motion). A button's ring is its child "Glow",
// hidden but while it glows; the button, its size and its place are left as they are.
class ButtonGlow : public platform::Behaviour {
 public:
  float seconds = 1.2f;  // the whole glow; the scene sets its own
  int pulses = 2;
  float growth = 0.15f;  // a ring grows to this much more than its size as it fades

  void update(float dt) override;

  // Glows round each of `buttons`, from now; the buttons glowing before stop.
  void glow(const std::vector<platform::Object*>& buttons);
  // The rings go at once (a new lay-out).
  void stop();
  bool isGlowing() const { return left > 0; }
  // The buttons glowing now.
  const std::vector<platform::Object*>& glowing() const { return buttons_; }

 private:
  // The share of the glow's time gone by: the rings' growth and fading.
  void showRings(float gone);

  float left = 0;
  std::vector<platform::Object*> buttons_;
};
