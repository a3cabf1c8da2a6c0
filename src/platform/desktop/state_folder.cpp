/*
 * Works out where a program keeps its state and makes that folder. The choice is string work on
 * two values, which the one-argument overload takes from the environment. Making the folder is a
 * separate step, from the top of the path down, ending at the first failure.
 */
#include "platform/desktop/state_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::desktop {

namespace {

// An unset variable reads as empty, which stateFolder passes over.
std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

std::string withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

}  // namespace

std::optional<std::string> stateFolder(std::string_view program, std::string_view xdgStateHome, std::string_view home) {
  if (!xdgStateHome.empty() && xdgStateHome.front() == '/')
    return withoutTrailingSlashes(xdgStateHome) + "/" + std::string(program);
  if (!home.empty() && home.front() == '/')
    return withoutTrailingSlashes(home) + "/.local/state/" + std::string(program);
  return std::nullopt;
}

std::optional<std::string> stateFolder(std::string_view program) {
  return stateFolder(program, variable("XDG_STATE_HOME"), variable("HOME"));
}

bool makeFolders(const std::string& path, std::string& error) {
  // The search starts past a leading slash: "/a/b" tries "/a", then, with slash at npos, the whole
  // path.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    if (!folder.empty() && ::mkdir(folder.c_str(), 0700) != 0) {
      // Kept now, as later calls may change errno.
      const int failed = errno;
      if (failed != EEXIST) {
        error = "could not make " + folder + ": " + std::strerror(failed);
        return false;
      }
      // Something already there must be a folder to go on in (XDG_STATE_HOME set to a file).
      struct stat there {};
      if (::stat(folder.c_str(), &there) == 0 && !S_ISDIR(there.st_mode)) {
        error = folder + " is not a folder";
        return false;
      }
    }
    if (slash == std::string::npos) break;
  }
  // Catches what the loop lets by: an empty path, or a dangling link as the last name.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = path + " is not a folder";
    return false;
  }
  return true;
}

}  // namespace platform::desktop
