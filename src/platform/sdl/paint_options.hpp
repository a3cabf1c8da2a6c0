#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace platform::sdl {

// What the window makes of a scene besides its pictures and text: the scene content says
// which pictures and triggers have a look of their own.
struct PaintOptions {
  // Pictures whose ids begin with this are effects (an explosion, a flash): they grow and
  // fade over `effectSeconds` from when they first show, and are gone when their object is.
  std::string effectPrefix = "effect/";
  float effectSeconds = 1.0f;
  // Effects that last longer or shorter than that (the win's sparkle), by picture.
  std::map<std::string, float, std::less<>> effectSecondsOf;
  // Drawn under every cell of a grid container before its children, so that the board
  // stays whole where a zombie has walked off its cell. Empty: nothing is drawn.
  std::string gridCellPicture;
  // Animator triggers with a look: "die" spins the object away, "close" slams it shut
  // (the content swaps the picture; the window shows the swap happening).
  std::string dieTrigger = "Die";
  std::string closeTrigger = "Close";
  // Text of this size or larger, and text on a button, is bold.
  float boldFrom = 60;
  // Outside the canvas (the bars of a window that is not the canvas's shape).
  std::uint32_t barColour = 0x17222cff;
  // Typed text and the placeholder of an empty input field.
  std::uint32_t fieldTextColour = 0x202020ff;
  std::uint32_t placeholderColour = 0x8a8f96ff;
};

}  // namespace platform::sdl
