#pragma once

#include "game/levels/level.hpp"
#include "game/rules/equation.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/behaviour.hpp"

// What a press did to the equation, in its own terms: "+2x" for up with a step of 2, "-1"
// for left. An x step of 1 is written as the equation writes a coefficient of 1: "+x", "-x".
// The same step stands under both sides, which is what keeps the equation true.
std::string stepWords(game::Press press, int step);

// Where a press's step stands under each side of the equation `now`, from the middle of its
// line: centred under the term the press changed, the x step under both x terms and the
// number step under both numbers. A term of 0 is not written, and its step stands where it
// would be (an x term at its side's start, a number at its side's end); a side of nothing but
// 0 has both under its "0". `width` measures words as the line draws them (smaller with the
// whole line when it is too long for its box).
struct StepPlaces {
  float left = 0, right = 0;
};
StepPlaces stepPlaces(const game::Equation& now, game::Press press, const std::function<float(std::string_view)>& width);

// The caption under the equation: a press's step under the terms it changed for about a
// second, fading, and, when the equation reads x = d, that in words a child reads ("x is
// 7!"). It never moves or covers the equation; the message label keeps its own text and rules.
class StepCaption : public platform::Behaviour {
 public:
  // The equation's line, and the caption's two labels, one for each side; the scene sets them.
  platform::Object* equation = nullptr;
  platform::Object* left = nullptr;
  platform::Object* right = nullptr;
  float seconds = 1.0f;       // a step shows this long, the last half fading
  float wordsSeconds = 2.0f;  // the solved words show until the next level comes
  float wordsWidth = 400;     // the box of the solved words; a step's box is as wide as it
  std::uint32_t colour = 0x2a2a2aff;

  void awake() override;
  void update(float dt) override;

  // After a press: its step under the terms it changed in the equation as it now reads.
  void showPress(game::Press press, int step, const game::Equation& now);
  // Words of their own, centred under the equation.
  void showWords(const std::string& words);
  void clear();

 private:
  void show(float leftX, const std::string& leftText, float rightX, const std::string& rightText, float boxWidth,
            float forSeconds);
  void setAlpha(float share);

  float left_ = 0;
};
