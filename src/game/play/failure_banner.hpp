#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/behaviour.hpp"

// The strip between the equation and the board (beside them on a wide screen) where the game
// says short things. Mostly the reason an attempt ended: the message label says it too, but
// the retry writes the equation back there at once (half a second after a wall), and the
// banner keeps the reason in view until the player is well into the next attempt. It also
// tells news that leaves the equation where it is ("Got key!", a trap's swap), in a colour
// of its own, for a few seconds.
class FailureBanner : public platform::Behaviour {
 public:
  // Seconds the banner stays once the attempt has been laid out again; the scene sets its own.
  float afterRetrySeconds = 1.5f;
  // The words' colour for news; a reason keeps the colour the scene gave the text.
  std::uint32_t newsColour = 0x1f3b5aff;
  // Called as the strip begins to say something: what shares its room gives way (the step's
  // line under the equation, which would stand over the strip's top). None, and nothing does.
  std::function<void()> onShow;

  void awake() override;
  void update(float dt) override;

  // Shows the reason now; the retry comes `untilRetry` seconds later.
  void show(const std::string& reason, float untilRetry);
  // Says `words` for `seconds`, over whatever the strip said before.
  void say(const std::string& words, float seconds);
  bool isShown() const { return left > 0; }
  // What the strip says now, a reason or news; empty when it is hidden.
  const std::string& reason() const;
  void hide();

 private:
  void showText(const std::string& text, std::uint32_t colour, float seconds);

  float left = 0;
  std::uint32_t reasonColour = 0;
};
