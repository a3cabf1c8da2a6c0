#pragma once

#include "game/levels/level.hpp"

#include <cstdint>
#include <string>

#include "platform/behaviour.hpp"

// What a press did to the equation, in its own terms and on both sides: "+2x" under both x
// terms for up with a step of 2, "−1" under both numbers for left. The same step on both
// sides is what keeps the equation true.
struct StepWords {
  std::string left, right;
};
StepWords stepWords(game::Press press, int step);

// The caption under the equation: a press's step on both sides for about a second, fading,
// and, when the equation reads x = d, that in words a child reads ("x is 7!"). It never
// moves or covers the equation; the message label keeps its own text and rules.
class StepCaption : public platform::Behaviour {
 public:
  // The two labels, under the left and the right side; the scene sets them and the rest.
  platform::Object* left = nullptr;
  platform::Object* right = nullptr;
  float seconds = 1.0f;       // a step shows this long, the last half fading
  float wordsSeconds = 2.0f;  // the solved words show until the next level comes
  float equationFont = 84;    // the equation's font size, and the share of it one character takes
  float characterShare = 0.55f;
  std::uint32_t colour = 0x2a2a2aff;

  void awake() override;
  void update(float dt) override;

  // After a press: its step under each side of `equation` as it now reads ("5x+3=4x+9").
  void showPress(game::Press press, int step, const std::string& equation);
  // Words of their own, centred under the equation.
  void showWords(const std::string& words);
  void clear();

 private:
  void show(float leftX, const std::string& leftText, float rightX, const std::string& rightText, float forSeconds);
  void setAlpha(float share);

  float left_ = 0;
};
