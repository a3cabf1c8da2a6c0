// The second yardstick for the web game's start: the blank page (blank_page.cpp) with the two
// libraries any first frame of the game needs, each used once as the game uses it: SDL_image
// rasterises the game's background picture at the canvas's pixels, SDL_ttf writes one line in
// the game's font, from a data file of those two alone. What the game's first frame costs
// beyond this page is the game's own code and pictures; what it costs beyond the blank page and
// not beyond this one is the libraries'.
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

#include "blank_page/yardstick_page.hpp"

namespace {

SDL_Renderer* renderer = nullptr;
SDL_Texture* picture = nullptr;
SDL_Texture* words = nullptr;

SDL_Texture* textureOf(SDL_Surface* surface) {
  if (!surface) return nullptr;
  SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
  SDL_FreeSurface(surface);
  return texture;
}

void frame() {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer, &w, &h);
  if (!picture) {
    // Half the canvas's pixels, as the game has its background, and no more than 90 000.
    const float soft = std::min(0.5f, std::sqrt(90'000.0f / float(std::max(1, w * h))));
    SDL_RWops* in = SDL_RWFromFile("/assets/background.svg", "rb");
    if (in) picture = textureOf(IMG_LoadSizedSVG_RW(in, int(w * soft), int(h * soft)));
    if (in) SDL_RWclose(in);
    if (TTF_Font* font = TTF_OpenFont("/fonts/DejaVuSans-Bold.ttf", h / 16)) {
      words = textureOf(TTF_RenderUTF8_Blended(font, "X Marks", SDL_Color{30, 30, 30, 255}));
      TTF_CloseFont(font);
    }
  }
  SDL_SetRenderDrawColor(renderer, 24, 32, 40, 255);
  SDL_RenderClear(renderer);
  if (picture) SDL_RenderCopy(renderer, picture, nullptr, nullptr);
  if (words) {
    int tw = 0, th = 0;
    SDL_QueryTexture(words, nullptr, nullptr, &tw, &th);
    const SDL_Rect at{(w - tw) / 2, h / 4, tw, th};
    SDL_RenderCopy(renderer, words, nullptr, &at);
  }
  yardstick::presentTheOneFrame(renderer);
}

}  // namespace

int main() {
  if (TTF_Init() != 0) return 1;
  renderer = yardstick::openRenderer("libraries page");
  if (!renderer) return 1;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  emscripten_set_main_loop(frame, 0, false);
  return 0;
}
