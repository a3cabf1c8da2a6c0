// The yardsticks' window, opened as the game opens its own (src/platform/sdl/game_window.cpp):
// SDL's video started, then a window of the game's canvas shape taking the same share of the
// screen, resizable and high-DPI. The desktop's blank window and the web's blank page share it.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <cstdio>

namespace blank {

inline SDL_Window* openWindow(const char* title) {
  constexpr float kCanvasWidth = 900, kCanvasHeight = 1600;
  constexpr float kScreenShare = 0.9f;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "%s: %s\n", title, SDL_GetError());
    return nullptr;
  }
  int w = int(kCanvasWidth), h = int(kCanvasHeight);
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0) {
    float k = std::min(kScreenShare * float(usable.h) / kCanvasHeight, kScreenShare * float(usable.w) / kCanvasWidth);
    w = int(kCanvasWidth * k);
    h = int(kCanvasHeight * k);
  }
  return SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
}

}  // namespace blank
