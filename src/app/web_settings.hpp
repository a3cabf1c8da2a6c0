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
//   ?score-url=URL     the score service's base address (default: the page's origin + /api/v2/)
//   ?facebook-url=URL  the page the home screen's Facebook button opens
//   ?mute              no sound
struct WebSettings {
  content::Settings settings = {};
  std::optional<int> level = std::nullopt;
  bool mute = false;
};

// The settings of the page's query (without its "?"), read as a browser reads a form's
// fields: name=value pairs joined by '&', '+' for a space, %XX for a byte. Names the game
// does not know are left alone (a link's own tracking fields). A value that is wrong is one
// line in `error`, and no settings, as on the command line.
std::optional<WebSettings> webSettings(std::string_view query, std::string_view origin, std::string& error);

}  // namespace app
