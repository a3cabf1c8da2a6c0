#include "platform/sdl/pictures.hpp"

#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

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
// The value of attribute `name` in an SVG's opening tag, or nothing.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
  for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    const bool starts = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\n' || tag[at - 1] == '\t' || tag[at - 1] == '\r');
    std::size_t eq = at + name.size();
    while (eq < tag.size() && tag[eq] == ' ') ++eq;
    if (!starts || eq >= tag.size() || tag[eq] != '=') continue;
    std::size_t open = eq + 1;
    while (open < tag.size() && tag[open] == ' ') ++open;
    if (open >= tag.size() || (tag[open] != '"' && tag[open] != '\'')) return std::nullopt;
    std::size_t close = tag.find(tag[open], open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return tag.substr(open + 1, close - open - 1);
  }
  return std::nullopt;
}

// A length in user units ("100", "100px"); nothing for another unit or a share ("50%").
std::optional<float> userUnits(std::string_view text) {
  std::string copy(text);
  char* end = nullptr;
  float value = std::strtof(copy.c_str(), &end);
  std::string_view rest(end);
  if (end == copy.c_str() || !(rest.empty() || rest == "px") || !(value > 0)) return std::nullopt;
  return value;
}

// An SVG's own size, read from its opening tag as the rasteriser reads it: width and height,
// else the viewBox's. Rasterising the picture only to learn its size would cost far more
// than the picture is worth at start-up (a full-canvas background, once for each picture).
std::optional<SDL_FPoint> ownSize(const std::string& svg) {
  std::size_t start = svg.find("<svg");
  if (start == std::string::npos) return std::nullopt;
  std::size_t end = svg.find('>', start);
  if (end == std::string::npos) return std::nullopt;
  std::string_view tag(svg.data() + start, end - start);
  std::optional<float> w, h;
  if (auto a = attribute(tag, "width")) w = userUnits(*a);
  if (auto a = attribute(tag, "height")) h = userUnits(*a);
  if (w && h) return SDL_FPoint{*w, *h};
  if (auto box = attribute(tag, "viewBox")) {
    std::string numbers(*box);
    for (char& c : numbers)
      if (c == ',') c = ' ';
    // min-x, min-y, width, height
    float values[4];
    const char* at = numbers.c_str();
    int read = 0;
    for (char* end = nullptr; read < 4; ++read, at = end) {
      values[read] = std::strtof(at, &end);
      if (end == at) break;
    }
    if (read == 4 && values[2] > 0 && values[3] > 0) return SDL_FPoint{values[2], values[3]};
  }
  return std::nullopt;
}

bool takesTexturesOf(SDL_Renderer* renderer, Uint32 format) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  for (Uint32 i = 0; i < info.num_texture_formats; ++i)
    if (info.texture_formats[i] == format) return true;
  return false;
}

// A texture of the rasterised picture. A renderer that takes no RGBA32 texture (the browser's
// WebGL one) would have SDL_CreateTextureFromSurface make a zeroed copy in ARGB8888 and blit
// into it: a full-screen background on a phone is 10 MB written twice. The picture's red and
// blue are swapped where they are instead, the same bytes the copy would hold.
TexturePtr textureOf(SDL_Renderer* renderer, SDL_Surface* surface) {
  if (surface->format->format == SDL_PIXELFORMAT_RGBA32 && !SDL_MUSTLOCK(surface) &&
      !takesTexturesOf(renderer, SDL_PIXELFORMAT_RGBA32) && takesTexturesOf(renderer, SDL_PIXELFORMAT_ARGB8888)) {
    if (TexturePtr texture{SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, surface->w,
                                             surface->h)}) {
      for (int y = 0; y < surface->h; ++y) {
        auto* p = static_cast<Uint8*>(surface->pixels) + std::size_t(y) * std::size_t(surface->pitch);
        for (Uint8* end = p + std::size_t(surface->w) * 4; p != end; p += 4) std::swap(p[0], p[2]);
      }
      if (SDL_UpdateTexture(texture.get(), nullptr, surface->pixels, surface->pitch) == 0) return texture;
    }
  }
  return TexturePtr(SDL_CreateTextureFromSurface(renderer, surface));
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
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return fail("no file " + file.string());
  std::string text;
  char block[4096];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;) text.append(block, got);
  const bool read = !std::ferror(in);
  std::fclose(in);
  if (!read) return fail("cannot read " + file.string());
  return &sources_.emplace(id, std::move(text)).first->second;
}

std::optional<SDL_FPoint> PictureCache::naturalSize(const std::string& id) {
  if (auto it = natural_.find(id); it != natural_.end()) return it->second;
  const std::string* svg = source(id);
  if (!svg) return std::nullopt;
  std::optional<SDL_FPoint> size = ownSize(*svg);
  if (!size) {
    // A tag this reading does not follow: the rasteriser has the last word.
    SurfacePtr surface = rasterise(*svg, 0, 0);
    if (!surface || surface->w <= 0 || surface->h <= 0) return unreadable(id);
    size = SDL_FPoint{float(surface->w), float(surface->h)};
  }
  natural_.emplace(id, *size);
  return size;
}

std::nullopt_t PictureCache::unreadable(const std::string& id) {
  missing_.insert(id);
  sources_.erase(id);
  natural_.erase(id);
  log_.line("picture \"", id, "\": not a picture SDL_image can read (", IMG_GetError(), ")");
  return std::nullopt;
}

SurfacePtr PictureCache::surface(const std::string& id, int width, int height) {
  if (width <= 0 || height <= 0 || !naturalSize(id)) return nullptr;
  SurfacePtr made = rasterise(sources_.at(id), width, height);
  if (!made) unreadable(id);
  return made;
}

void PictureCache::rasteriseGathered() {
#ifdef __EMSCRIPTEN__
  const auto launch = std::launch::deferred;  // no threads in the page
#else
  const auto launch = std::launch::async;
#endif
  for (const Key& key : gathered_) {
    if (textures_.count(key) || ahead_.count(key)) continue;
    // The worker reads its own copy of the SVG text: the map may grow meanwhile.
    ahead_.emplace(key, std::async(launch, [svg = sources_.at(std::get<0>(key)), w = std::get<1>(key),
                                            h = std::get<2>(key)] { return rasterise(svg, w, h); }));
  }
  gathered_.clear();
}

bool PictureCache::makeNextGathered() {
  if (gathered_.empty()) return false;
  auto [id, width, height] = *gathered_.begin();
  gathered_.erase(gathered_.begin());
  texture(id, width, height);
  return !gathered_.empty();
}

SDL_Texture* PictureCache::texture(const std::string& id, int width, int height) {
  if (width <= 0 || height <= 0 || !naturalSize(id)) return nullptr;
  auto key = std::make_tuple(id, width, height);
  if (auto it = textures_.find(key); it != textures_.end()) return it->second.get();
  if (gathering_) {
    gathered_.insert(key);
    return nullptr;
  }
  if (textures_.size() >= kMaxTextures) textures_.clear();
  SurfacePtr surface;
  if (auto ahead = ahead_.find(key); ahead != ahead_.end()) {
    surface = ahead->second.get();
    ahead_.erase(ahead);
  } else {
    surface = rasterise(sources_.at(id), width, height);
  }
  if (!surface) {
    unreadable(id);
    return nullptr;
  }
  TexturePtr texture = textureOf(renderer_, surface.get());
  if (!texture) return nullptr;
  SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
  return textures_.emplace(key, std::move(texture)).first->second.get();
}

}  // namespace platform::sdl
