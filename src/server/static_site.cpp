#include "server/static_site.hpp"

#include <httplib.h>

#include <system_error>

namespace server {

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// What a browser must check again before using a copy it holds: the page, which names the
// build's other files, and the service worker, which decides what the installed game keeps.
bool askedForEachVisit(const std::string& path) {
  return path == "/" || path.ends_with(".html") || path.ends_with("/sw.js") || path.ends_with(".webmanifest");
}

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
  http.set_file_request_handler([](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", askedForEachVisit(req.path) ? "no-cache" : "public, max-age=86400");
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
