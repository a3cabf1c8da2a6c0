// The browser has no fontconfig: the game's two faces come in its data file, cut down to
// the characters it draws and those of a player's name (see CMakeLists.txt).
#include <filesystem>
#include <system_error>

#include "platform/sdl/font_lookup.hpp"

namespace platform::sdl {

std::optional<FontFiles> findFontFiles(const std::string&) {
  FontFiles files{"/fonts/DejaVuSans.ttf", "/fonts/DejaVuSans-Bold.ttf"};
  std::error_code ec;
  if (!std::filesystem::exists(files.regular, ec)) return std::nullopt;
  if (!std::filesystem::exists(files.bold, ec)) files.bold = files.regular;
  return files;
}

// Only the data file's face: a character it lacks draws as a box.
struct FallbackFonts::List {};
FallbackFonts::FallbackFonts(std::string) {}
FallbackFonts::~FallbackFonts() = default;
std::optional<std::string> FallbackFonts::fileFor(char32_t) { return std::nullopt; }

}  // namespace platform::sdl
