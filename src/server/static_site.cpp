#include "server/static_site.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <map>
#include <mutex>
#include <system_error>

namespace server {

namespace fs = std::filesystem;

namespace {

// What a browser must check again before using a copy it holds: the page, which names the
// build's other files, and the service worker, which decides what the installed game keeps.
bool askedForEachVisit(const std::string& path) {
  return path.ends_with("/") || path.ends_with(".html") || path.ends_with("/sw.js") || path.ends_with(".webmanifest");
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
  r.set("Cache-Control", askedForEachVisit(path) ? "no-cache" : "public, max-age=86400");
  r.set("X-Content-Type-Options", "nosniff");
  // A service worker may look after the whole site from where it stands.
  if (path.ends_with("/sw.js")) r.set("Service-Worker-Allowed", "/");
  if (compressedHere(real)) {
    r.set("Vary", "Accept-Encoding");
    if (request.header("Accept-Encoding").find("gzip") != std::string::npos) {
      if (auto packed = impl_->packedOf(real, fd, info)) {
        ::close(fd);
        r.sharedBody = std::move(packed);
        r.set("Content-Encoding", "gzip");
        return r;
      }
    }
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

}  // namespace server
