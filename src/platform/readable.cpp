/*
 * Lists what a scene says and what can be pressed in it, for a screen reader. readScene walks the
 * active objects from each root, parents before children, and builds the list as it goes, so a
 * later panel can cover or remove what is already there. The result points at the scene's objects
 * and must not outlive them.
 */
#include "platform/readable.hpp"

#include <cmath>
#include <functional>

namespace platform {

namespace {

void walk(Object& o, const std::function<void(Object&)>& visit) {
  // An inactive object hides its whole subtree.
  if (!o.activeInHierarchy()) return;
  visit(o);
  for (Object* c : o.children()) walk(*c, visit);
}

// The text of a button's labels, its own words first.
std::string nameOf(const Object& o, const Button& button) {
  // With spokenName "Up" and one label "+2x" the result is "Up, +2x"; without a spokenName it is
  // "+2x".
  std::string name = button.spokenName;
  std::function<void(const Object&)> labels = [&](const Object& child) {
    if (!child.activeInHierarchy()) return;
    if (auto* t = child.get<Text>(); t && !t->text.empty()) name += (name.empty() ? "" : ", ") + t->text;
    for (const Object* c : child.children()) labels(*c);
  };
  for (const Object* c : o.children()) labels(*c);
  return name;
}

bool onButton(const Object& o) {
  for (const Object* up = o.parent(); up; up = up->parent())
    if (up->get<Button>()) return true;
  return false;
}

}  // namespace

ReadableScene readScene(const Scene& scene) {
  ReadableScene out;
  std::vector<Vec3> centres;  // of the controls, for the panels drawn over them
  for (Object* root : scene.roots())
    walk(*root, [&](Object& o) {
      // A panel that takes the clicks covers what was drawn before it, and its words too.
      if (auto* image = o.get<Image>(); image && image->enabled && image->blocksClicks) {
        // centres[i] belongs to controls[i], so the two are always added to together. This runs
        // before the object's own button is added, so a button's picture does not cover the button
        // itself.
        for (std::size_t i = 0; i < out.controls.size(); ++i)
          if (image->contains(centres[i])) out.controls[i].covered = true;
        std::erase_if(out.lines, [&](const ReadLine& line) { return image->contains(line.object->position()); });
      }
      if (auto* t = o.get<Text>(); t && t->speech != Speech::None && !t->text.empty() && !onButton(o))
        out.lines.push_back({&o, t->text, t->speech, 0});
      if (auto* s = o.get<Spoken>(); s && s->speech != Speech::None && !s->text.empty())
        out.lines.push_back({&o, s->text, s->speech, s->said});
      if (auto* b = o.get<Button>(); b && b->enabled) {
        out.controls.push_back({&o, nameOf(o, *b), false, false});
        centres.push_back(o.position());
      }
      if (auto* f = o.get<InputField>(); f && f->enabled) {
        out.controls.push_back({&o, f->placeholder, true, false});
        centres.push_back(o.position());
      }
    });
  return out;
}

}  // namespace platform
