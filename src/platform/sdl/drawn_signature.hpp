#pragma once

#include <cstdint>

#include "platform/scene.hpp"
#include "platform/sdl/paint_options.hpp"
#include "platform/sdl/viewport.hpp"

namespace platform::sdl {

// What a frame of the scene would show, boiled down to a number: everything the painter
// reads of the scene (which objects are shown, where, at what size and turn, their
// pictures, words, tints and fields, the caret's blink) and the viewport. Two frames with
// the same signature look the same, but for the painter's own short animations, which
// `moving` says are under way or which follow a change for a moment (see game_window.cpp).
struct DrawnSignature {
  std::uint64_t hash = 0;
  // The carets shown this moment: they blink, which asks for one frame and no more.
  std::uint64_t carets = 0;
  // Something spins on its own (a piece that died), whatever the signature says.
  bool moving = false;
  // An effect's picture is shown: it plays by the time since it was first drawn.
  bool effect = false;
  bool operator==(const DrawnSignature&) const = default;
};

DrawnSignature drawnSignature(const Scene* scene, const Viewport& view, double time, const PaintOptions& options);

}  // namespace platform::sdl
