#include "server/static_site.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <ctime>
#include <map>
#include <mutex>
#include <regex>
#include <system_error>

namespace server {

namespace fs = std::filesystem;

namespace {

// What a browser must check again before using a copy it holds: the page, which names the
// build's other files, and the service worker, which decides what the installed game keeps.
bool askedForEachVisit(const std::string& path) {
  return path.ends_with("/") || path.ends_with(".html") || path.ends_with("/sw.js") || path.ends_with(".webmanifest");
}

// A file whose name holds a hash of what it holds ("xmarks.3f9a1c2e.wasm") never changes under
// that name: a new build brings new names, so a browser may keep it for a year unasked.
bool namedByItsContent(const fs::path& file) {
  static const std::regex hashed(R"(.*\.[0-9a-f]{8,64}\.[A-Za-z0-9]+)");
  return std::regex_match(file.filename().string(), hashed);
}

std::string mediaTypeOf(const fs::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},           {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"}, {".data", "application/octet-stream"},
      {".svg", "image/svg+xml"},               {".png", "image/png"},
      {".ico", "image/x-icon"},                {".txt", "text/plain; charset=utf-8"},
      {".ogg", "audio/ogg"},                   {".wav", "audio/wav"},
      {".ttf", "font/ttf"},                    {".woff2", "font/woff2"},
  };
  const auto found = types.find(file.extension().string());
  return found == types.end() ? "application/octet-stream" : found->second;
}

// The game's code and data are most of a first visit, and its pages and scripts compress
// well too: they go out gzipped to a browser that takes it.
bool compressedHere(const fs::path& file) {
  static const char* const kinds[] = {".wasm", ".data", ".js", ".mjs", ".html", ".css", ".svg", ".json", ".webmanifest"};
  const std::string extension = file.extension().string();
  for (const char* kind : kinds)
    if (extension == kind) return true;
  return false;
}

// Whether an Accept-Encoding list takes `coding` ("br", "gzip"): named with a weight above 0.
bool accepts(const std::string& header, std::string_view coding) {
  std::size_t at = 0;
  while (at <= header.size()) {
    std::size_t end = header.find(',', at);
    if (end == std::string::npos) end = header.size();
    std::string_view item(header.data() + at, end - at);
    const std::size_t semi = item.find(';');
    std::string_view name = item.substr(0, semi);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name.size() == coding.size() &&
        std::equal(name.begin(), name.end(), coding.begin(), [](char a, char b) { return std::tolower(a) == b; })) {
      if (semi == std::string_view::npos) return true;
      const std::string_view weight = item.substr(semi + 1);
      const std::size_t q = weight.find("q=");
      return q == std::string_view::npos || std::strtod(std::string(weight.substr(q + 2)).c_str(), nullptr) > 0;
    }
    at = end + 1;
  }
  return false;
}

// A file's validators, from its size and when it last changed: the tag (one for each form the
// file goes out in) and the HTTP date.
std::string tagOf(const struct stat& info, std::string_view form) {
  char tag[64];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx%s%.*s\"", static_cast<unsigned long long>(info.st_size),
                static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1'000'000'000ull +
                    static_cast<unsigned long long>(info.st_mtim.tv_nsec),
                form.empty() ? "" : "-", int(form.size()), form.data());
  return tag;
}

std::string httpDate(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return std::string(text, n);
}

// An HTTP date as time; -1 for one that cannot be read.
std::time_t timeOfHttpDate(const std::string& text) {
  std::tm utc{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &utc);
  if (!end || *end != '\0') return -1;
  return timegm(&utc);
}

// Whether the copy the browser holds is this one: by its tag when it names any, else by date.
bool stillFresh(const http::Request& request, const std::string& tag, std::time_t modified) {
  if (!request.header("If-None-Match").empty()) return holdsTag(request, tag);
  const std::string since = request.header("If-Modified-Since");
  if (since.empty()) return false;
  const std::time_t asked = timeOfHttpDate(since);
  return asked >= 0 && modified <= asked;
}

std::string gzip(const std::string& body) {
  z_stream z{};
  // 15 window bits, +16 for the gzip wrapper a browser's Content-Encoding expects.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  std::string out(deflateBound(&z, uLong(body.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = uInt(body.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(done ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

// The one part a Range asks for, as [first, last] of a file of `size` bytes. A list of
// ranges, or anything else this does not read, is answered with the whole file: a client may
// always be given more than it asked for, and a reply never costs more than the file.
struct Part {
  std::uint64_t first = 0, last = 0;
};
enum class RangeAsked { Whole, One, Unsatisfiable };

RangeAsked rangeOf(const std::string& header, std::uint64_t size, Part& part) {
  if (!header.starts_with("bytes=")) return RangeAsked::Whole;
  const std::string asked = header.substr(6);
  if (asked.find(',') != std::string::npos) return RangeAsked::Whole;
  const std::size_t dash = asked.find('-');
  if (dash == std::string::npos) return RangeAsked::Whole;
  const std::string from = asked.substr(0, dash), to = asked.substr(dash + 1);
  auto number = [](const std::string& digits, std::uint64_t& value) {
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoull(digits);
    return true;
  };
  std::uint64_t a = 0, b = 0;
  if (from.empty()) {  // the last b bytes
    if (!number(to, b)) return RangeAsked::Whole;
    if (b == 0 || size == 0) return RangeAsked::Unsatisfiable;
    part = {size - std::min(b, size), size - 1};
    return RangeAsked::One;
  }
  if (!number(from, a) || (!to.empty() && !number(to, b)) || (!to.empty() && b < a)) return RangeAsked::Whole;
  if (a >= size) return RangeAsked::Unsatisfiable;
  part = {a, to.empty() ? size - 1 : std::min(b, size - 1)};
  return RangeAsked::One;
}

}  // namespace

struct StaticSite::Impl {
  fs::path root;  // canonical

  // Each file's gzip form, made once and kept while the file stays the same.
  struct Packed {
    std::int64_t modified = 0;
    std::uint64_t size = 0;
    std::shared_ptr<const std::string> gzip;
  };
  mutable std::mutex packedMutex;
  mutable std::map<std::string, Packed> packed;

  std::shared_ptr<const std::string> packedOf(const fs::path& file, int fd, const struct stat& info) const {
    const std::int64_t modified = std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    {
      std::lock_guard lock(packedMutex);
      const auto found = packed.find(file.string());
      if (found != packed.end() && found->second.modified == modified && found->second.size == std::uint64_t(info.st_size))
        return found->second.gzip;
    }
    std::string body(std::size_t(info.st_size), '\0');
    std::size_t got = 0;
    while (got < body.size()) {
      const ssize_t n = ::pread(fd, body.data() + got, body.size() - got, off_t(got));
      if (n <= 0) return nullptr;
      got += std::size_t(n);
    }
    auto made = std::make_shared<const std::string>(gzip(body));
    if (made->empty()) return nullptr;
    std::lock_guard lock(packedMutex);
    packed[file.string()] = {modified, std::uint64_t(info.st_size), made};
    return made;
  }
};

StaticSite::StaticSite(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StaticSite::~StaticSite() = default;

std::unique_ptr<StaticSite> StaticSite::open(const fs::path& folder, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = "no folder " + folder.string() + " to serve (build it with `make web`)";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->root = fs::canonical(folder, ec);
  if (ec) {
    error = "the folder " + folder.string() + " could not be served: " + ec.message();
    return nullptr;
  }
  return std::unique_ptr<StaticSite>(new StaticSite(std::move(impl)));
}

std::optional<http::Response> StaticSite::serve(const http::Request& request, const std::string& path) const {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  fs::path wanted = impl_->root / fs::path(path.substr(1));
  if (path.ends_with("/")) wanted /= "index.html";
  // Where the path really leads, every "..", "." and symbolic link followed: it must stay in
  // the folder, whatever a link inside it says.
  std::error_code ec;
  const fs::path real = fs::canonical(wanted, ec);
  if (ec) return std::nullopt;
  const std::string root = impl_->root.string();
  const std::string at = real.string();
  if (at != root && !(at.starts_with(root) && at[root.size()] == '/')) return std::nullopt;
  if (fs::is_directory(real, ec)) {
    http::Response moved = http::Response::text(301, "moved to " + path + "/");
    moved.set("Location", path + "/");
    return moved;
  }
  const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  const std::uint64_t size = std::uint64_t(info.st_size);

  http::Response r;
  r.set("Content-Type", mediaTypeOf(real));
  r.set("Cache-Control", askedForEachVisit(path)    ? "no-cache"
                         : namedByItsContent(real) ? "public, max-age=31536000, immutable"
                                                   : "public, max-age=86400");
  r.set("X-Content-Type-Options", "nosniff");
  r.set("Last-Modified", httpDate(info.st_mtim.tv_sec));
  // A service worker may look after the whole site from where it stands.
  if (path.ends_with("/sw.js")) r.set("Service-Worker-Allowed", "/");
  // A copy the browser holds already is confirmed, not sent again.
  const auto answered = [&](http::Response& out, const std::string& tag) {
    out.set("ETag", tag);
    if (!stillFresh(request, tag, info.st_mtim.tv_sec)) return false;
    out.status = 304;
    out.file.reset();
    out.sharedBody.reset();
    out.body.clear();
    std::erase_if(out.headers, [](const http::Header& h) { return h.name == "Content-Type"; });
    return true;
  };
  if (compressedHere(real)) {
    r.set("Vary", "Accept-Encoding");
    const std::string codings = request.header("Accept-Encoding");
    // The build's own compressed forms beside the file (made once, at the best level), when
    // they are as new as it; else gzip made here once and kept.
    for (const auto& [coding, suffix] : {std::pair{"br", ".br"}, std::pair{"gzip", ".gz"}}) {
      if (!accepts(codings, coding)) continue;
      const fs::path beside = real.string() + suffix;
      const int packedFd = ::open(beside.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (packedFd < 0) continue;
      struct stat packedInfo {};
      if (::fstat(packedFd, &packedInfo) != 0 || !S_ISREG(packedInfo.st_mode) ||
          packedInfo.st_mtim.tv_sec < info.st_mtim.tv_sec) {
        ::close(packedFd);
        continue;
      }
      ::close(fd);
      r.set("Content-Encoding", coding);
      if (answered(r, tagOf(info, coding))) {
        ::close(packedFd);
        return r;
      }
      r.file = http::FileBody{packedFd, 0, std::uint64_t(packedInfo.st_size)};
      return r;
    }
    if (accepts(codings, "gzip")) {
      if (answered(r, tagOf(info, "gzip"))) {
        ::close(fd);
        r.set("Content-Encoding", "gzip");
        return r;
      }
      if (auto packed = impl_->packedOf(real, fd, info)) {
        ::close(fd);
        r.sharedBody = std::move(packed);
        r.set("Content-Encoding", "gzip");
        return r;
      }
    }
  }
  if (answered(r, tagOf(info, ""))) {
    ::close(fd);
    return r;
  }
  r.set("Accept-Ranges", "bytes");
  Part part;
  switch (rangeOf(request.header("Range"), size, part)) {
    case RangeAsked::Whole:
      r.file = http::FileBody{fd, 0, size};
      return r;
    case RangeAsked::One:
      r.status = 206;
      r.set("Content-Range", "bytes " + std::to_string(part.first) + "-" + std::to_string(part.last) + "/" +
                                 std::to_string(size));
      r.file = http::FileBody{fd, part.first, part.last - part.first + 1};
      return r;
    case RangeAsked::Unsatisfiable:
      break;
  }
  ::close(fd);
  http::Response refused = http::Response::text(416, "Range: outside the file's " + std::to_string(size) + " bytes");
  refused.set("Content-Range", "bytes */" + std::to_string(size));
  return refused;
}

bool holdsTag(const http::Request& request, const std::string& tag) {
  const std::string tags = request.header("If-None-Match");
  if (tags.find('*') != std::string::npos) return true;
  // A weak tag ("W/...") matches as well: the comparison a GET's If-None-Match asks for.
  for (std::size_t at = tags.find('"'); at != std::string::npos; at = tags.find('"', at)) {
    const std::size_t close = tags.find('"', at + 1);
    if (close == std::string::npos) break;
    if (tags.compare(at, close - at + 1, tag) == 0) return true;
    at = close + 1;
  }
  return false;
}

}  // namespace server
