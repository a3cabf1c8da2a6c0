#include "server/static_site.hpp"

#include <httplib.h>
#include <zlib.h>

#include <map>
#include <memory>
#include <mutex>
#include <system_error>

namespace server {

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// What a browser must check again before using a copy it holds: the page, which names the
// build's other files, and the service worker, which decides what the installed game keeps.
bool askedForEachVisit(const std::string& path) {
  return path == "/" || path.ends_with(".html") || path.ends_with("/sw.js") || path.ends_with(".webmanifest");
}

// The game's code and data go out compressed to a browser that takes gzip: they are most of
// a first visit, and the library compresses only text of its own accord. Each file is
// compressed once and kept while it stays the same.
class Compressed {
 public:
  // The gzip form of `body`, the file at `path` as it is now; empty if it cannot be made.
  std::shared_ptr<const std::string> of(const std::string& path, const std::string& body) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path, ec);
    std::lock_guard lock(mutex_);
    Entry& entry = entries_[path];
    if (!entry.gzip || entry.written != written || entry.size != body.size()) {
      entry = {written, body.size(), gzip(body)};
    }
    return entry.gzip;
  }

 private:
  struct Entry {
    std::filesystem::file_time_type written{};
    std::size_t size = 0;
    std::shared_ptr<const std::string> gzip;
  };

  static std::shared_ptr<const std::string> gzip(const std::string& body) {
    z_stream z{};
    // 15 window bits, +16 for the gzip wrapper a browser's Content-Encoding expects.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
      return std::make_shared<const std::string>();
    std::string out(deflateBound(&z, uLong(body.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = uInt(body.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(done ? z.total_out : 0);
    deflateEnd(&z);
    return std::make_shared<const std::string>(std::move(out));
  }

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

bool compressedHere(const std::string& path) { return path.ends_with(".wasm") || path.ends_with(".data"); }

}  // namespace

bool serveStaticSite(httplib::Server& http, const std::filesystem::path& folder, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    error = "no folder " + folder.string() + " to serve (build it with `make web`)";
    return false;
  }
  http.set_file_extension_and_mimetype_mapping("wasm", "application/wasm");
  http.set_file_extension_and_mimetype_mapping("webmanifest", "application/manifest+json");
  http.set_file_extension_and_mimetype_mapping("data", "application/octet-stream");
  http.set_file_extension_and_mimetype_mapping("svg", "image/svg+xml");
  auto compressed = std::make_shared<Compressed>();
  const std::string root = folder.string();
  http.set_file_request_handler([compressed, root](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", askedForEachVisit(req.path) ? "no-cache" : "public, max-age=86400");
    if (compressedHere(req.path)) {
      res.set_header("Vary", "Accept-Encoding");
      if (req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos) {
        std::shared_ptr<const std::string> gzip = compressed->of(root + req.path, res.body);
        if (!gzip->empty()) {
          res.body = *gzip;
          res.set_header("Content-Encoding", "gzip");
        }
      }
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    // A service worker may look after the whole site from where it stands.
    if (startsWith(req.path, "/sw.js")) res.set_header("Service-Worker-Allowed", "/");
  });
  if (!http.set_mount_point("/", folder.string())) {
    error = "the folder " + folder.string() + " could not be served";
    return false;
  }
  return true;
}

}  // namespace server
