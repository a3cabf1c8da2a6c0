/*
 * Writes a press's step under both sides of the equation, or one line of words, and fades it out.
 * stepWords gives the text and stepPlaces the two offsets from the line's middle; showPress turns
 * those into label positions, and show starts the countdown that update runs down to clear.
 * showPress needs the equation as it reads after the press, because the places are measured on
 * that text.
 */
#include "game/equation/step_caption.hpp"

#include <algorithm>

#include "platform/components.hpp"
#include "platform/engine.hpp"
#include "platform/object.hpp"

// Meant for a positive step: the plus is written in front, while the minus comes with the negated
// number, so 2 gives "+2" for right and "-2" for left.
std::string stepWords(game::Press press, int step) {
  switch (press) {
    case game::Press::Up: return "+" + game::xTerm(step);
    case game::Press::Down: return game::xTerm(-step);
    case game::Press::Left: return std::to_string(-step);
    case game::Press::Right: break;
  }
  return "+" + std::to_string(step);
}

StepPlaces stepPlaces(const game::Equation& now, game::Press press,
                      const std::function<float(std::string_view)>& width) {
  const bool xStep = press == game::Press::Up || press == game::Press::Down;
  const game::SideTerms sides[2] = {game::sideTerms(now.a, now.b), game::sideTerms(now.c, now.d)};
  std::string before;  // the line up to the side
  float centres[2] = {};
  for (int i = 0; i < 2; ++i) {
    const game::SideTerms& side = sides[i];
    const bool underX = xStep && side.number != "0";
    const std::string from = underX ? before : before + side.x;
    const std::string& term = underX ? side.x : side.number;
    // A term's middle is the mean of the line's width up to it and through it. With every
    // character 10 wide, up on "2x+1=x+3" gives 10 and 55, and less half the line's 80 that is -30
    // and 15.
    centres[i] = (width(from) + width(from + term)) / 2;
    before += side.x + side.number + "=";
  }
  const float whole = width(game::equationText(now));
  return {centres[0] - whole / 2, centres[1] - whole / 2};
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
  // Above 1 until half of `seconds` is left, which setAlpha caps, so the text stays solid at
  // first; with 1 second, 0.25 left gives half strength. Solved words fade over this same last
  // stretch, however long they show.
  setAlpha(std::min(1.0f, left_ / (seconds / 2)));
}

void StepCaption::showPress(game::Press press, int step, const game::Equation& now) {
  if (!equation || !left || !right) return;
  platform::TextMeasure& measure = engine().textMeasure();
  const platform::Text& line = equation->require<platform::Text>();
  const StepPlaces at = stepPlaces(now, press, [&](std::string_view words) { return measure.width(line, words); });
  const std::string words = stepWords(press, step);
  const float lineX = equation->position().x - object().position().x;
  // show gives both boxes the width for words, so the narrower step box has to be set after it.
  show(lineX + at.left, words, lineX + at.right, words, wordsWidth, seconds);
  // Each step's box only as wide as its words and a little room: the window keeps a box
  // inside the canvas, and a wide one under a term near the edge would be moved off it.
  const platform::Text& caption = left->require<platform::Text>();
  const float box = measure.width(caption, words) + caption.fontSize;
  for (platform::Object* label : {left, right}) label->require<platform::Text>().size.x = box;
  // Drawn under each side; said once for both.
  object().require<platform::Spoken>().say(words + " on both sides");
}

void StepCaption::showWords(const std::string& words) {
  // The left label carries the whole text at the middle and the right one is emptied, which also
  // removes a step still showing there.
  show(0, words, 0, "", wordsWidth, wordsSeconds);
  object().require<platform::Spoken>().say(words, platform::Speech::Urgent);
}

void StepCaption::show(float leftX, const std::string& leftText, float rightX, const std::string& rightText,
                       float boxWidth, float forSeconds) {
  if (!left || !right) return;
  left->localPosition.x = leftX;
  right->localPosition.x = rightX;
  left->require<platform::Text>().text = leftText;
  right->require<platform::Text>().text = rightText;
  for (platform::Object* label : {left, right}) label->require<platform::Text>().size.x = boxWidth;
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
  // The lowest byte of a colour is its alpha, so the rest of `colour` is kept; adding 0.5 rounds,
  // and a share of 0.5 becomes 128.
  const auto alpha = std::uint32_t(std::clamp(share, 0.0f, 1.0f) * 255.0f + 0.5f);
  for (platform::Object* label : {left, right})
    if (label) label->require<platform::Text>().colour = (colour & 0xffffff00u) | alpha;
}
