#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "content/scenes.hpp"

namespace app {

// What the page's address sets, as the command line does on the desktop:
//   ?level=N           open on built-in level N (1 to 50), stepped down to from level 50;
//                      with ?levels, on level N of those
//   ?levels=CODE,CODE  a teacher's levels in place of the built-in ones (app/level_pack.hpp);
//                      refused with a line on the first screens when one is invalid or
//                      cannot be won, and the built-in game is played
//   ?title=TEXT        with ?levels, their title, as a level file's "title" gives it: told
//                      to the class service with each of their play events
//   ?score-url=URL     the score service's base address (default: the page's origin +
//                      /api/v2/; for a page under a class's link, /c/CODE/, the origin +
//                      /c/CODE/api/v2/, so that the children's link needs no setting)
//   ?facebook-url=URL  the page the home screen's Facebook button opens
//   ?mute              no sound
struct WebSettings {
  content::Settings settings = {};
  std::optional<int> level = std::nullopt;
  bool mute = false;
};

// Where the page was opened, as the browser's location tells it.
struct PageAddress {
  std::string_view origin;  // "https://host:8443"; "null" for a page opened from a file
  std::string_view path;    // "/c/K7MP4QX/index.html", as written (percent escapes kept)
  std::string_view query;   // without its "?"
};

// The settings of the page's query, read as a browser reads a form's fields: name=value
// pairs joined by '&', '+' for a space, %XX for a byte. Names the game does not know are
// left alone (a link's own tracking fields). A value that is wrong is one line in `error`,
// and no settings, as on the command line.
std::optional<WebSettings> webSettings(const PageAddress& page, std::string& error);

// The class whose link a page's path is under: "/c/K7MP4QX" for "/c/K7MP4QX/" and every
// file below it, a class code being 6 to 8 letters and digits; empty for any other path.
std::string_view classLink(std::string_view path);

}  // namespace app
