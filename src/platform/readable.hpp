#pragma once

#include <string>
#include <vector>

#include "platform/components.hpp"
#include "platform/object.hpp"
#include "platform/scene.hpp"

namespace platform {

// What a screen reader is given of a scene, in the order it is drawn: the words it shows
// (each Text and Spoken of an active object, but a button's) and the controls to press.
struct ReadLine {
  const Object* object = nullptr;
  std::string text;
  Speech speech = Speech::Polite;
  int said = 0;  // the object's Spoken sayings; 0 for a Text
  bool operator==(const ReadLine&) const = default;
};

struct ReadControl {
  const Object* object = nullptr;
  // What a reader says for it: the button's own words and its label's text ("Up, +2x").
  std::string name;
  bool field = false;  // a text field (the player's name) rather than a button
  // Under a shown panel that takes the clicks there (the help): not to be reached.
  bool covered = false;
  bool operator==(const ReadControl&) const = default;
};

struct ReadableScene {
  std::vector<ReadLine> lines;
  std::vector<ReadControl> controls;
  bool operator==(const ReadableScene&) const = default;
};

ReadableScene readScene(const Scene& scene);

}  // namespace platform
