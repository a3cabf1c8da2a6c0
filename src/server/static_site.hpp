#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "server/http_server.hpp"

namespace server {

// The files of a folder (the web build), served from where they stand: each with the media
// type of its kind (the game's .wasm as application/wasm, its manifest as a web app
// manifest), index.html for a folder, and nothing that leads out of the folder, by a path or
// by a symbolic link inside it. The page and its service worker are marked to be asked for
// again on every visit, so that a new build reaches the phones that have the game installed;
// the rest may be kept a day. A Range asks for one part of a file or gets the whole file:
// however many ranges it names, an answer costs one read of the file at most.
class StaticSite {
 public:
  // Nothing, with a reason in `error`, when the folder is not there.
  static std::unique_ptr<StaticSite> open(const std::filesystem::path& folder, std::string& error);
  ~StaticSite();

  // The answer for `path` (already %-decoded; "/" for the folder's index.html) to a GET or a
  // HEAD, or nothing when the folder has no such file.
  std::optional<http::Response> serve(const http::Request& request, const std::string& path) const;

 private:
  struct Impl;
  explicit StaticSite(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Whether a request's If-None-Match names `tag` ("\"3f2a…\"") or "*": the copy the browser
// holds is that one, and a 304 answers it.
bool holdsTag(const http::Request& request, const std::string& tag);

}  // namespace server
