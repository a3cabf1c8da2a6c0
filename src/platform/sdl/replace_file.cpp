#include "platform/sdl/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace platform::sdl {

namespace {

namespace fs = std::filesystem;

// Every byte, or false with errno telling why.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

// Closes `fd` after `ok` work on it; false when either failed, with errno of the first.
bool closeAfter(int fd, bool ok) {
  const int before = errno;
  const bool closed = ::close(fd) == 0;
  if (!ok) errno = before;
  return ok && closed;
}

bool fail(std::string& error, const std::string& path, const std::string& why) {
  error = "could not write " + path + ": " + why;
  return false;
}

}  // namespace

bool replaceFile(const std::string& path, std::string_view bytes, std::string& error) {
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return fail(error, path, "it is a folder");
  if (exists && !S_ISREG(st.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || !closeAfter(fd, writeAll(fd, bytes))) return fail(error, path, std::strerror(errno));
    return true;
  }

  std::error_code ec;
  fs::path target = path;
  if (exists) {
    fs::path real = fs::canonical(target, ec);
    if (!ec) target = real;
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // A name of its own beside the target, hidden, that no other writer has taken.
  std::random_device entropy;
  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = folder / ("." + target.filename().string() + "." + std::to_string(entropy()) + ".tmp");
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(error, path, std::strerror(errno));
  // On the disk before the rename, so that the name never stands for a file cut short.
  const bool written = closeAfter(fd, writeAll(fd, bytes) && ::fsync(fd) == 0);
  if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temporary.c_str());
    return fail(error, path, why);
  }
  return true;
}

}  // namespace platform::sdl
