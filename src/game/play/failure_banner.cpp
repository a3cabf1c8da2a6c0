/*
 * Puts words on the strip and counts down until they go. Reasons and news both pass through
 * showText, which replaces the text, the colour and the time left, and update hides the strip when
 * that time runs out. awake has to come before the first reason, as it saves the scene's colour.
 */
#include "game/play/failure_banner.hpp"

#include "platform/components.hpp"
#include "platform/object.hpp"

void FailureBanner::awake() {
  reasonColour = object().require<platform::Text>().colour;
  hide();
}

void FailureBanner::update(float dt) {
  if (left <= 0) return;
  left -= dt;
  if (left <= 0) hide();
}

void FailureBanner::show(const std::string& reason, float untilRetry) {
  // A wait of 1 second with afterRetrySeconds at 1.5 starts the countdown at 2.5.
  showText(reason, reasonColour, untilRetry + afterRetrySeconds);
}

void FailureBanner::say(const std::string& words, float seconds) { showText(words, newsColour, seconds); }

const std::string& FailureBanner::reason() const { return object().require<platform::Text>().text; }

void FailureBanner::showText(const std::string& text, std::uint32_t colour, float seconds) {
  auto& words = object().require<platform::Text>();
  words.text = text;
  words.colour = colour;
  object().require<platform::Image>().enabled = true;
  left = seconds;
  if (onShow) onShow();
}

void FailureBanner::hide() {
  left = 0;
  object().require<platform::Text>().text.clear();
  object().require<platform::Image>().enabled = false;
}
