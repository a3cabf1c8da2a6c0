#include "game/equation/step_caption.hpp"

#include <algorithm>

#include "platform/components.hpp"
#include "platform/object.hpp"

namespace {
const char* const kMinus = "\u2212";  // the minus sign, not a hyphen
}  // namespace

StepWords stepWords(game::Press press, int step) {
  const std::string n = std::to_string(step);
  switch (press) {
    case game::Press::Up: return {"+" + n + "x", "+" + n + "x"};
    case game::Press::Down: return {kMinus + n + "x", kMinus + n + "x"};
    case game::Press::Left: return {kMinus + n, kMinus + n};
    case game::Press::Right: break;
  }
  return {"+" + n, "+" + n};
}

void StepCaption::awake() {
  if (!object().get<platform::Spoken>()) object().add<platform::Spoken>();
  clear();
}

void StepCaption::update(float dt) {
  if (left_ <= 0) return;
  left_ -= dt;
  if (left_ <= 0) {
    clear();
    return;
  }
  setAlpha(std::min(1.0f, left_ / (seconds / 2)));
}

void StepCaption::showPress(game::Press press, int step, const std::string& equation) {
  // Where each side stands under the equation, which is centred: by its characters, each
  // about the same share of the font's size.
  const std::size_t equals = equation.find('=');
  if (equals == std::string::npos) return;
  const float each = characterShare * equationFont;
  const float width = float(equation.size()) * each;
  const float leftX = -width / 2 + float(equals) * each / 2;
  const float rightX = -width / 2 + float(equals + 1) * each + float(equation.size() - equals - 1) * each / 2;
  const StepWords words = stepWords(press, step);
  show(leftX, words.left, rightX, words.right, seconds);
  // Drawn under each side; said once for both.
  object().require<platform::Spoken>().say(words.left == words.right ? words.left + " on both sides"
                                                                     : words.left + " and " + words.right);
}

void StepCaption::showWords(const std::string& words) {
  show(0, words, 0, "", wordsSeconds);
  object().require<platform::Spoken>().say(words, platform::Speech::Urgent);
}

void StepCaption::show(float leftX, const std::string& leftText, float rightX, const std::string& rightText,
                       float forSeconds) {
  if (!left || !right) return;
  left->localPosition.x = leftX;
  right->localPosition.x = rightX;
  left->require<platform::Text>().text = leftText;
  right->require<platform::Text>().text = rightText;
  left_ = forSeconds;
  setAlpha(1);
}

void StepCaption::clear() {
  left_ = 0;
  if (auto* words = object().get<platform::Spoken>()) words->text.clear();
  for (platform::Object* label : {left, right})
    if (label) label->require<platform::Text>().text.clear();
}

void StepCaption::setAlpha(float share) {
  const auto alpha = std::uint32_t(std::clamp(share, 0.0f, 1.0f) * 255.0f + 0.5f);
  for (platform::Object* label : {left, right})
    if (label) label->require<platform::Text>().colour = (colour & 0xffffff00u) | alpha;
}
