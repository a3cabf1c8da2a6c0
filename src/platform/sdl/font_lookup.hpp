#pragma once

#include <memory>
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

// The faces that draw a character the game's own face lacks (a name in Chinese: "Zoë 名前"),
// best first: fontconfig's fallback list for the family on the desktop. The browser has
// none, and its one face draws a box. The list is read at the first character that needs
// it, so a game that never meets one pays nothing at start-up.
class FallbackFonts {
 public:
  explicit FallbackFonts(std::string family = "DejaVu Sans");
  ~FallbackFonts();
  FallbackFonts(const FallbackFonts&) = delete;
  FallbackFonts& operator=(const FallbackFonts&) = delete;

  // The file of the first face in the list that has the character, or nothing.
  std::optional<std::string> fileFor(char32_t character);

 private:
  struct List;
  std::unique_ptr<List> list_;
};

}  // namespace platform::sdl
