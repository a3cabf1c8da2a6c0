#pragma once

#include <algorithm>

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

// A box of the scene by its four edges.
struct Bounds {
  float left = 0, right = 0, bottom = 0, top = 0;
  // The point of the box nearest to `p`: `p` itself when it lies within.
  constexpr Vec3 nearest(Vec3 p) const { return {std::clamp(p.x, left, right), std::clamp(p.y, bottom, top), p.z}; }
  constexpr bool operator==(const Bounds&) const = default;
};

}  // namespace platform
