#pragma once

#include <SDL.h>

#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "platform/log.hpp"
#include "platform/sdl/sdl_handles.hpp"

namespace platform::sdl {

// The game's pictures: SVG files under the asset folder, named by picture id
// ("tile/bomb" is tile/bomb.svg), rasterised at the size they are drawn in pixels, so they
// stay sharp on a high-density screen and at any window size.
class PictureCache {
 public:
  PictureCache(SDL_Renderer* renderer, std::filesystem::path directory, Log& log);

  // Whether an id may name a file: letters, digits, '_', '-' and '/' between names. Ids
  // come from the scenes, but a bad one can never reach outside the asset folder.
  static bool isSafeId(const std::string& id);

  // The picture's own width and height (its SVG's), or nothing when it cannot be read;
  // the first failure for an id is logged once.
  std::optional<SDL_FPoint> naturalSize(const std::string& id);

  // The picture rasterised to fit `width` × `height` pixels with its own shape kept.
  SDL_Texture* texture(const std::string& id, int width, int height);

  // The picture as a surface of its own (a window icon).
  SurfacePtr surface(const std::string& id, int width, int height);

  // The first frame's pictures, rasterised side by side rather than one after the other:
  // while gathering, texture() only notes what it is asked for and gives nothing (a paint
  // then draws no picture); rasteriseGathered() starts each noted picture on a worker of
  // its own, and texture() takes the result when it is asked for the picture again.
  void gather(bool on) { gathering_ = on; }
  void rasteriseGathered();
  // Or one at a time, for a page that must not keep its browser busy for long: rasterises
  // the next noted picture and makes its texture; false once none is left.
  bool makeNextGathered();

  // Drops every rasterised picture (the window changed size: new sizes are wanted).
  void clear() {
    textures_.clear();
    ahead_.clear();
  }
  std::size_t size() const { return textures_.size(); }

 private:
  const std::string* source(const std::string& id);
  // Marks the picture as one that cannot be drawn, in one line the first time.
  std::nullopt_t unreadable(const std::string& id);

  SDL_Renderer* renderer_;
  std::filesystem::path directory_;
  Log& log_;
  std::map<std::string, std::string> sources_;  // id → the SVG text
  std::map<std::string, SDL_FPoint> natural_;
  std::set<std::string> missing_;
  using Key = std::tuple<std::string, int, int>;
  std::map<Key, TexturePtr> textures_;
  bool gathering_ = false;
  std::set<Key> gathered_;
  std::map<Key, std::future<SurfacePtr>> ahead_;
};

}  // namespace platform::sdl
