#pragma once

#include <optional>
#include <string>

namespace platform::sdl {

// The font files the game writes with: DejaVu Sans, as the system's fontconfig knows it.
struct FontFiles {
  std::string regular;
  std::string bold;  // the regular file again when there is no bold face
};

// Asks fontconfig for the family ("DejaVu Sans") in its regular and bold faces. fontconfig
// may answer with a near match when the family is missing; that is taken, since any clear
// sans face serves. Nothing when fontconfig knows no font file at all.
std::optional<FontFiles> findFontFiles(const std::string& family = "DejaVu Sans");

}  // namespace platform::sdl
