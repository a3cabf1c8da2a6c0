#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/score_store.hpp"

namespace server {

// Text for HTML, in an element or a quoted attribute: & < > " ' as character references.
std::string htmlEscape(std::string_view text);

// One query value for an address: letters, digits and "-._~" as they are, every other byte
// as %XX.
std::string urlEncode(std::string_view text);

// A time in milliseconds since 1970 as UTC: "2024-05-01 09:30" (minutes) or, for the data,
// "2024-05-01T09:30:12.345Z".
std::string shortTime(std::int64_t ms);
std::string isoTime(std::int64_t ms);

// The pages are whole HTML documents drawn here, with no script: they work on a phone and
// without JavaScript, and every value from a score is escaped.

// What a page has around it: where its class's pages are, the class, lines the teacher should
// read first, and who is signed in (with the token the page's forms carry against forgery).
struct PageFrame {
  std::string base;  // "/c/K7MP4QX": the class's pages are under it; "" for the server's own
  bool inClass = true;
  std::string className;
  std::vector<std::string> notices;
  std::string teacher;  // "" when the pages are open without signing in
  std::string csrf;
  // The class page's: the children's link, its QR code (an SVG) and the desktop game's address.
  std::string childrenLink;
  std::string childrenQrSvg;
  std::string desktopScoreAddress;
};

// The class: every player by name (their devices folded under the name), how many levels
// each has won, and their latest wins newest first, each against the best of its level.
// `rows` are every score, newest first.
std::string classPage(const PageFrame& frame, const std::vector<StoredScore>& rows);

// One level's leaderboard: each player's best win of it (fewest presses, then the shortest
// time), best first. `rows` are that level's scores.
std::string levelPage(const PageFrame& frame, int level, const std::vector<StoredScore>& rows);

// One player: their devices, a chart of the levels they won over time, every win against the
// best of its level, and a button to forget them. `rows` are every score, newest first.
std::string playerPage(const PageFrame& frame, const std::string& name, const std::vector<StoredScore>& rows);

// Asked before a player's scores go: how many, and a button that posts the forgetting.
std::string forgetPage(const PageFrame& frame, const std::string& name, std::size_t scores);

// The classes a teacher may read, each a link to its page.
std::string classesPage(const PageFrame& frame, const std::vector<ClassInfo>& classes);

// The teacher's sign-in form, with what went wrong the last time, if anything.
std::string signInPage(const PageFrame& frame, const std::string& next, std::string_view problem);

// A short page of one message, for a page that is not there or an address that is wrong.
std::string messagePage(const PageFrame& frame, std::string_view title, std::string_view message);

// The rows as data, newest first: a JSON array of objects, and CSV with a header line.
// A CSV cell that a spreadsheet would take for a formula (one starting with = + - @, a tab
// or a carriage return) starts with a ' instead.
std::string scoresJson(const std::vector<StoredScore>& rows);
std::string scoresCsv(const std::vector<StoredScore>& rows);

}  // namespace server
