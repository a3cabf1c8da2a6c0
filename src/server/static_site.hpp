#pragma once

#include <filesystem>
#include <string>

namespace httplib {
class Server;
}

namespace server {

// Serves the files of `folder` (the web build) at the server's root: each with the media
// type of its kind (the game's .wasm as application/wasm, its manifest as a web app
// manifest), index.html for "/", and no path that leads out of the folder. The page and
// its service worker are marked to be asked for again on every visit, so that a new build
// reaches the phones that have the game installed; the rest may be kept a day.
// False, with a reason in `error`, when the folder is not there.
bool serveStaticSite(httplib::Server& http, const std::filesystem::path& folder, std::string& error);

}  // namespace server
