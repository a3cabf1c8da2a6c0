/*
 * Puts each object at its spot for the current canvas shape and keeps it in a list, so that a
 * change of shape replays the same placing over everything kept. The shape is read from the
 * engine's canvas at creation, before anything is placed.
 */
#include "content/placements.hpp"

#include <utility>

#include "platform/components.hpp"
#include "platform/engine.hpp"

namespace content {

using platform::Object;

void putAt(Object& object, const layout::Spot& spot) {
  object.localPosition = spot.at;
  if (spot.size == platform::Vec3{}) return;
  if (auto* image = object.get<platform::Image>()) image->size = spot.size;
  if (auto* field = object.get<platform::InputField>()) field->size = spot.size;
  for (platform::Text* text : object.getAll<platform::Text>()) text->size = spot.size;
  if (auto* button = object.get<platform::Button>()) {
    button->size = spot.size;
    if (Object* label = object.findChild("Label")) label->require<platform::Text>().size = spot.size;
  }
}

Object& Placements::place(Object& object, const layout::Places& places) {
  putAt(object, places.on(shape_));
  // The places are copied, so a caller may pass a temporary; the object is held by address and
  // must outlive this list.
  kept_.push_back({&object, places});
  return object;
}

void Placements::follow(std::function<void(layout::Shape)> move) {
  // Called before the std::move below, which may leave `move` empty.
  move(shape_);
  followers_.push_back(std::move(move));
}

void Placements::onCanvasChanged(const platform::Canvas& canvas) {
  const layout::Shape now = layout::shapeOf(canvas);
  if (now == shape_) return;
  shape_ = now;
  for (const Kept& kept : kept_) putAt(*kept.object, kept.places.on(shape_));
  for (const auto& move : followers_) move(shape_);
}

Placements& makePlacements(platform::Scene& scene) {
  return scene.create("Placements").add<Placements>(layout::shapeOf(scene.engine().canvas()));
}

}  // namespace content
