#include "game/play/failure_banner.hpp"

#include "platform/components.hpp"
#include "platform/object.hpp"

void FailureBanner::awake() { hide(); }

void FailureBanner::update(float dt) {
  if (left <= 0) return;
  left -= dt;
  if (left <= 0) hide();
}

void FailureBanner::show(const std::string& reason, float untilRetry) {
  object().require<platform::Text>().text = reason;
  object().require<platform::Image>().enabled = true;
  left = untilRetry + afterRetrySeconds;
}

const std::string& FailureBanner::reason() const { return object().require<platform::Text>().text; }

void FailureBanner::hide() {
  left = 0;
  object().require<platform::Text>().text.clear();
  object().require<platform::Image>().enabled = false;
}
