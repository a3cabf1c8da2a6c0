#pragma once

#include <string>
#include <string_view>

namespace platform::sdl {

// Writes `bytes` as the whole of the file at `path`: into a new file beside it that is then
// renamed into place, so that nobody ever reads half a picture and a failed write leaves
// whatever was there untouched (the new file is removed). A path through a symbolic link
// replaces the file the link points to. What is not a regular file (a terminal, a pipe,
// /dev/stdout) is written directly, every byte checked, since there is nothing to rename.
// False with a one-line reason in `error`, which names `path` as it was given.
bool replaceFile(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace platform::sdl
