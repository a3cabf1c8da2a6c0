#pragma once

#include <string>

#include "platform/behaviour.hpp"

// The reason an attempt ended, on a banner over the board. The message label says it too,
// but the retry writes the equation back there at once (half a second after a wall): the
// banner keeps the reason in view until the player is well into the next attempt.
class FailureBanner : public platform::Behaviour {
 public:
  // Seconds the banner stays once the attempt has been laid out again; the scene sets its own.
  float afterRetrySeconds = 1.5f;

  void awake() override;
  void update(float dt) override;

  // Shows the reason now; the retry comes `untilRetry` seconds later.
  void show(const std::string& reason, float untilRetry);
  bool isShown() const { return left > 0; }
  const std::string& reason() const;
  void hide();

 private:
  float left = 0;
};
