#include "platform/desktop/unsent_scores.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/desktop/state_folder.hpp"

namespace platform::desktop {

namespace {

std::string errnoText() { return std::strerror(errno); }

// The file's lock, held from construction to destruction. Without a lock file (a folder
// that cannot hold one) the change goes ahead unlocked, as a single game needs none.
class FileLock final : public KeptText::Lock {
 public:
  explicit FileLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FileLock() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// Nothing when the file is there and could not be read, with the reason in `error`.
std::optional<std::string> readWhole(const std::string& path, bool& missing, std::string& error) {
  missing = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Nothing can be kept under a file that stands where a folder of the path should (a
    // state folder set to a file): none is kept there, and the first save says why not.
    missing = errno == ENOENT || errno == ENOTDIR;
    error = errnoText();
    return std::nullopt;
  }
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errnoText();
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, std::size_t(n));
  }
  ::close(fd);
  return text;
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    text.remove_prefix(std::size_t(n));
  }
  return true;
}

// Writes beside the file and renames over it, so that the file is always either the old
// text or the new one, whenever the game or the machine stops.
bool replaceFile(const std::string& path, std::string_view text, std::string& error) {
  std::string temp = path + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = errnoText();
    return false;
  }
  bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
  if (!ok) error = errnoText();
  if (::close(fd) != 0 && ok) {
    error = errnoText();
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    error = errnoText();
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself lasts once the folder is written out.
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0 || errno != ENOENT; }

}  // namespace

std::unique_ptr<KeptText::Lock> UnsentScoresFile::lock() { return std::make_unique<FileLock>(path_ + ".lock"); }

std::optional<std::string> UnsentScoresFile::read(bool& missing, std::string& error) {
  return readWhole(path_, missing, error);
}

bool UnsentScoresFile::prepare(std::string& error) {
  std::size_t slash = path_.rfind('/');
  return slash == std::string::npos || slash == 0 || makeFolders(path_.substr(0, slash), error);
}

bool UnsentScoresFile::write(std::string_view text, std::string& error) { return replaceFile(path_, text, error); }

bool UnsentScoresFile::moveAside(std::string& aside, std::string& error) {
  // An older damaged file keeps its place too.
  aside = path_ + ".bad";
  for (int n = 2; n <= 1000 && exists(aside); ++n) aside = path_ + "." + std::to_string(n) + ".bad";
  if (exists(aside)) {
    error = std::strerror(EEXIST);
    return false;
  }
  if (::rename(path_.c_str(), aside.c_str()) != 0) {
    error = errnoText();
    return false;
  }
  return true;
}

}  // namespace platform::desktop
