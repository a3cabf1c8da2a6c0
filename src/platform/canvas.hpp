#pragma once

#include "platform/vec.hpp"

namespace platform {

// The box of the scene a screen shows, in scene units: its centre and its size.
// A game may be laid out for more than one (a phone held upright or sideways); the window
// picks one by its own shape and tells the engine (Engine::setCanvas). None has been picked
// while its size is zero, as in a run without a window.
struct Canvas {
  Vec3 centre{};
  Vec3 size{};

  constexpr float left() const { return centre.x - size.x / 2; }
  constexpr float right() const { return centre.x + size.x / 2; }
  constexpr float top() const { return centre.y + size.y / 2; }
  constexpr float bottom() const { return centre.y - size.y / 2; }
  constexpr bool contains(Vec3 point) const {
    return point.x >= left() && point.x <= right() && point.y >= bottom() && point.y <= top();
  }
  constexpr bool operator==(const Canvas&) const = default;
};

}  // namespace platform
