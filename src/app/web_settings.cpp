/*
 * Turns the address a web page was opened at into the game's settings, or into one line of error.
 * webSettings() builds a default score address from the origin and the folder classLink() finds,
 * then walks the query pair by pair, letting known names overwrite their fields. Level codes are
 * kept as text until the walk ends, because the checks on title and level depend on how many
 * levels the pack gave.
 */
#include "app/web_settings.hpp"

#include <algorithm>

#include "app/arguments.hpp"
#include "app/printable.hpp"
#include "app/settings.hpp"
#include "app/level_pack.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/levels/level_file.hpp"

namespace app {

namespace {

constexpr std::string_view kScorePath = "/api/v2/";
constexpr std::string_view kClassFolder = "/c/";
constexpr std::size_t kShortestClassCode = 6, kLongestClassCode = 8;

bool letterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// As the browser's URLSearchParams decodes: a '%' without two hex digits stays as it is.
std::string queryDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
      // Two digits make one byte: "%2B" gives 2 * 16 + 11 = 43, a '+'. Stepping over both digits
      // keeps that '+' from being read again and turned into a space.
      out += char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool readLevel(const std::string& value, WebSettings& into, std::string& error) {
  std::optional<std::string> digits = decimalDigits(value);
  int level = 0;
  // The limit of four digits keeps std::stoi within int. A longer number leaves level at 0, which
  // the range check below refuses like text that is no number.
  if (digits && digits->size() <= 4) level = std::stoi(*digits);
  // The upper bound is a pack's, since the pack may stand later in the query; webSettings()
  // narrows it afterwards.
  if (level < 1 || level > int(game::kMaxPackLevels)) {
    error = "level must be a built-in level from 1 to " + std::to_string(kBuiltinLevelCount) + ", not \"" +
            printable(value) + "\"";
    return false;
  }
  into.level = level;
  return true;
}

}  // namespace

std::string_view classLink(std::string_view path) {
  if (!path.starts_with(kClassFolder)) return {};
  // In "/c/K7MP4QX/index.html" the slash is found at 10, so the code is the 7 characters from
  // index 3. Without a second slash find() gives npos, which min() brings back to the path's end.
  const std::size_t end = std::min(path.find('/', kClassFolder.size()), path.size());
  const std::string_view code = path.substr(kClassFolder.size(), end - kClassFolder.size());
  if (code.size() < kShortestClassCode || code.size() > kLongestClassCode ||
      !std::all_of(code.begin(), code.end(), letterOrDigit))
    return {};
  return path.substr(0, end);
}

std::optional<WebSettings> webSettings(const PageAddress& page, std::string& error) {
  WebSettings out;
  std::optional<std::string> pack;
  // A class's link is the whole of what a child is given, and an installed game opens at
  // it again: the page's own folder says where its scores go.
  out.settings.scoreUrl = std::string(page.origin) + std::string(classLink(page.path)) + std::string(kScorePath);
  std::string_view query = page.query;
  while (!query.empty()) {
    // Pairs are split before they are decoded, so a "%26" or "%3D" inside a value stays part of
    // it.
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string name = queryDecode(pair.substr(0, eq));
    const std::string value = eq == std::string_view::npos ? "" : queryDecode(pair.substr(eq + 1));
    if (name == "levels") {
      pack = value;
    } else if (name == "title") {
      std::string why;
      const std::optional<std::string> checked = game::packTitle(value, why);
      if (!checked) {
        error = "title " + why + ", expected a title of 1 to " + std::to_string(game::kMostTitleCharacters) +
                " characters";
        return std::nullopt;
      }
      out.settings.packTitle = *checked;
    } else if (name == "level") {
      if (!readLevel(value, out, error)) return std::nullopt;
    } else if (name == "score-url" || name == "facebook-url") {
      const bool score = name == "score-url";
      error = addressSettingFault(name, value, score);
      if (!error.empty()) return std::nullopt;
      (score ? out.settings.scoreUrl : out.settings.facebookUrl) = value;
    } else if (name == "mute") {
      out.mute = true;
    }
  }
  PackReading reading;
  if (pack) {
    reading = readPack(*pack, false);
    out.settings.notice = packNotice(reading);
  }
  // A title names a teacher's levels: none are played without them.
  if (reading.levels.empty()) out.settings.packTitle.clear();
  // Counted before the vector is moved into the settings, as the check on built-in levels further
  // down still needs it.
  const int levels = int(reading.levels.size());
  // The pack's own level N, by the number the teacher gave it.
  if (out.level && levels > 0) {
    // An empty fault is what allows placeOf() to be dereferenced below, where the pack's number
    // becomes a place in its list.
    if (const std::string fault = reading.openingFault(*out.level, "\"" + std::to_string(*out.level) + "\"");
        !fault.empty()) {
      error = "level must be " + fault;
      return std::nullopt;
    }
    out.settings.packOpeningLevel = *reading.placeOf(*out.level);
  }
  out.settings.levels = std::move(reading.levels);
  out.settings.levelNumbers = std::move(reading.numbers);
  // readLevel() let through numbers up to a pack's limit. With no pack levels to play, whether
  // none were asked for or none could be used, the built-in count is the limit.
  if (out.level && levels == 0 && *out.level > kBuiltinLevelCount) {
    error = "level must be a built-in level from 1 to " + std::to_string(kBuiltinLevelCount) + ", not \"" +
            std::to_string(*out.level) + "\"";
    return std::nullopt;
  }
  // The default's origin comes from the browser: a page opened from a file has none.
  if (error = addressSettingFault("the page's own score address", out.settings.scoreUrl, true); !error.empty())
    return std::nullopt;
  return out;
}

}  // namespace app
