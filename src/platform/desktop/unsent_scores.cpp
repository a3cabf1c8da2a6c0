#include "platform/desktop/unsent_scores.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/desktop/state_folder.hpp"
#include "platform/net/form_encoding.hpp"

namespace platform::desktop {

namespace {

constexpr std::string_view kHeader = "xmarks unsent scores ";
constexpr std::string_view kVersion = "1";

std::string hex64(std::uint64_t value) {
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(value));
  return out;
}

// FNV-1a: not a guard against anyone, only against a file that is not what we wrote.
std::string checksum(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return hex64(h);
}

bool isId(std::string_view id) {
  return id.size() == 16 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string newId(const std::vector<KeptPost>& taken) {
  static std::random_device device;
  for (;;) {
    std::string id = hex64((std::uint64_t(device()) << 32) ^ device());
    if (std::none_of(taken.begin(), taken.end(), [&](const KeptPost& p) { return p.id == id; })) return id;
  }
}

// Splits at single spaces into exactly `count` pieces, the last of which may be empty.
std::optional<std::vector<std::string_view>> pieces(std::string_view line, std::size_t count) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < count) {
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    out.push_back(line.substr(0, space));
    line.remove_prefix(space + 1);
  }
  if (line.find(' ') != std::string_view::npos) return std::nullopt;
  out.push_back(line);
  return out;
}

std::string errnoText() { return std::strerror(errno); }

// The file's lock, held from construction to destruction. Without a lock file (a folder
// that cannot hold one) the change goes ahead unlocked, as a single game needs none.
class FileLock {
 public:
  explicit FileLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FileLock() {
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
    missing = errno == ENOENT;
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

std::string scoreName(const Form& form) {
  for (const FormField& field : form)
    if (field.name == "level") return "score for level " + field.value;
  return "score";
}

std::string writeKeptPosts(const std::vector<KeptPost>& posts) {
  std::string text = std::string(kHeader) + std::string(kVersion) + "\n";
  for (const KeptPost& post : posts)
    text += "post " + post.id + " " + net::formEncode(post.url) + " " + net::encodeFormBody(post.form) + "\n";
  text += "end " + std::to_string(posts.size()) + " " + checksum(text) + "\n";
  return text;
}

std::optional<std::vector<KeptPost>> readKeptPosts(std::string_view text, std::string& error) {
  auto fail = [&](std::size_t line, const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    return std::nullopt;
  };
  std::vector<KeptPost> posts;
  std::size_t start = 0;
  for (std::size_t number = 1;; ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      return fail(number, start == text.size() ? "the file ends before its end line" : "the file ends mid-line");
    std::string_view line = text.substr(start, end - start);
    if (number == 1) {
      if (!line.starts_with(kHeader)) return fail(1, "not a file of unsent scores");
      if (line.substr(kHeader.size()) != kVersion)
        return fail(1, "version " + std::string(line.substr(kHeader.size())) + ", expected " + std::string(kVersion));
    } else if (line.starts_with("post ")) {
      auto p = pieces(line.substr(5), 3);
      if (!p) return fail(number, "a post line holds an id, an address and the fields");
      std::optional<std::string> url = net::formDecode((*p)[1]);
      std::optional<Form> form = net::decodeFormBody((*p)[2]);
      if (!isId((*p)[0])) return fail(number, "the id is not 16 hex digits");
      if (!url || !form) return fail(number, "the address or the fields are not as the game writes them");
      for (const KeptPost& earlier : posts)
        if (earlier.id == (*p)[0]) return fail(number, "a second post with the id " + earlier.id);
      posts.push_back({std::string((*p)[0]), std::move(*url), std::move(*form)});
    } else if (line.starts_with("end ")) {
      auto p = pieces(line.substr(4), 2);
      if (!p || (*p)[0] != std::to_string(posts.size()))
        return fail(number, "the end line does not count " + std::to_string(posts.size()) + " posts");
      if ((*p)[1] != checksum(text.substr(0, start))) return fail(number, "the checksum does not match");
      if (end + 1 != text.size()) return fail(number + 1, "text after the end line");
      return posts;
    } else {
      return fail(number, "expected a post line or the end line");
    }
    start = end + 1;
  }
}

UnsentScores::UnsentScores(std::string path, std::shared_ptr<LogSink> messages, std::size_t maxPosts)
    : path_(std::move(path)), messages_(std::move(messages)), maxPosts_(std::max<std::size_t>(maxPosts, 1)) {
  if (path_.empty()) return;
  FileLock lock(path_ + ".lock");
  if (std::optional<std::vector<KeptPost>> disk = readFile()) {
    posts_ = std::move(*disk);
    for (const KeptPost& p : posts_) onDisk_.insert(p.id);
    dropOldest(posts_);
  }
}

bool UnsentScores::holds(const std::string& id) const {
  return std::any_of(posts_.begin(), posts_.end(), [&](const KeptPost& p) { return p.id == id; });
}

std::string UnsentScores::add(const std::string& url, const Form& form) {
  std::string id = newId(posts_);
  posts_.push_back({id, url, form});
  dropOldest(posts_);
  save();
  return id;
}

void UnsentScores::remove(const std::string& id) {
  auto it = std::find_if(posts_.begin(), posts_.end(), [&](const KeptPost& p) { return p.id == id; });
  if (it == posts_.end()) return;
  posts_.erase(it);
  removed_.insert(id);
  save();
}

void UnsentScores::dropOldest(std::vector<KeptPost>& posts) {
  while (posts.size() > maxPosts_) {
    KeptPost oldest = posts.front();
    posts.erase(posts.begin());
    messages_.line("unsent scores: ", maxPosts_, " kept already; the oldest, ", scoreName(oldest.form), ", is dropped");
    removed_.insert(oldest.id);
    std::erase_if(posts_, [&](const KeptPost& p) { return p.id == oldest.id; });
  }
}

void UnsentScores::refresh() {
  if (path_.empty() || !fileUsable_) return;
  bool changed = !removed_.empty() ||
                 std::any_of(posts_.begin(), posts_.end(), [&](const KeptPost& p) { return !onDisk_.contains(p.id); });
  bool rewrite = changed;
  if (!changed) {
    FileLock lock(path_ + ".lock");
    if (std::optional<std::vector<KeptPost>> disk = readFile()) {
      forgetSentElsewhere(*disk);
      // A file that was moved aside just now is written again with what this run keeps.
      rewrite = onDisk_.empty() && !posts_.empty();
    }
  }
  if (rewrite) save();
}

// A post that was in the file and is gone was sent by another game running beside this
// one: this run does not send it again.
void UnsentScores::forgetSentElsewhere(const std::vector<KeptPost>& disk) {
  std::set<std::string> onDiskNow;
  for (const KeptPost& p : disk) onDiskNow.insert(p.id);
  std::erase_if(posts_, [&](const KeptPost& p) { return onDisk_.contains(p.id) && !onDiskNow.contains(p.id); });
}

std::optional<std::vector<KeptPost>> UnsentScores::readFile() {
  if (path_.empty() || !fileUsable_) return std::nullopt;
  bool missing = false;
  std::string error;
  std::optional<std::string> text = readWhole(path_, missing, error);
  if (missing) return std::vector<KeptPost>{};
  if (!text) {
    moveAside("could not be read (" + error + ")");
  } else if (std::optional<std::vector<KeptPost>> posts = readKeptPosts(*text, error)) {
    return posts;
  } else {
    moveAside("is damaged (" + error + ")");
  }
  if (!fileUsable_) return std::nullopt;
  // What this run kept is written again into a new file.
  onDisk_.clear();
  return std::vector<KeptPost>{};
}

void UnsentScores::moveAside(const std::string& what) {
  // An older damaged file keeps its place too.
  std::string aside = path_ + ".bad";
  for (int n = 2; n <= 1000 && exists(aside); ++n) aside = path_ + "." + std::to_string(n) + ".bad";
  if (exists(aside)) {
    errno = EEXIST;
  } else if (::rename(path_.c_str(), aside.c_str()) == 0) {
    messages_.line("unsent scores: ", path_, " ", what, "; moved aside to ", aside);
    return;
  }
  // Never written over: a file that is not ours stays as it is.
  messages_.line("unsent scores: ", path_, " ", what, " and could not be moved aside to ", aside, " (", errnoText(),
                 "); scores not sent are kept only while the game runs");
  fileUsable_ = false;
}

void UnsentScores::save() {
  if (path_.empty() || !fileUsable_) return;
  std::string error;
  std::size_t slash = path_.rfind('/');
  if (slash != std::string::npos && slash > 0 && !makeFolders(path_.substr(0, slash), error)) {
    if (!writeFailed_) messages_.line("unsent scores: ", error, "; scores not sent are kept only while the game runs");
    writeFailed_ = true;
    return;
  }
  FileLock lock(path_ + ".lock");
  std::optional<std::vector<KeptPost>> disk = readFile();
  if (!disk) return;
  forgetSentElsewhere(*disk);
  std::set<std::string> onDiskNow;
  std::vector<KeptPost> merged;
  for (KeptPost& p : *disk) {
    onDiskNow.insert(p.id);
    if (!removed_.contains(p.id)) merged.push_back(std::move(p));
  }
  for (const KeptPost& p : posts_)
    if (!onDiskNow.contains(p.id)) merged.push_back(p);
  dropOldest(merged);
  if (!replaceFile(path_, writeKeptPosts(merged), error)) {
    if (!writeFailed_)
      messages_.line("unsent scores: could not write ", path_, " (", error,
                     "); scores not sent are kept only while the game runs");
    writeFailed_ = true;
    return;
  }
  writeFailed_ = false;
  removed_.clear();
  onDisk_.clear();
  for (const KeptPost& p : posts_) onDisk_.insert(p.id);
}

}  // namespace platform::desktop
