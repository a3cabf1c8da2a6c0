#include "platform/sdl/text_painter.hpp"

#include <algorithm>

namespace platform::sdl {

namespace {
// Frames a text may go undrawn before its texture is dropped.
constexpr std::uint64_t kKeepFrames = 120;
constexpr int kSmallestSize = 8;
}  // namespace

TextPainter::TextPainter(SDL_Renderer* renderer, FontFiles fonts) : renderer_(renderer), files_(std::move(fonts)) {}

TTF_Font* TextPainter::font(int pixelSize, bool bold) {
  auto key = std::make_pair(pixelSize, bold);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second.get();
  // SDL_ttf's point sizes are pixels at its 72 dots per inch: the size is the em in pixels.
  FontPtr f(TTF_OpenFont((bold ? files_.bold : files_.regular).c_str(), pixelSize));
  if (!f) return nullptr;
  TTF_SetFontHinting(f.get(), TTF_HINTING_LIGHT);
  return fonts_.emplace(key, std::move(f)).first->second.get();
}

SurfacePtr TextPainter::draw(const std::string& text, int pixelSize, bool bold, std::uint32_t rgba, Align align) {
  TTF_Font* f = font(pixelSize, bold);
  if (!f) return nullptr;
  SDL_Color colour{Uint8(rgba >> 24), Uint8(rgba >> 16), Uint8(rgba >> 8), Uint8(rgba)};
  if (text.find('\n') == std::string::npos) return SurfacePtr(TTF_RenderUTF8_Blended(f, text.c_str(), colour));
  TTF_SetFontWrappedAlign(f, align == Align::Left    ? TTF_WRAPPED_ALIGN_LEFT
                             : align == Align::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                     : TTF_WRAPPED_ALIGN_CENTER);
  // A wrap length of 0 breaks lines at the text's own line breaks only.
  return SurfacePtr(TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), colour, 0));
}

TextPainter::Line TextPainter::render(const std::string& text, int pixelSize, bool bold, std::uint32_t rgba,
                                      int maxWidth, Align align) {
  if (text.empty() || pixelSize < 1) return {};
  auto key = std::make_tuple(text, pixelSize, bold, rgba, maxWidth, int(align));
  if (auto it = lines_.find(key); it != lines_.end()) {
    it->second.lastUsed = frame_;
    return {it->second.texture.get(), it->second.width, it->second.height};
  }
  SurfacePtr surface = draw(text, pixelSize, bold, rgba, align);
  if (surface && maxWidth > 0 && surface->w > maxWidth) {
    int smaller = std::max(kSmallestSize, pixelSize * maxWidth / surface->w);
    if (SurfacePtr fitted = draw(text, smaller, bold, rgba, align)) surface = std::move(fitted);
  }
  if (!surface) return {};
  TexturePtr texture(SDL_CreateTextureFromSurface(renderer_, surface.get()));
  if (!texture) return {};
  SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
  Line line{texture.get(), surface->w, surface->h};
  lines_.emplace(key, Kept{std::move(texture), surface->w, surface->h, frame_});
  return line;
}

void TextPainter::endFrame() {
  ++frame_;
  for (auto it = lines_.begin(); it != lines_.end();)
    it = frame_ - it->second.lastUsed > kKeepFrames ? lines_.erase(it) : std::next(it);
}

}  // namespace platform::sdl
