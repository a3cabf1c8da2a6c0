#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::desktop {

// A program's folder for what it keeps between runs, as the XDG base directories have it:
// `$XDG_STATE_HOME/<program>` when that variable holds an absolute path, else
// `$HOME/.local/state/<program>`; nothing when neither is there (an empty or relative
// value counts as unset).
std::optional<std::string> stateFolder(std::string_view program, std::string_view xdgStateHome, std::string_view home);
// The same, read from this process's environment.
std::optional<std::string> stateFolder(std::string_view program);

// Makes a folder and the missing folders above it, new ones open to the player only
// (state is private). False with the reason in `error` when one could not be made.
bool makeFolders(const std::string& path, std::string& error);

}  // namespace platform::desktop
