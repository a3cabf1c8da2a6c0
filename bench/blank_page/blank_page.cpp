// The yardstick for the web game's start: an SDL2 page that draws nothing but its background,
// built and opened as the game is (the same SDL2, WebGL renderer, window size rule and
// optimisation), so that what the game's first frame costs beyond it is the game's. It tells
// its page when its first frame is presented, as the game does (Module.xmarksShown), and
// draws no other.
#include <SDL.h>
#include <emscripten.h>

#include "blank_window/blank_window.hpp"

namespace {

SDL_Renderer* renderer = nullptr;

void frame() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
  }
  SDL_SetRenderDrawColor(renderer, 24, 32, 40, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  EM_ASM({
    if (Module.xmarksShown) Module.xmarksShown();
  });
  emscripten_cancel_main_loop();
}

}  // namespace

int main() {
  SDL_Window* window = blank::openWindow("blank page");
  if (!window) return 1;
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) return 1;
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  // The first frame comes with the browser's next one, as the game's does.
  emscripten_set_main_loop(frame, 0, false);
  return 0;
}
