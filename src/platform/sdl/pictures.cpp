#include "platform/sdl/pictures.hpp"

#include <SDL_image.h>

#include <fstream>
#include <sstream>

namespace platform::sdl {

namespace {
// Rasterised pictures kept at once; past this (a long session of resizing) the cache starts
// afresh.
constexpr std::size_t kMaxTextures = 600;

// Rasterises SVG text: at its own size when width and height are 0. The memory reader is
// SDL's to close, the loaders leave it open.
SurfacePtr rasterise(const std::string& svg, int width, int height) {
  SDL_RWops* in = SDL_RWFromConstMem(svg.data(), int(svg.size()));
  if (!in) return nullptr;
  SurfacePtr surface(width > 0 ? IMG_LoadSizedSVG_RW(in, width, height) : IMG_LoadSVG_RW(in));
  SDL_RWclose(in);
  return surface;
}
}  // namespace

PictureCache::PictureCache(SDL_Renderer* renderer, std::filesystem::path directory, Log& log)
    : renderer_(renderer), directory_(std::move(directory)), log_(log) {}

bool PictureCache::isSafeId(const std::string& id) {
  if (id.empty() || id.front() == '/' || id.back() == '/') return false;
  char previous = '/';
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '/';
    if (!ok || (c == '/' && previous == '/')) return false;
    previous = c;
  }
  return true;
}

const std::string* PictureCache::source(const std::string& id) {
  if (auto it = sources_.find(id); it != sources_.end()) return &it->second;
  if (missing_.count(id)) return nullptr;
  auto fail = [&](const std::string& why) -> const std::string* {
    missing_.insert(id);
    log_.line("picture \"", id, "\": ", why);
    return nullptr;
  };
  if (!isSafeId(id)) return fail("not a picture name (letters, digits, _ - and / only)");
  std::filesystem::path file = directory_ / (id + ".svg");
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("no file " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return &sources_.emplace(id, text.str()).first->second;
}

std::optional<SDL_FPoint> PictureCache::naturalSize(const std::string& id) {
  if (auto it = natural_.find(id); it != natural_.end()) return it->second;
  const std::string* svg = source(id);
  if (!svg) return std::nullopt;
  SurfacePtr surface = rasterise(*svg, 0, 0);
  if (!surface || surface->w <= 0 || surface->h <= 0) {
    missing_.insert(id);
    sources_.erase(id);
    log_.line("picture \"", id, "\": not a picture SDL_image can read (", IMG_GetError(), ")");
    return std::nullopt;
  }
  SDL_FPoint size{float(surface->w), float(surface->h)};
  natural_.emplace(id, size);
  return size;
}

SurfacePtr PictureCache::surface(const std::string& id, int width, int height) {
  if (width <= 0 || height <= 0 || !naturalSize(id)) return nullptr;
  return rasterise(sources_.at(id), width, height);
}

SDL_Texture* PictureCache::texture(const std::string& id, int width, int height) {
  if (width <= 0 || height <= 0 || !naturalSize(id)) return nullptr;
  auto key = std::make_tuple(id, width, height);
  if (auto it = textures_.find(key); it != textures_.end()) return it->second.get();
  if (textures_.size() >= kMaxTextures) textures_.clear();
  const std::string& svg = sources_.at(id);
  SurfacePtr surface = rasterise(svg, width, height);
  if (!surface) return nullptr;
  TexturePtr texture(SDL_CreateTextureFromSurface(renderer_, surface.get()));
  if (!texture) return nullptr;
  SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
  return textures_.emplace(key, std::move(texture)).first->second.get();
}

}  // namespace platform::sdl
