#pragma once

#include <algorithm>

#include "platform/vec.hpp"

namespace platform::sdl {

// Where the canvas stands in the window's pixels: scaled to fit whole and centred, with
// bars on the two sides that are left over (letterboxing), so the board keeps its shape on
// any window. Scene units have their origin at the canvas centre and +y up; pixels have
// theirs at the window's top-left corner and +y down.
struct Viewport {
  float canvasWidth = 900;
  float canvasHeight = 1600;
  int pixelWidth = 900;
  int pixelHeight = 1600;
  float scale = 1;  // pixels per scene unit
  float left = 0;   // the canvas's top-left corner, in pixels
  float top = 0;

  static Viewport fit(float canvasWidth, float canvasHeight, int pixelWidth, int pixelHeight) {
    Viewport v;
    v.canvasWidth = canvasWidth;
    v.canvasHeight = canvasHeight;
    v.pixelWidth = std::max(pixelWidth, 1);
    v.pixelHeight = std::max(pixelHeight, 1);
    v.scale = std::min(float(v.pixelWidth) / canvasWidth, float(v.pixelHeight) / canvasHeight);
    v.left = (float(v.pixelWidth) - canvasWidth * v.scale) / 2;
    v.top = (float(v.pixelHeight) - canvasHeight * v.scale) / 2;
    return v;
  }

  float toPixelX(float x) const { return left + (x + canvasWidth / 2) * scale; }
  float toPixelY(float y) const { return top + (canvasHeight / 2 - y) * scale; }
  Vec3 toScene(float px, float py) const {
    return {(px - left) / scale - canvasWidth / 2, canvasHeight / 2 - (py - top) / scale, 0};
  }
  bool operator==(const Viewport&) const = default;
};

}  // namespace platform::sdl
