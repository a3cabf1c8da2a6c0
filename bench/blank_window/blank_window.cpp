// The yardstick for the window's costs: an SDL2 window that draws nothing but its
// background, opened as the game opens its own (the same size, renderer flags and vsync
// rule), so that what the game costs beyond it is the game's. With XMARKS_FIRST_FRAME_NOTE
// set it says when its first frame was presented, as the game does.
//
// With --one-picture it also draws one small blended picture each frame: what the renderer
// itself costs the first time any picture is drawn (a software GL driver compiles its
// shaders then), which no game that shows a picture can avoid.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "blank_window/blank_window.hpp"

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

bool displayIsSixtyHertz(SDL_Window* window) {
  SDL_DisplayMode mode;
  int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return false;
  return mode.refresh_rate >= 59 && mode.refresh_rate <= 61;
}

double unixSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  const bool onePicture = argc > 1 && std::string_view(argv[1]) == "--one-picture";
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_Window* window = blank::openWindow("Blank window");
  if (!window) return 1;
  bool vsync = displayIsSixtyHertz(window);
  SDL_Renderer* renderer =
      SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) return 1;
  SDL_RendererInfo info;
  vsync = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);

  SDL_Texture* picture = nullptr;
  if (onePicture) {
    picture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 64, 64);
    if (!picture) return 1;
    SDL_SetTextureBlendMode(picture, SDL_BLENDMODE_BLEND);
  }
  bool first = true;
  // As the game's: with XMARKS_FRAME_NOTE set, the slowest frame after the first is told at the end.
  double slowest = 0;
  long frames = 0;
  auto next = std::chrono::steady_clock::now();
  for (bool quit = false; !quit;) {
    const auto began = std::chrono::steady_clock::now();
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_QUIT) quit = true;
    SDL_SetRenderDrawColor(renderer, 24, 32, 40, 255);
    SDL_RenderClear(renderer);
    if (picture) {
      const SDL_Rect where{16, 16, 96, 96};
      SDL_RenderCopy(renderer, picture, nullptr, &where);
    }
    SDL_RenderPresent(renderer);
    if (first && std::getenv("XMARKS_FIRST_FRAME_NOTE")) std::fprintf(stderr, "first frame %.6f\n", unixSeconds());
    first = false;
    if (frames++ > 0)
      slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    if (!vsync) {
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(kFrameSeconds));
      std::this_thread::sleep_until(next);
    }
  }
  if (std::getenv("XMARKS_FRAME_NOTE")) std::fprintf(stderr, "slowest frame %.1f ms of %ld\n", slowest * 1000, frames);
  if (picture) SDL_DestroyTexture(picture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
