#include "platform/sdl/asset_dir.hpp"

#include <SDL.h>

#include <system_error>

#ifndef XMARKS_ASSETS_FROM_PROGRAM
#error "the build gives XMARKS_ASSETS_FROM_PROGRAM, the path from the program's folder to its assets"
#endif

namespace platform::sdl {

std::filesystem::path expectedAssetDirectory() {
  // SDL finds the program's own folder (through /proc/self/exe on Linux), whatever the
  // working directory or the name it was started by.
  std::filesystem::path program;
  if (char* base = SDL_GetBasePath()) {
    program = base;
    SDL_free(base);
  }
  return (program / XMARKS_ASSETS_FROM_PROGRAM).lexically_normal();
}

std::optional<std::filesystem::path> findAssetDirectory() {
  std::filesystem::path dir = expectedAssetDirectory();
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

}  // namespace platform::sdl
