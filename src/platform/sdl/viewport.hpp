#pragma once

#include <algorithm>
#include <vector>

#include "platform/canvas.hpp"
#include "platform/vec.hpp"

namespace platform::sdl {

// Where the canvas stands in the window's pixels: scaled to fit whole and centred, with
// bars on the two sides that are left over (letterboxing), so the board keeps its shape on
// any window. Scene units have +y up; pixels have their origin at the window's top-left
// corner and +y down.
struct Viewport {
  Canvas canvas{{0, 0, 0}, {900, 1600, 0}};
  int pixelWidth = 900;
  int pixelHeight = 1600;
  float scale = 1;  // pixels per scene unit
  float left = 0;   // the canvas's top-left corner, in pixels
  float top = 0;

  static Viewport fit(const Canvas& canvas, int pixelWidth, int pixelHeight) {
    Viewport v;
    v.canvas = canvas;
    v.pixelWidth = std::max(pixelWidth, 1);
    v.pixelHeight = std::max(pixelHeight, 1);
    v.scale = std::min(float(v.pixelWidth) / canvas.size.x, float(v.pixelHeight) / canvas.size.y);
    v.left = (float(v.pixelWidth) - canvas.size.x * v.scale) / 2;
    v.top = (float(v.pixelHeight) - canvas.size.y * v.scale) / 2;
    return v;
  }

  float toPixelX(float x) const { return left + (x - canvas.left()) * scale; }
  float toPixelY(float y) const { return top + (canvas.top() - y) * scale; }
  Vec3 toScene(float px, float py) const {
    return {(px - left) / scale + canvas.left(), canvas.top() - (py - top) / scale, 0};
  }
  bool operator==(const Viewport&) const = default;
};

// A canvas the game is laid out for, and the windows that show it: those at least
// `fromAspect` times as wide as they are tall.
struct CanvasChoice {
  float fromAspect = 0;
  Canvas canvas;
};

// The canvas a window of this many pixels shows: the last of the choices whose aspect the
// window reaches, the first when it reaches none. There must be at least one.
inline const Canvas& canvasFor(const std::vector<CanvasChoice>& choices, int pixelWidth, int pixelHeight) {
  const float aspect = float(std::max(pixelWidth, 1)) / float(std::max(pixelHeight, 1));
  const CanvasChoice* chosen = &choices.front();
  for (const CanvasChoice& choice : choices)
    if (aspect >= choice.fromAspect) chosen = &choice;
  return chosen->canvas;
}

}  // namespace platform::sdl
