// The yardstick for the web game's start: an SDL2 page that draws nothing but its background,
// built and opened as the game is (the same SDL2, WebGL renderer, window size rule and
// optimisation), so that what the game's first frame costs beyond it is the game's. It tells
// its page when its first frame is presented, as the game does (Module.xmarksShown), and
// draws no other.
#include "blank_page/yardstick_page.hpp"

namespace {

SDL_Renderer* renderer = nullptr;

void frame() {
  SDL_SetRenderDrawColor(renderer, 24, 32, 40, 255);
  SDL_RenderClear(renderer);
  yardstick::presentTheOneFrame(renderer);
}

}  // namespace

int main() {
  renderer = yardstick::openRenderer("blank page");
  if (!renderer) return 1;
  // The first frame comes with the browser's next one, as the game's does.
  emscripten_set_main_loop(frame, 0, false);
  return 0;
}
