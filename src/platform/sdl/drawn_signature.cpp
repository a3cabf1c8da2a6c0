/*
 * Boils the viewport and the shown part of the scene tree down to two running hashes, one for the
 * picture and one for the blinking carets, plus two flags. Walk goes depth first from the roots
 * and feeds both hashes, which depend on the order of the values as well as on the values. The
 * result is compared with that of an earlier frame, so a newly drawn property has to be added to
 * the walk, or its change goes unnoticed.
 */
#include "platform/sdl/drawn_signature.hpp"

#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "platform/components.hpp"

namespace platform::sdl {

namespace {

// FNV-1a: quick, and a changed frame taken for an unchanged one would need a collision of
// 64 bits between one frame and the next.
class Hasher {
 public:
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash_ = (hash_ ^ p[i]) * 0x100000001b3ull;
  }
  template <typename T>
  void add(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes(&value, sizeof value);
  }
  // The length goes in first so that neighbouring texts cannot run together: "ab" then "c" differs
  // from "a" then "bc". A std::string must be wrapped in a string_view by the caller, since passed
  // bare it picks the template above and fails its assertion.
  void add(std::string_view text) {
    add(text.size());
    bytes(text.data(), text.size());
  }
  void add(Vec3 v) {
    add(v.x);
    add(v.y);
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

struct Walk {
  Hasher& h;
  Hasher& carets;
  double time;
  int dieHash;
  std::string_view effectPrefix;
  bool moving = false;
  bool effect = false;

  void object(const Object& o) {
    // Returning before the children are reached leaves the whole subtree of a hidden object out.
    if (!o.activeSelf() || o.destroyed()) return;
    h.add(o.id());
    h.add(o.position());
    h.add(o.worldScale());
    h.add(o.rotation);
    if (auto* grid = o.get<GridContainer>(); grid && grid->enabled) {
      int cells = 0;
      for (const Object* c : o.children()) cells += c->activeSelf() && !c->destroyed();
      h.add(cells);
      h.add(grid->cellSize);
    }
    if (auto* image = o.get<Image>(); image && image->enabled) {
      h.add(std::string_view(image->picture.id));
      h.add(image->size);
      h.add(image->tint);
      h.add(image->layer);
      h.add(image->density);
      h.add(image->drawnCentre());
      // rfind at position 0 tests for a prefix; an empty one would match every picture, hence the
      // guard.
      effect |= !effectPrefix.empty() && image->picture.id.rfind(effectPrefix, 0) == 0;
    }
    if (auto* anim = o.get<Animator>()) {
      h.add(anim->fired().size());
      for (int fired : anim->fired()) moving |= fired == dieHash;
    }
    if (auto* field = o.get<InputField>(); field && field->enabled) {
      h.add(std::string_view(field->text));
      h.add(std::string_view(field->placeholder));
      h.add(field->size);
      // The caret blinks: shown for 0.6 s of every second (scene_painter.cpp).
      h.add(field->focused);
      // The blink goes only into carets, so it leaves the main hash as it was: at time 12.5 the
      // remainder 0.5 shows the caret, at 12.7 it is hidden.
      carets.add(o.id());
      carets.add(field->focused && std::fmod(time, 1.0) < 0.6);
    }
    for (const Text* t : o.getAll<Text>()) {
      if (!t->enabled) continue;
      h.add(std::string_view(t->text));
      h.add(t->fontSize);
      h.add(t->colour);
      h.add(t->size);
      h.add(t->align);
      h.add(t->minusSigns);
    }
    h.add(o.children().size());
    for (const Object* c : o.children()) object(*c);
  }
};

}  // namespace

DrawnSignature drawnSignature(const Scene* scene, const Viewport& view, double time, const PaintOptions& options) {
  Hasher h;
  h.add(view.pixelWidth);
  h.add(view.pixelHeight);
  h.add(view.scale);
  h.add(view.left);
  h.add(view.top);
  h.add(view.canvas.centre);
  h.add(view.canvas.size);
  Hasher carets;
  Walk walk{h, carets, time, Animator::stringToHash(options.dieTrigger), options.effectPrefix};
  if (scene) {
    h.add(std::string_view(scene->name()));
    for (const Object* root : scene->roots()) walk.object(*root);
  }
  return {h.value(), carets.value(), walk.moving, walk.effect};
}

}  // namespace platform::sdl
