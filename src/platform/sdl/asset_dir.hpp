#pragma once

#include <filesystem>
#include <optional>

namespace platform::sdl {

// Where the game's pictures are. There is one rule for every way the game is run: the
// folder stands at a fixed place relative to the program's own folder, the place an install
// gives it (bin/xmarks finds ../share/xmarks/assets). The build tree copies that layout, with
// a link to the source's assets/ at the same place beside the built program and the tests,
// so a fresh build plays at once and an installed game never looks into a source tree. The
// relative path comes from the build (the install layout's bin and data folders); nothing
// the player types or sets can change it.
std::filesystem::path expectedAssetDirectory();

// The folder above when it is there.
std::optional<std::filesystem::path> findAssetDirectory();

}  // namespace platform::sdl
