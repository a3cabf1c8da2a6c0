#pragma once

#include <functional>
#include <vector>

#include "content/layout.hpp"
#include "platform/behaviour.hpp"
#include "platform/object.hpp"
#include "platform/scene.hpp"

namespace content {

// Keeps what stands on a screen where the screen's shape wants it: each thing is put at its
// place for the shape the screen has now, and moved there, its boxes resized, whenever the
// shape changes (a phone turned sideways in the middle of a level). Nothing else about it
// changes, so an attempt goes on as it was. The board is not among them: it keeps its place
// in the scene, and each canvas is the box of the scene around it.
class Placements final : public platform::Behaviour {
 public:
  explicit Placements(layout::Shape shape) : shape_(shape) {}
  layout::Shape shape() const { return shape_; }

  // Puts `object` at its place for the shape now, and keeps it at its places. The things
  // kept stay as long as the screen (none is ever destroyed before it).
  platform::Object& place(platform::Object& object, const layout::Places& places);
  // Runs `move` with the shape now, and with each new one once the things kept are at their
  // places: for what the screen's own behaviours place (the direction buttons, which the
  // level controller moves among their places as a level shows one pair or both).
  void follow(std::function<void(layout::Shape)> move);

  void onCanvasChanged(const platform::Canvas& canvas) override;

 private:
  struct Kept {
    platform::Object* object;
    layout::Places places;
  };
  layout::Shape shape_;
  std::vector<Kept> kept_;
  std::vector<std::function<void(layout::Shape)>> followers_;
};

// A new screen's placements, for the shape of the screen now: made first, so that what the
// screen is made of can be placed as it is made.
Placements& makePlacements(platform::Scene& scene);

// Moves an object to a spot: its local position, and the sizes of its picture, its button, its
// field and its texts (a button's label's among them) when the spot has a size.
void putAt(platform::Object& object, const layout::Spot& spot);

}  // namespace content
