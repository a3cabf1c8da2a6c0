#pragma once

// What the web start's two yardstick pages share: their window and renderer, opened as the
// game's are, and their one frame, after which the page is told (Module.xmarksShown, as the
// game tells it) and no other frame is drawn.
#include <SDL.h>
#include <emscripten.h>

#include "blank_window/blank_window.hpp"

namespace yardstick {

// The window and its WebGL renderer, or a software one; null when neither opens.
inline SDL_Renderer* openRenderer(const char* title) {
  SDL_Window* window = blank::openWindow(title);
  if (!window) return nullptr;
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer) SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  return renderer;
}

// After the one frame's drawing: its events taken, the frame presented, the page told.
inline void presentTheOneFrame(SDL_Renderer* renderer) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
  }
  SDL_RenderPresent(renderer);
  EM_ASM({
    if (Module.xmarksShown) Module.xmarksShown();
  });
  emscripten_cancel_main_loop();
}

}  // namespace yardstick
