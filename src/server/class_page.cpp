/*
 * Turns the rows and summaries a caller passes in into whole HTML pages, and scores into JSON and
 * CSV text. The page builders put a body together from small helpers that return finished HTML and
 * end in page(), which adds the navigation, the notices, the style and, on a live page, the
 * refresh line and script. Plain text is escaped where it joins the markup, while table cells,
 * form fields and links are markup already and go in as they are. Times are held as UTC
 * milliseconds and become local in localTime, by the zone in the frame.
 */
#include "server/class_page.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <span>
#include <tuple>

#include <date/tz.h>

#include "game/levels/cell_codes.hpp"
#include "game/levels/level.hpp"
#include "game/levels/level_code.hpp"
#include "game/rules/tiles.hpp"

namespace server {

namespace {

// The fewest presses anyone has won a level with, and that win's time.
struct Best {
  int steps = 0;
  double duration = 0;
};

// The shortest text that reads back as the same double, with a point whatever the locale, as SVG
// and JSON need: 12.0 gives 12 and 0.5 gives 0.5. Such text is at most 24 characters, so the
// buffer holds it and the 0 is a fallback.
std::string number(double value) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc{} ? std::string(buffer, end) : "0";
}

// Rounds to one decimal, so 12.34 reads as 12.3 s. snprintf cuts off what does not fit, so a huge
// value gives shortened text and does not run past the buffer.
std::string secondsText(double seconds) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.1f s", seconds);
  return buffer;
}

// The name is percent-encoded for the query first and escaped for the attribute after; the words
// shown are only escaped. An empty name still makes a link, with nothing after name=, shown as (no
// name).
std::string playerLink(const PageFrame& frame, const std::string& name) {
  const std::string shown = name.empty() ? "(no name)" : name;
  return "<a href=\"" + htmlEscape(frame.base) + "/player?name=" + htmlEscape(urlEncode(name)) + "\">" +
         htmlEscape(shown) + "</a>";
}

// Goes by the level's number, as posted scores do, where playedLevelLink goes by its code. One
// number can stand for levels of several packs.
std::string levelLink(const PageFrame& frame, int level) {
  const std::string n = std::to_string(level);
  return "<a href=\"" + htmlEscape(frame.base) + "/level/" + n + "\">Level " + n + "</a>";
}

// A form that posts to `action` with the session's token against forged requests.
std::string postForm(const PageFrame& frame, const std::string& action, const std::string& fields,
                     const std::string& button) {
  // The action, the token and the button are escaped here, but fields goes in as it is: it must be
  // finished HTML, such as hidden() returns, or empty.
  return "<form method=\"post\" action=\"" + htmlEscape(action) + "\"><input type=\"hidden\" name=\"csrf\" value=\"" +
         htmlEscape(frame.csrf) + "\">" + fields + "<button type=\"submit\">" + htmlEscape(button) + "</button></form>";
}

std::string hidden(const std::string& name, const std::string& value) {
  return "<input type=\"hidden\" name=\"" + htmlEscape(name) + "\" value=\"" + htmlEscape(value) + "\">";
}

// A value beside the best of its level: "12 (best 9)", or "9 ★" when it is the best.
std::string againstBest(const std::string& value, const std::string& best, bool isBest) {
  if (isBest) return "<b>" + value + "</b> <span class=\"best\" title=\"best of the class\">&#9733;</span>";
  return value + " <span class=\"note\">(best " + best + ")</span>";
}

// A table's column: its heading, and whether it holds a number (set right, as figures are).
struct Column {
  std::string_view heading;
  bool number = false;
};

// The pages' two kinds of table, each named by its class: a player's wins, and a level's
// leaderboard.
struct TableKind {
  // Used twice, as the table's class in table() and as the selector in cardHeadings. A new kind
  // also needs its cardHeadings call in style(), or its cards on a phone have no headings.
  std::string_view name;
  // A view, not a copy: the columns must outlive the kind, as the constexpr arrays below do.
  std::span<const Column> columns;
};

// The order here is the order in which the pages push the cells of a row, for table() and
// cardHeadings match them by place alone. Moving or adding a heading means changing the rows built
// for that table too.
constexpr Column kWinColumns[] = {{"Level"},        {"Presses", true},       {"Time", true},
                                  {"Retries", true}, {"Obstacles hit", true}, {"When"}};
constexpr Column kBoardColumns[] = {{"#", true},   {"Player"},        {"Presses", true},       {"Time", true},
                                    {"Retries", true}, {"Obstacles hit", true}, {"When"}};
constexpr Column kChildColumns[] = {{"Child"},    {"Won"},           {"Attempts", true}, {"Failures"},
                                    {"Hints", true}, {"Time", true}, {"Last seen"}};
constexpr Column kLatestColumns[] = {{"Child"}, {"Level"}, {"Presses", true}, {"Time", true}, {"When"}};
constexpr Column kHelpColumns[] = {{"Child"}, {"Level"}, {"Since a win"}, {"Mostly"}, {"Last seen"}};
constexpr Column kEventColumns[] = {{"When"}, {"What happened"}};
constexpr TableKind kChildren{"children", kChildColumns};
constexpr TableKind kLatest{"latest", kLatestColumns};
// The class is stuck, not help, as style() has a .help rule that would draw the help section's red
// border round the table as well.
constexpr TableKind kHelp{"stuck", kHelpColumns};
constexpr TableKind kEvents{"events", kEventColumns};
constexpr TableKind kWins{"wins", kWinColumns};
constexpr TableKind kBoard{"board", kBoardColumns};

// A table of rows, each a cell of HTML (escaped already) for every column of its kind.
std::string table(const TableKind& kind, const std::vector<std::vector<std::string>>& rows) {
  const auto opening = [](std::string_view tag, const Column& column) {
    return "<" + std::string(tag) + (column.number ? " class=\"n\">" : ">");
  };
  std::string html = "<div class=\"scroll\"><table class=\"" + std::string(kind.name) + "\"><thead><tr>";
  for (const Column& column : kind.columns) html += opening("th", column) + std::string(column.heading) + "</th>";
  html += "</tr></thead><tbody>";
  for (const std::vector<std::string>& cells : rows) {
    html += "<tr>";
    // A row may have fewer cells than its kind has columns but not more, as a cell past the last
    // column would index beyond the span.
    for (std::size_t i = 0; i < cells.size(); ++i) html += opening("td", kind.columns[i]) + cells[i] + "</td>";
    html += "</tr>";
  }
  return html + "</tbody></table></div>";
}

// On a phone held upright a table's row is a card, a line for each cell with its column's
// heading before it. The headings come to the cells through the style, by their place in
// the row, so that a cell holds its value and nothing else.
std::string cardHeadings(const TableKind& kind) {
  std::string css;
  // nth-child counts from 1, so the column at index 0 becomes td:nth-child(1). Headings go between
  // the CSS quotes as they are, so a heading must hold no quote or backslash.
  for (std::size_t i = 0; i < kind.columns.size(); ++i)
    css += "table." + std::string(kind.name) + " td:nth-child(" + std::to_string(i + 1) + ")::before{content:\"" +
           std::string(kind.columns[i].heading) + "\"}";
  return css;
}

const std::string& style() {
  // Built at the first call, which C++ lets one thread do while others wait, and then returned by
  // reference, so the rules are not joined again for each page.
  static const std::string css =
      "body{font-family:system-ui,sans-serif;margin:0 auto;max-width:60rem;padding:0.75rem;line-height:1.4}"
      // A name of 32 letters with no space in it still breaks to fit the width.
      "h1,h2{overflow-wrap:anywhere}"
      "table{border-collapse:collapse;width:100%;margin:0.5rem 0 1rem}"
      "th,td{text-align:left;padding:0.25rem 0.5rem;border-bottom:1px solid #ddd}"
      "td.n,th.n{text-align:right}.note{color:#666;font-size:0.85em}.best{color:#b8860b}"
      ".scroll{overflow-x:auto}details{margin:0.25rem 0}code{word-break:break-all}"
      "svg{width:100%;height:auto;max-width:40rem}nav a,nav .who{margin-right:1rem}nav form{display:inline}"
      ".notice{background:#fff3cd;border:1px solid #e0c36a;border-radius:0.5rem;padding:0.5rem}"
      ".qr svg{width:12rem;max-width:100%}td{white-space:nowrap}"
      ".help{border:2px solid #b3261e;border-radius:0.5rem;padding:0 0.75rem;margin:0.5rem 0 1rem}"
      "table.grid td,table.grid th{text-align:center;border:1px solid #ddd;vertical-align:top}"
      "table.grid td:first-child,table.grid th:first-child{text-align:left}"
      "table.grid{width:auto}table.grid td a{display:block;text-decoration:none;color:inherit;min-width:5rem}"
      "table.grid .lvl{display:none}table.children td{white-space:normal}"
      ".won{background:#e3f1e3}.hinted{background:#fff3cd}.trying{background:#fbe4e2}"
      ".sr{position:absolute;width:1px;height:1px;overflow:hidden;clip:rect(0 0 0 0);white-space:nowrap}"
      "svg.board{max-width:24rem}.live{color:#555}"
      // A phone held upright (up to 480 px): each row a card, as cardHeadings says. Each cell
      // shows its heading itself, and a screen reader reads it out with the value.
      "@media (max-width:30rem){"
      "table,tbody,tr,td{display:block}thead{display:none}"
      "tr{border:1px solid #ddd;border-radius:0.5rem;margin:0 0 0.5rem;padding:0.25rem 0.5rem}"
      "td,td.n{position:relative;border:0;padding:0.1rem 0 0.1rem 7.5rem;text-align:left;white-space:normal;"
      "overflow-wrap:anywhere}"
      // The heading in smaller letters on a line as tall as its value's (0.85 x 1.65 = 1.4).
      "td::before{position:absolute;left:0;width:7rem;color:#666;font-size:0.85em;line-height:1.65}" +
      cardHeadings(kWins) + cardHeadings(kBoard) + cardHeadings(kChildren) + cardHeadings(kLatest) +
      cardHeadings(kHelp) + cardHeadings(kEvents) +
      // The grid: a card for each child, each level a line named by its own label.
      "table.grid th.lvl{display:none}table.grid td .lvl{display:inline;font-weight:600;margin-right:0.5rem}"
      "table.grid td{padding-left:0}table.grid td::before{content:none}table.grid td.none{display:none}"
      "table.grid th{display:block;border:0;text-align:left;white-space:normal;overflow-wrap:anywhere}" +
      // The chart's words and dots, drawn for a desktop's width, would be too small to read.
      "svg.chart text{font-size:20px}svg.chart circle{r:6px}"
      "}";
  return css;
}

// The title and the notices are escaped here, so they must come as plain text, or they would be
// escaped twice. The body is not, so callers escape what they put in it.
std::string page(const PageFrame& frame, std::string_view title, const std::string& body) {
  std::string nav = "<nav>";
  // Two separate tests: teacher decides the list of classes and signing out, inClass the links
  // under base. A page can have either, both or neither.
  if (!frame.teacher.empty()) nav += "<a href=\"/classes\">Classes</a>";
  if (frame.inClass)
    nav += "<a href=\"" + htmlEscape(frame.base) + "/class\">The class</a><a href=\"" + htmlEscape(frame.base) +
           "/scores.csv\">All scores (CSV)</a>";
  if (!frame.teacher.empty())
    nav += "<span class=\"who\">" + htmlEscape(frame.teacher) + "</span>" + postForm(frame, "/sign-out", "", "Sign out");
  nav += "</nav>";
  std::string notices;
  for (const std::string& line : frame.notices) notices += "<p class=\"notice\">" + htmlEscape(line) + "</p>";
  std::string main = "<main>", live, script;
  // With an empty live the page gets a plain main, no time line and no script. Otherwise live and
  // the zone go into data attributes of main, where a script can read them.
  if (!frame.live.empty()) {
    main = "<main data-live=\"" + htmlEscape(frame.live) + "\" data-zone=\"" + htmlEscape(frame.timeZone) + "\">";
    // The Refresh link goes to frame.self and works without the script. The zone is named beside
    // the times, as UTC when none is set, since localTime then gives UTC.
    live = "<p class=\"live note\"><span id=\"live-status\" role=\"status\">Shown at " +
           localTime(frame, frame.shownAtMs) + ".</span> <a href=\"" + htmlEscape(frame.self) +
           "\">Refresh</a> · times in " + htmlEscape(frame.timeZone.empty() ? "UTC" : frame.timeZone) + "</p>";
    // defer makes the script run once the page is parsed, so main and live-status exist by then
    // although the tag stands in the head.
    script = "<script src=\"/live.js\" defer></script>";
  }
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" +
         htmlEscape(title) + " - X Marks</title><style>" + style() + "</style>" + script + "</head><body>" + nav +
         main + live + notices + body + "</main></body></html>\n";
}

std::string devicesOf(const std::vector<const StoredScore*>& rows) {
  std::set<std::string> devices;
  // The set drops repeats and sorts, so ten wins from one device give one line and a summary of 1
  // device.
  for (const StoredScore* row : rows) devices.insert(row->score.udid);
  std::string html = "<details><summary>" + std::to_string(devices.size()) +
                     (devices.size() == 1 ? " device" : " devices") + "</summary><ul>";
  for (const std::string& udid : devices) html += "<li><code>" + htmlEscape(udid) + "</code></li>";
  return html + "</ul></details>";
}

std::size_t levelsWon(const std::vector<const StoredScore*>& rows) {
  // Counts distinct level numbers: wins on levels 1, 2 and 2 give 2. Levels of different packs
  // that share a number count once.
  std::set<int> levels;
  for (const StoredScore* row : rows) levels.insert(row->score.level);
  return levels.size();
}

// The levels a player won over time, drawn here: a dot for each win at its time and level,
// joined in the order they came.
std::string chart(std::vector<const StoredScore*> rows) {
  // The vector is this function's own copy, so the caller's newest-first order stays as it was.
  std::reverse(rows.begin(), rows.end());  // oldest first
  constexpr double kWidth = 600, kHeight = 240, kLeft = 44, kRight = 12, kTop = 12, kBottom = 32;
  // front and back need at least one row, which playerPage checks before it draws. After the
  // reversal they are the two ends of the time axis.
  const std::int64_t first = rows.front()->receivedAtMs, last = rows.back()->receivedAtMs;
  // Starts at 1 so that y has no division by zero, even if level 0 is the only one won.
  int highest = 1;
  for (const StoredScore* row : rows) highest = std::max(highest, row->score.level);
  // Times spread from 44 to 588. When the first and last are equal, as with a single win, there is
  // no span to divide by, and the dots sit in the middle: 44 + 544 / 2 = 316.
  const auto x = [&](std::int64_t ms) {
    return last == first ? kLeft + (kWidth - kLeft - kRight) / 2
                         : kLeft + double(ms - first) / double(last - first) * (kWidth - kLeft - kRight);
  };
  // SVG counts downwards, so a higher level gets a smaller y: the highest gives 240 - 32 - 196 =
  // 12 and level 0 gives 208.
  const auto y = [&](int level) { return kHeight - kBottom - double(level) / highest * (kHeight - kTop - kBottom); };
  std::string svg = "<svg class=\"chart\" viewBox=\"0 0 600 240\" role=\"img\" aria-label=\"Levels won over time\">";
  // The axes repeat the margins as literals: 44 is kLeft, 588 is kWidth - kRight, 12 is kTop and
  // 208 is kHeight - kBottom. Changing a constant means changing these, the labels and the viewBox
  // too.
  svg += "<line x1=\"44\" y1=\"208\" x2=\"588\" y2=\"208\" stroke=\"#888\"/>"
         "<line x1=\"44\" y1=\"12\" x2=\"44\" y2=\"208\" stroke=\"#888\"/>";
  svg += "<text x=\"38\" y=\"" + number(y(highest) + 4) + "\" text-anchor=\"end\" font-size=\"12\">" +
         std::to_string(highest) + "</text><text x=\"38\" y=\"212\" text-anchor=\"end\" font-size=\"12\">0</text>";
  svg += "<text x=\"44\" y=\"228\" font-size=\"12\">" + shortTime(first) +
         "</text><text x=\"588\" y=\"228\" text-anchor=\"end\" font-size=\"12\">" + shortTime(last) + "</text>";
  svg += "<text x=\"14\" y=\"110\" font-size=\"12\" transform=\"rotate(-90 14 110)\" text-anchor=\"middle\">level</text>";
  std::string points;
  for (const StoredScore* row : rows) points += number(x(row->receivedAtMs)) + "," + number(y(row->score.level)) + " ";
  svg += "<polyline fill=\"none\" stroke=\"#4a7ab5\" stroke-width=\"2\" points=\"" + points + "\"/>";
  // Drawn after the line so that the dots lie on top of it. The title inside a circle is what a
  // browser shows as its tooltip.
  for (const StoredScore* row : rows) {
    svg += "<circle cx=\"" + number(x(row->receivedAtMs)) + "\" cy=\"" + number(y(row->score.level)) +
           "\" r=\"4\" fill=\"#4a7ab5\"><title>Level " + std::to_string(row->score.level) + ", " +
           shortTime(row->receivedAtMs) + "</title></circle>";
  }
  return svg + "</svg>";
}

// Adds text with its quotes to the end of out. Bytes from 0x80 up are copied as they are, so UTF-8
// passes through, but for the two line ends handled below.
void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, as a plain char may be negative: a UTF-8 byte would then count as below 0x20 and
    // give a negative index into kHex.
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Controls, and what would close a script element or an HTML comment if the data were
        // ever put in a page, as \u escapes; so are U+2028 and U+2029, line ends to JavaScript.
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&' || c == '\'') {
          // One byte becomes two hex digits: the less-than sign is 0x3C, so 3 and c follow the two
          // zeros.
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
          // U+2028 and U+2029 are the bytes E2 80 A8 and E2 80 A9 in UTF-8. The length test before
          // the look ahead keeps it inside text, and i += 2 steps over the two bytes already dealt
          // with.
          out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
}

// Writes one field in quotes with the quotes inside it doubled, so that a comma or a line end in a
// name stays within the field.
void appendCsvText(std::string& out, std::string_view text) {
  out += '"';
  // A spreadsheet can take a field that starts with one of these as a formula, even a quoted one;
  // the apostrophe in front makes it text, so =1+1 is written as '=1+1 between the quotes. The
  // empty test comes first because front() needs a character.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) out += '\'';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

// The result fits element content and attributes in either kind of quote. One pass over the input
// means the & of an entity just written is not escaped again; a second call would do that and show
// the entity as text.
std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Works byte by byte: letters, digits and - . _ ~ stay, and the rest become % and two hex digits.
// A space gives %20, not +, and é, which is C3 A9 in UTF-8, gives %C3%A9, so the result fits a
// path segment as well as a query value.
std::string urlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {

// Gives UTC. strftime knows no milliseconds, so withMs adds them and the closing Z. An instant
// whose year gmtime_r cannot hold gives a question mark.
std::string timeText(std::int64_t ms, const char* format, bool withMs) {
  // Rounds down, also before 1970, where plain division would go towards zero: -1 ms gives (-1 -
  // 999) / 1000 = -1 second. With the fraction of 999 worked out below, the text ends in
  // 23:59:59.999.
  const std::time_t seconds = std::time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm utc{};
  if (!gmtime_r(&seconds, &utc)) return "?";
  char buffer[64];
  std::size_t n = std::strftime(buffer, sizeof buffer, format, &utc);
  std::string text(buffer, n);
  if (withMs) {
    char fraction[8];
    // The remainder keeps the sign of ms, so 1000 is added and the remainder taken again to bring
    // it into 0 to 999: -1 gives 999.
    std::snprintf(fraction, sizeof fraction, ".%03dZ", int(((ms % 1000) + 1000) % 1000));
    text += fraction;
  }
  return text;
}

}  // namespace

// Seconds are cut, not rounded: 12:34:59 shows as 12:34.
std::string shortTime(std::int64_t ms) { return timeText(ms, "%Y-%m-%d %H:%M", false); }
std::string isoTime(std::int64_t ms) { return timeText(ms, "%Y-%m-%dT%H:%M:%S", true); }

namespace {

// Already escaped for an attribute, so callers put it in as it is.
std::string levelHref(const PageFrame& frame, const std::string& code) {
  return htmlEscape(frame.base) + "/levels/" + htmlEscape(urlEncode(code));
}

// Goes to the level by its code, so levels that share a number in different packs get different
// links.
std::string playedLevelLink(const PageFrame& frame, const LevelName& level) {
  return "<a href=\"" + levelHref(frame, level.code) + "\">" + htmlEscape(levelTitle(level)) + "</a>";
}

// The & between the two parameters is written as its entity, since the result goes straight into
// an attribute. Passing it through htmlEscape again would break the link.
std::string attemptsHref(const PageFrame& frame, const std::string& name, const std::string& code) {
  return htmlEscape(frame.base) + "/attempts?name=" + htmlEscape(urlEncode(name)) + "&amp;level=" +
         htmlEscape(urlEncode(code));
}

// Whole units, cut down: 59,999 ms gives 59 s, 60,000 gives 1 min and 119,999 still gives 1 min.
std::string minutesText(std::int64_t ms) {
  const std::int64_t minutes = ms / 60'000;
  if (minutes < 1) return std::to_string(ms / 1000) + " s";
  return std::to_string(minutes) + " min";
}

std::string plural(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// The reasons an attempt ended, as the teacher reads them: "hit the zombie ×4, hit a bomb ×1".
std::string reasonsText(const Reasons& reasons, std::size_t most = 3) {
  std::string text;
  // Takes the first reasons in the order given and drops the rest without saying so, so the order
  // of the list decides which the teacher sees.
  for (std::size_t i = 0; i < reasons.size() && i < most; ++i) {
    if (i) text += ", ";
    text += reasonLine(reasons[i].first, reasons[i].second);
  }
  return text;
}

// A won level as the grid and the tables say it: presses against the fewest, and whether the
// hints made it.
std::string wonText(const LevelProgress& p) {
  if (p.wins == 0) return "not yet";
  std::string text = std::to_string(p.bestPresses) + " presses";
  // A fewest of 0 or less is left out, and the text then gives the child's own presses alone.
  if (p.fewest > 0) text += " (fewest " + std::to_string(p.fewest) + ")";
  if (p.everyWinByHints) text += ", by hints";
  return text;
}

// One cell of the grid: a link to the child's attempts, its words short on the screen and
// whole for a screen reader.
std::string gridCell(const PageFrame& frame, const LevelProgress& p) {
  // The first that holds is taken: a win, marked hinted when hints made every one, then an
  // attempt, then merely opened. The names are classes that style() colours, except opened, which
  // has no colour.
  const std::string kind = p.wins > 0 ? (p.everyWinByHints ? "hinted" : "won") : p.attempts > 0 ? "trying" : "opened";
  std::string shown;
  if (p.wins == 0 && p.attempts == 0) {
    shown = "opened";
  } else if (p.wins > 0) {
    // shown is markup, its signs written as entities, so it is joined unescaped below, while small
    // and said are plain text and are escaped there. A win in 12 presses with a fewest of 9 shows
    // as 12/9.
    shown = (p.everyWinByHints ? "&#9888; " : "&#10003; ") + std::to_string(p.bestPresses) + "/" +
            std::to_string(p.fewest);
    if (p.everyWinByHints) shown += " hints";
  } else {
    shown = "&#10007; " + std::to_string(p.failures);
  }
  std::string small = plural(p.attempts, "try", "tries");
  if (p.hints) small += " · " + plural(p.hints, "hint", "hints");
  small += " · " + minutesText(p.playedMs);
  // The full wording goes into the sr span, which style() hides from sight. The short form is
  // marked aria-hidden, so a screen reader does not read out both.
  std::string said = levelTitle(p.level) + ": " + (p.wins ? "won in " + wonText(p) : "not won yet") + ", " +
                     plural(p.attempts, "attempt", "attempts") + ", " + plural(p.failures, "failure", "failures");
  if (!p.reasons.empty()) said += " (" + reasonsText(p.reasons) + ")";
  said += ", " + plural(p.hints, "hint", "hints") + ", " + minutesText(p.playedMs) + " played, last seen " +
          localTime(frame, p.lastSeenMs);
  // The lvl label is hidden on a wide screen and shown on a phone, where the row of column
  // headings is gone and the cell must name its own level.
  return "<td class=\"" + kind + "\"><a href=\"" + attemptsHref(frame, p.name, p.level.code) + "\"><span class=\"lvl\">" +
         htmlEscape(levelTitle(p.level)) + "</span><span aria-hidden=\"true\">" + shown + "<br><span class=\"note\">" +
         htmlEscape(small) + "</span></span><span class=\"sr\">" + htmlEscape(said) + "</span></a></td>";
}

std::string eventText(const PlayEvent& e) {
  switch (e.kind) {
    case PlayEvent::Kind::Opened: return "opened the level";
    case PlayEvent::Kind::Ended:
      // An ending at the chest has words of its own. For the others reasonLine is asked for a
      // count of 1 and cut at its last space, which drops the count. The cell becomes a place on a
      // board 8 wide: cell 19 is row 19 / 8 + 1 = 3, column 19 % 8 + 1 = 4.
      return e.reason == PlayEvent::Reason::Chest
                 ? "reached the chest before the equation was solved"
                 : reasonLine(e.tile, 1).substr(0, reasonLine(e.tile, 1).rfind(' ')) + " (row " +
                       std::to_string(e.cell / 8 + 1) + ", column " + std::to_string(e.cell % 8 + 1) + ")";
    case PlayEvent::Kind::Retry: return "pressed Retry";
    case PlayEvent::Kind::Back: return "stepped back";
    case PlayEvent::Kind::Hint:
      // followed has three states: unset, true and false. The test for unset must come first, as
      // *e.followed needs a value.
      return !e.followed ? "asked for a hint" : *e.followed ? "asked for a hint and followed it"
                                                            : "asked for a hint and pressed another button";
    case PlayEvent::Kind::Won:
      return "won in " + std::to_string(e.presses) + " presses (fewest " + std::to_string(e.fewest) + "), " +
             secondsText(e.seconds);
  }
  // Reached only with a kind outside the switch, since each case above returns.
  return "";
}

// What each tile looks like on a level's board: its fill, and a letter for a tile that
// ends an attempt or matters to the route.
struct TileLook {
  const char* fill;
  const char* letter;
  const char* name;
};

// The two zombies share a fill and a letter and differ by the name, which the cell's title gives.
// A code not listed is drawn as a wall.
TileLook lookOf(int code) {
  switch (code) {
    case kEmpty: return {"#f4f1e8", "", "floor"};
    case kBomb: return {"#f3c4bf", "B", "bomb"};
    case kBlackhole: return {"#2b2b2b", "O", "black hole"};
    case kKey: return {"#fbe7a1", "K", "key"};
    case kDoor: return {"#c9a27a", "D", "door"};
    case kVariableBlockATrigger: return {"#cfe0f5", "a", "switch A"};
    case kVariableBlockA: return {"#7fa7d9", "A", "switching block A"};
    case kVariableBlockBTrigger: return {"#d9cff5", "c", "switch B"};
    case kVariableBlockB: return {"#a38fd9", "C", "switching block B"};
    case kCampfire: return {"#f7c08a", "F", "campfire"};
    case kZombieVertical: return {"#bfe3b4", "Z", "zombie (up and down)"};
    case kZombieHorizonal: return {"#bfe3b4", "Z", "zombie (side to side)"};
    case kTrap: return {"#e6d3ef", "T", "trap"};
    default: return {"#8b6b4a", "", "wall"};
  }
}

}  // namespace

// An empty zone means UTC. An unknown one makes locate_zone throw, and the catch falls back to UTC
// too, so a wrong setting does not cost the page. The offset is that of the instant itself, so two
// times in one table can differ by summer time.
std::string localTime(const PageFrame& frame, std::int64_t ms) {
  if (frame.timeZone.empty()) return shortTime(ms);
  try {
    const date::time_zone* zone = date::locate_zone(frame.timeZone);
    const auto at = date::make_zoned(zone, date::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms)));
    return date::format("%Y-%m-%d %H:%M", date::floor<std::chrono::minutes>(at.get_local_time()));
  } catch (const std::exception&) {
    return shortTime(ms);
  }
}

// The empty name, which localTime takes as UTC, is refused here, and a name over 64 characters is
// refused before the database is searched. locate_zone reports an unknown name by throwing, hence
// the catch.
bool knownTimeZone(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  try {
    return date::locate_zone(name) != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

// Empty when the machine's zone cannot be found, which localTime then reads as UTC.
std::string machineTimeZone() {
  try {
    return std::string(date::current_zone()->name());
  } catch (const std::exception&) {
    return "";
  }
}

// Plain text, such as Level 3, or Level 3 of Week 3 when the level belongs to a pack. The pack's
// title is not escaped here, so callers escape the result before it joins a page.
std::string levelTitle(const LevelName& level) {
  std::string title = "Level " + std::to_string(level.number);
  if (!level.pack.empty()) title += " of " + level.pack;
  return title;
}

// Draws the level behind a code as 8 by 8 cells, with a circle wherever attempts ended. A code
// that does not read gives nothing, and the caller decides what to show without a board.
std::optional<std::string> boardSvg(const std::string& levelCode, const std::vector<EndingCell>& endings) {
  game::Level level;
  try {
    level = game::levelOf(game::recordOfCode(levelCode));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // most starts at 1 so that the divisions by it below hold when there are no endings.
  int most = 1, atChest = 0;
  std::map<int, int> ended;
  for (const EndingCell& e : endings) {
    // A negative cell is no place on the board, so its count is set aside for the chest's cell.
    if (e.cell < 0) {
      atChest += e.count;
      continue;
    }
    // Adds to the cell's count, as the list may name one cell several times.
    ended[e.cell] += e.count;
  }
  // This makes an entry for the chest even when it adds 0; the test of times below then draws no
  // circle for it.
  ended[level.end] += atChest;
  for (const auto& [cell, count] : ended) most = std::max(most, count);
  constexpr int kCell = 50;
  std::string svg = "<svg class=\"board\" viewBox=\"0 0 400 400\" role=\"img\" aria-labelledby=\"board-title\">"
                    "<title id=\"board-title\">The level's board, with where attempts ended</title>";
  for (int cell = 0; cell < 64; ++cell) {
    const int x = cell % 8 * kCell, y = cell / 8 * kCell;
    TileLook look = lookOf(level.map[std::size_t(cell)]);
    // The chest is tested second, so it would win if both were the same cell; the letters below
    // keep the same order.
    if (cell == level.start) look.fill = "#cde8f6";
    if (cell == level.end) look.fill = "#f5d76e";
    std::string name = look.name;
    std::string letter = look.letter;
    // The comma puts both changes under the one if, so the name and the letter change together or
    // not at all.
    if (cell == level.start) name += ", the start", letter = "S";
    if (cell == level.end) name += ", the chest", letter = "X";
    const auto count = ended.find(cell);
    const int times = count == ended.end() ? 0 : count->second;
    // Each cell is a group with a title of its own, which serves as the tooltip for whatever is
    // drawn in it.
    svg += "<g><title>Row " + std::to_string(cell / 8 + 1) + ", column " + std::to_string(cell % 8 + 1) + ": " + name +
           (times ? ", " + plural(times, "attempt ended here", "attempts ended here") : "") + "</title>";
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"50\" height=\"50\" fill=\"" +
           look.fill + "\" stroke=\"#fff\"/>";
    if (!letter.empty())
      svg += "<text x=\"" + std::to_string(x + 8) + "\" y=\"" + std::to_string(y + 18) +
             "\" font-size=\"14\" fill=\"" + (level.map[std::size_t(cell)] == kBlackhole ? "#fff" : "#333") + "\">" +
             letter + "</text>";
    if (times) {
      // Scaled to the cell with the most endings: with times 1 and most 4 the opacity is 0.25 +
      // 0.15 = 0.4 and the radius 8 + 2.5 = 10.5. At the most they are 0.85 and 18, and a circle
      // of 18 round 28, 29 still fits the cell of 50.
      const double strength = 0.25 + 0.6 * double(times) / most;
      svg += "<circle cx=\"" + std::to_string(x + 28) + "\" cy=\"" + std::to_string(y + 29) + "\" r=\"" +
             number(8 + 10.0 * times / most) + "\" fill=\"#d7301f\" fill-opacity=\"" + number(strength) +
             "\"/><text x=\"" + std::to_string(x + 28) + "\" y=\"" + std::to_string(y + 34) +
             "\" font-size=\"15\" font-weight=\"bold\" text-anchor=\"middle\" fill=\"#fff\">" + std::to_string(times) +
             "</text>";
    }
    svg += "</g>";
  }
  return svg + "</svg>";
}

namespace {

// The class's pack: each level by its number and code, a link that opens it alone in the game
// (at the service's root, so that a teacher trying it posts nothing into the class), and, said
// plainly, each level the game leaves out and why; with the button that takes the pack back.
std::string packSection(const PageFrame& frame, const ClassPack& pack, const std::vector<LeftOutLevel>& leftOut) {
  std::string body = "<section aria-labelledby=\"pack\"><h2 id=\"pack\">The class's levels: " +
                     htmlEscape(pack.title) + "</h2><p>The children's link plays these " +
                     plural(int(pack.levels.size()), "level", "levels") + " in place of the game's own.</p><ol>";
  for (std::size_t i = 0; i < pack.levels.size(); ++i) {
    const int number = int(i + 1);
    const std::string& code = pack.levels[i];
    // leftOut counts levels from 1, as number does, while i counts from 0. A level without an
    // entry gets the Play link, one with an entry gets the reason instead.
    const auto out = std::find_if(leftOut.begin(), leftOut.end(), [&](const LeftOutLevel& l) { return l.number == number; });
    body += "<li>Level " + std::to_string(number) + ": <code>" + htmlEscape(code) + "</code>";
    if (out == leftOut.end())
      body += " <a href=\"/?levels=" + htmlEscape(urlEncode(code)) + "\">Play level " + std::to_string(number) + "</a>";
    else
      body += " <strong>Level " + std::to_string(number) + " is left out: " + htmlEscape(out->why) +
              ".</strong>";
    body += "</li>";
  }
  body += "</ol>";
  if (!leftOut.empty())
    body += "<p class=\"note\">The game plays the other levels; a level left out is skipped.</p>";
  return body + postForm(frame, frame.base + "/pack", "", "Play the game's own levels again") + "</section>";
}

}  // namespace

// Puts the most urgent first: who needs help, then the children's link, the pack, the grid and the
// latest wins. An empty list becomes a sentence in place of its table.
std::string classPage(const PageFrame& frame, const ClassView& view) {
  const std::string title = frame.className.empty() ? "The class" : frame.className;
  std::string body = "<h1>" + htmlEscape(title) + "</h1>";

  body += "<section class=\"help\" aria-labelledby=\"help\"><h2 id=\"help\">Who needs help now</h2>";
  if (view.needsHelp.empty()) {
    body += "<p>Nobody is stuck just now.</p>";
  } else {
    std::vector<std::vector<std::string>> rows;
    for (const LevelProgress& p : view.needsHelp) {
      // Counts failures and time since the last win, not in total, so that what a child did before
      // winning does not weigh here.
      std::string since = plural(p.failuresSinceWin, "failed attempt", "failed attempts") + ", " +
                          minutesText(p.playedSinceWinMs);
      rows.push_back({playerLink(frame, p.name), playedLevelLink(frame, p.level),
                      "<a href=\"" + attemptsHref(frame, p.name, p.level.code) + "\">" + htmlEscape(since) + "</a>",
                      htmlEscape(p.reasonsSinceWin.empty() ? "no failure yet" : reasonsText(p.reasonsSinceWin, 1)),
                      htmlEscape(localTime(frame, p.lastSeenMs))});
    }
    body += table(kHelp, rows);
  }
  body += "<p class=\"note\">A child is here after " + plural(view.rule.failures, "failed attempt", "failed attempts") +
          " on a level, or " + minutesText(view.rule.playedMs) + " on it, without a win since.</p></section>";

  // Folded once view.levels has something in it, and open before that, when handing out the link
  // comes first. childrenQrSvg goes in as it is, so the frame must hold finished SVG.
  if (!frame.childrenLink.empty())
    body += "<details class=\"link\" id=\"children-link\"" + std::string(view.levels.empty() ? " open" : "") +
            "><summary>The children's link</summary><p><a href=\"" + htmlEscape(frame.childrenLink) + "\">" +
            htmlEscape(frame.childrenLink) + "</a></p><div class=\"qr\" role=\"img\" aria-label=\"QR code of " +
            htmlEscape(frame.childrenLink) + "\">" + frame.childrenQrSvg +
            "</div><p class=\"note\">Score address for the desktop game: <code>" +
            htmlEscape(frame.desktopScoreAddress) + "</code></p></details>";

  if (view.pack) body += packSection(frame, *view.pack, view.packLeftOut);

  body += "<section aria-labelledby=\"grid\"><h2 id=\"grid\">Each child on each level</h2>";
  if (view.players.empty()) {
    body += "<p>Nobody has played yet.</p>";
  } else {
    // A column for each level as the children saw it, by its number and its pack: the game's
    // generated levels (drawn afresh on every device) are each child's own under one number.
    struct Column {
      // The first level met under this number and pack; a later match adds just its code.
      LevelName level;
      // With one code the column's heading links straight to that level. With several it links to
      // the page of the number, as no single level stands for the column.
      std::vector<std::string> codes;
    };
    std::vector<Column> columns;
    for (const ClassLevel& level : view.levels) {
      // Two children's generated level 3, with different codes and no pack, share one column with
      // two codes; level 3 of a pack gets a column of its own.
      auto same = std::find_if(columns.begin(), columns.end(), [&](const Column& c) {
        return c.level.number == level.level.number && c.level.pack == level.level.pack;
      });
      // insert may move the whole vector, so its result replaces the old iterator, and same is
      // good to use either way.
      if (same == columns.end()) same = columns.insert(columns.end(), Column{level.level, {}});
      same->codes.push_back(level.level.code);
    }
    // The game's own levels first, by number; then each pack's, by title and number.
    std::stable_sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) {
      // false sorts before true, so levels without a pack come first. Both sides must build their
      // tuple alike, or the sort has no consistent order.
      return std::tuple(!a.level.pack.empty(), a.level.pack, a.level.number) <
             std::tuple(!b.level.pack.empty(), b.level.pack, b.level.number);
    });
    // A child's cell: their best on any level of the column (a win, the fewest presses; else
    // the one played last).
    std::map<std::tuple<std::string, int, std::string>, const LevelProgress*> cells;
    // The map holds pointers into view.progress, which outlives it, so no progress is copied.
    for (const LevelProgress& p : view.progress) {
      // operator[] puts a null in for a new key, and cell refers to the slot itself, so the
      // assignment below changes the map.
      const LevelProgress*& cell = cells[{p.name, p.level.number, p.level.pack}];
      const auto rank = [](const LevelProgress* q) {
        // Tuples compare from the left: a win beats none, then -9 beats -12, so fewer presses rank
        // higher, then the later seen. Without a win the middle part is 0 on both sides and
        // lastSeenMs decides. On a tie the first one met stays.
        return std::tuple(q->wins > 0, q->wins > 0 ? -q->bestPresses : 0, q->lastSeenMs);
      };
      if (!cell || rank(&p) > rank(cell)) cell = &p;
    }
    body += "<p class=\"note\">&#10003; won (presses/fewest), &#9888; won mostly by following hints, &#10007; failed "
            "attempts so far. A cell opens the child's attempts.</p><div class=\"scroll\"><table class=\"grid\">"
            "<thead><tr><th scope=\"col\">Child</th>";
    for (const Column& column : columns)
      body += "<th scope=\"col\" class=\"lvlh\"><a href=\"" +
              (column.codes.size() == 1 ? levelHref(frame, column.codes.front())
                                        : htmlEscape(frame.base) + "/level/" + std::to_string(column.level.number)) +
              "\">" + std::to_string(column.level.number) + "</a>" +
              (column.level.pack.empty() ? "" : "<br><span class=\"note\">" + htmlEscape(column.level.pack) + "</span>") +
              "</th>";
    body += "</tr></thead><tbody>";
    for (const ClassPlayer& player : view.players) {
      body += "<tr><th scope=\"row\">" + playerLink(frame, player.name) + "<br><span class=\"note\">" +
              plural(player.levelsWon, "level won", "levels won") + ", seen " +
              htmlEscape(localTime(frame, player.lastSeenMs)) + "</span></th>";
      for (const Column& column : columns) {
        // find and not operator[], which would add a null for a level the child has not played,
        // and gridCell needs a real progress.
        const auto found = cells.find({player.name, column.level.number, column.level.pack});
        body += found == cells.end() ? "<td class=\"none\"><span class=\"sr\">" + htmlEscape(levelTitle(column.level)) +
                                           ": not played</span></td>"
                                     : gridCell(frame, *found->second);
      }
      body += "</tr>";
    }
    body += "</tbody></table></div>";
    // With both names empty there is no other page to go to, and the line is left out. after
    // carries the name from which the next page goes on.
    if (!view.firstName.empty() || !view.nextAfter.empty()) {
      body += "<p>Children " + std::to_string(view.playerCount) + " in all. ";
      if (!view.firstName.empty()) body += "<a href=\"" + htmlEscape(frame.base) + "/class\">From the first</a> ";
      if (!view.nextAfter.empty())
        body += "<a href=\"" + htmlEscape(frame.base) + "/class?after=" + htmlEscape(urlEncode(view.nextAfter)) +
                "\">Next children</a>";
      body += "</p>";
    }
  }
  body += "</section>";

  body += "<section aria-labelledby=\"latest\"><h2 id=\"latest\">Latest wins</h2>";
  if (view.latestWins.empty()) {
    body += "<p>No levels won yet.</p>";
  } else {
    std::vector<std::vector<std::string>> rows;
    // A score carries a level's number and no code, so these rows link by number.
    for (const StoredScore& row : view.latestWins)
      rows.push_back({playerLink(frame, row.score.name), levelLink(frame, row.score.level),
                      std::to_string(row.score.steps), secondsText(row.score.duration),
                      htmlEscape(localTime(frame, row.receivedAtMs))});
    body += table(kLatest, rows);
  }
  return page(frame, title, body + "</section>");
}

std::string playedLevelPage(const PageFrame& frame, const LevelView& view) {
  const std::string title = levelTitle(view.level.level);
  const ClassLevel& l = view.level;
  std::string body = "<h1>" + htmlEscape(title) + "</h1><p>" + plural(l.players, "child", "children") + " played it, " +
                     std::to_string(l.winners) + " won it; " + plural(l.attempts, "attempt", "attempts") + ", " +
                     plural(l.failures, "failure", "failures") + ", " + plural(l.hints, "hint", "hints") +
                     ". <a href=\"" + htmlEscape(frame.base) + "/level/" + std::to_string(l.level.number) +
                     "\">Wins posted for level " + std::to_string(l.level.number) + "</a></p>";
  body += "<section aria-labelledby=\"where\"><h2 id=\"where\">Where attempts ended</h2>";
  // A code that does not read gives no drawing; the list of endings below does not depend on it
  // and still appears.
  if (const auto svg = boardSvg(l.level.code, view.endings)) body += *svg;
  if (view.endings.empty()) {
    body += "<p>No attempt has ended on this level yet.</p>";
  } else {
    body += "<ul>";
    // Rows and columns are shown from 1: cell 10 is row 2, column 3. A negative cell has no place
    // to give, so the reason stands alone.
    for (const EndingCell& e : view.endings)
      body += "<li>" + htmlEscape(reasonLine(e.tile, e.count)) +
              (e.cell >= 0 ? " at row " + std::to_string(e.cell / 8 + 1) + ", column " + std::to_string(e.cell % 8 + 1)
                           : "") +
              "</li>";
    body += "</ul>";
  }
  body += "</section><section aria-labelledby=\"children\"><h2 id=\"children\">Each child</h2>";
  std::vector<std::vector<std::string>> rows;
  // Seven cells in the order of kChildColumns. The plain texts are escaped here because table()
  // does not escape.
  for (const LevelProgress& p : view.children)
    rows.push_back({playerLink(frame, p.name), htmlEscape(wonText(p)),
                    "<a href=\"" + attemptsHref(frame, p.name, p.level.code) + "\">" + std::to_string(p.attempts) + "</a>",
                    htmlEscape(p.failures ? std::to_string(p.failures) + ": " + reasonsText(p.reasons) : "0"),
                    std::to_string(p.hints) + (p.hints ? " (" + std::to_string(p.hintsFollowed) + " followed)" : ""),
                    minutesText(p.playedMs), htmlEscape(localTime(frame, p.lastSeenMs))});
  body += rows.empty() ? "<p>Nobody has played this level.</p>" : table(kChildren, rows);
  return page(frame, title, body + "</section>");
}

std::string attemptsPage(const PageFrame& frame, const AttemptsView& view) {
  // The title is plain text for page() to escape, while the heading is built separately from links
  // that are escaped already.
  const std::string who = view.name.empty() ? "(no name)" : view.name;
  const std::string title = who + " on " + levelTitle(view.level);
  std::string body = "<h1>" + playerLink(frame, view.name) + " on " + playedLevelLink(frame, view.level) + "</h1>";
  // Without progress the summary is left out and the events still show. The sentence is put
  // together as plain text and escaped once as a whole, so none of its parts may be escaped
  // before. It names up to 9 reasons where the tables stop at 3.
  if (view.progress) {
    const LevelProgress& p = *view.progress;
    body += "<p>" + htmlEscape((p.wins ? "Won in " + wonText(p) : std::string("Not won yet")) + "; " +
                               plural(p.attempts, "attempt", "attempts") + ", " + plural(p.failures, "failure", "failures") +
                               (p.reasons.empty() ? "" : " (" + reasonsText(p.reasons, 9) + ")") + ", " +
                               plural(p.retries, "retry", "retries") + ", " + plural(p.backs, "step back", "steps back") +
                               ", " + plural(p.hints, "hint", "hints") + " (" + std::to_string(p.hintsFollowed) +
                               " followed), " + minutesText(p.playedMs) + " played.") +
            "</p>";
  }
  std::vector<std::vector<std::string>> rows;
  for (const StoredEvent& e : view.events)
    rows.push_back({htmlEscape(localTime(frame, e.event.atMs)), htmlEscape(eventText(e.event))});
  body += rows.empty() ? "<p>Nothing played on this level yet.</p>" : table(kEvents, rows);
  return page(frame, title, body);
}

// Lists the wins posted under one level number in the order board has them. played adds links to
// how the class played the levels of that number, which can be several, as a number may occur in
// more than one pack.
std::string levelPage(const PageFrame& frame, int level, const std::vector<StoredScore>& board,
                      const std::vector<ClassLevel>& played) {
  std::string body = "<h1>Level " + std::to_string(level) + "</h1>";
  std::string others;
  for (const ClassLevel& l : played)
    if (l.level.number == level) others += "<li>" + playedLevelLink(frame, l.level) + "</li>";
  if (!others.empty()) body += "<p>How the class played it, and where attempts ended:</p><ul>" + others + "</ul>";
  if (board.empty())
    return page(frame, "Level " + std::to_string(level), body + "<p>Nobody has won this level yet.</p>");
  std::vector<std::vector<std::string>> cells;
  for (const StoredScore* row = board.data(); row != board.data() + board.size(); ++row) {
    const Score& s = row->score;
    // The size is read before the row goes in, so the first row is number 1. The number is the
    // row's position, so equal wins still get different numbers, in the order of board.
    cells.push_back({std::to_string(cells.size() + 1), playerLink(frame, s.name), std::to_string(s.steps),
                     secondsText(s.duration), std::to_string(s.redos), std::to_string(s.obstades),
                     htmlEscape(localTime(frame, row->receivedAtMs))});
  }
  return page(frame, "Level " + std::to_string(level), body + table(kBoard, cells));
}

// rows must come newest first, as chart reverses them. Wins and progress are separate lists and
// either may be empty, so each section tests its own; only with both empty does the page say that
// nothing was won.
std::string playerPage(const PageFrame& frame, const std::string& name, const std::vector<StoredScore>& rows,
                       const std::vector<StoredScore>& bests, const std::vector<LevelProgress>& progress) {
  std::map<int, Best> best;
  // Should bests hold a level twice, the later entry stays.
  for (const StoredScore& row : bests) best[row.score.level] = Best{row.score.steps, row.score.duration};
  // A level this child won only by following hints gets no star.
  std::set<int> byHints, byThemselves;
  // One number can end up in both sets, when the child won one pack's level by hints and another's
  // without. The test for hinted below then counts the number as won without hints.
  for (const LevelProgress& p : progress) {
    if (p.wins == 0) continue;
    (p.everyWinByHints ? byHints : byThemselves).insert(p.level.number);
  }
  std::vector<const StoredScore*> mine;
  // These point into rows, which the caller keeps for the whole call; devicesOf, levelsWon and
  // chart share them without copying a score.
  for (const StoredScore& row : rows) mine.push_back(&row);
  const std::string shown = name.empty() ? "(no name)" : name;
  std::string body = "<h1>" + htmlEscape(shown) + "</h1>";
  if (mine.empty() && progress.empty()) return page(frame, shown, body + "<p>No levels won under this name.</p>");
  if (!mine.empty()) {
    const std::size_t won = levelsWon(mine);
    body += devicesOf(mine) + "<p>" + std::to_string(won) + (won == 1 ? " level won" : " levels won") + ", " +
            std::to_string(mine.size()) + (mine.size() == 1 ? " win" : " wins") + "</p>";
  }
  if (!progress.empty()) {
    std::vector<std::vector<std::string>> cells;
    for (const LevelProgress& p : progress)
      cells.push_back({playedLevelLink(frame, p.level), htmlEscape(wonText(p)),
                       "<a href=\"" + attemptsHref(frame, p.name, p.level.code) + "\">" + std::to_string(p.attempts) +
                           "</a>",
                       htmlEscape(p.failures ? std::to_string(p.failures) + ": " + reasonsText(p.reasons) : "0"),
                       std::to_string(p.hints), minutesText(p.playedMs), htmlEscape(localTime(frame, p.lastSeenMs))});
    body += "<h2>Each level played</h2>" + table(kChildren, cells);
  }
  if (!mine.empty()) {
    std::map<int, Best> against = best;
    // try_emplace leaves the levels that bests covers alone and fills in any other from the
    // child's own rows, the first one met staying. So against.at below finds an entry for each row
    // and does not throw.
    for (const StoredScore* row : mine) against.try_emplace(row->score.level, Best{row->score.steps, row->score.duration});
    std::vector<std::vector<std::string>> cells;
    for (const StoredScore* row : mine) {
      const Score& s = row->score;
      // The star goes by presses alone, so a win with the same presses and a longer time has it
      // too.
      const Best& b = against.at(s.level);
      const bool hinted = byHints.count(s.level) && !byThemselves.count(s.level);
      cells.push_back({levelLink(frame, s.level) + (hinted ? " <span class=\"note\">(by hints)</span>" : ""),
                       againstBest(std::to_string(s.steps), std::to_string(b.steps), !hinted && s.steps == b.steps),
                       secondsText(s.duration),
                       std::to_string(s.redos), std::to_string(s.obstades), htmlEscape(localTime(frame, row->receivedAtMs))});
    }
    body += "<h2>Levels over time</h2>" + chart(mine) + "<h2>Every win</h2>" + table(kWins, cells);
  }
  // Asked again on a page of its own before anything goes.
  body += "<form method=\"get\" action=\"" + htmlEscape(frame.base) + "/forget\">" + hidden("name", name) +
          "<button type=\"submit\">Forget this player</button></form>";
  return page(frame, shown, body);
}

// Deletes nothing itself: the form's post asks for that and carries the name, confirm set to yes
// and the token. The count is given by the caller, so that the teacher sees how much would go.
std::string forgetPage(const PageFrame& frame, const std::string& name, std::size_t scores) {
  const std::string shown = name.empty() ? "(no name)" : name;
  std::string body = "<h1>Forget " + htmlEscape(shown) + "?</h1><p>" + std::to_string(scores) +
                     (scores == 1 ? " score" : " scores") + " of " + htmlEscape(shown) + " in " +
                     htmlEscape(frame.className) + " will be deleted for good, with the devices they came from.</p>";
  body += postForm(frame, frame.base + "/forget", hidden("name", name) + hidden("confirm", "yes"),
                   "Forget " + shown + " for good");
  body += "<p><a href=\"" + htmlEscape(frame.base) + "/player?name=" + htmlEscape(urlEncode(name)) + "\">Keep them</a></p>";
  return page(frame, "Forget " + shown, body);
}

// The links start at the root, as /c/CODE/class, and not at frame.base, since each leads to a
// different class.
std::string classesPage(const PageFrame& frame, const std::vector<ClassInfo>& classes) {
  std::string body = "<h1>Classes</h1>";
  if (classes.empty()) body += "<p>No class yet: <code>xmarks-server class add NAME</code> makes one.</p>";
  body += "<ul>";
  for (const ClassInfo& c : classes)
    body += "<li><a href=\"/c/" + htmlEscape(c.code) + "/class\">" + htmlEscape(c.name) + "</a> <code>" +
            htmlEscape(c.code) + "</code>" + (c.closed ? " <span class=\"note\">(closed)</span>" : "") + "</li>";
  return page(frame, "Classes", body + "</ul>");
}

// next travels in a hidden field and comes back with the name and the password, so whatever
// handles the post still has it. An empty problem draws no alert.
std::string signInPage(const PageFrame& frame, const std::string& next, std::string_view problem) {
  std::string body = "<h1>Sign in</h1>";
  if (!problem.empty()) body += "<p class=\"notice\" role=\"alert\">" + htmlEscape(problem) + "</p>";
  body += "<form method=\"post\" action=\"/sign-in\">" + hidden("next", next) +
          "<p><label>Name <input name=\"name\" autocomplete=\"username\" required></label></p>"
          "<p><label>Password <input name=\"password\" type=\"password\" autocomplete=\"current-password\" "
          "required></label></p><button type=\"submit\">Sign in</button></form>";
  return page(frame, "Sign in", body);
}

// Both texts are escaped here, so a message with markup in it would show its tags as text.
std::string messagePage(const PageFrame& frame, std::string_view title, std::string_view message) {
  return page(frame, title, "<h1>" + htmlEscape(title) + "</h1><p>" + htmlEscape(message) + "</p>");
}

// Can be called for one batch of rows after another: first says that out holds no row yet, so that
// a comma goes before each row but the very first. It is passed by value, so the caller must give
// false itself once a row has been written.
void appendScoresJson(std::string& out, const std::vector<StoredScore>& rows, bool first) {
  for (const StoredScore& row : rows) {
    if (!first) out += ",";
    first = false;
    const Score& s = row.score;
    out += "\n{\"id\":" + std::to_string(row.id) + ",\"receivedAt\":\"" + isoTime(row.receivedAtMs) + "\",\"name\":";
    appendJsonString(out, s.name);
    out += ",\"udid\":";
    appendJsonString(out, s.udid);
    out += ",\"level\":" + std::to_string(s.level) + ",\"steps\":" + std::to_string(s.steps) +
           ",\"redos\":" + std::to_string(s.redos) + ",\"obstades\":" + std::to_string(s.obstades) +
           ",\"duration\":" + number(s.duration) + "}";
  }
}

// The brackets are written here and not by appendScoresJson, so a caller that appends in batches
// must write its own. No rows give an empty list on one line.
std::string scoresJson(const std::vector<StoredScore>& rows) {
  std::string out = "[";
  appendScoresJson(out, rows, true);
  return out + (rows.empty() ? "]\n" : "\n]\n");
}

// The order of the names is the order in which appendScoresCsv writes the values, and the two must
// change together. It is kept apart from the rows so that several batches can follow one header.
std::string scoresCsvHeader() { return "received_at,name,udid,level,steps,redos,obstades,duration\r\n"; }

// The time and the texts go through appendCsvText, while the numbers are written bare, so that a
// spreadsheet reads them as numbers. Rows end in CRLF, as the header does.
void appendScoresCsv(std::string& out, const std::vector<StoredScore>& rows) {
  for (const StoredScore& row : rows) {
    const Score& s = row.score;
    appendCsvText(out, isoTime(row.receivedAtMs));
    out += ',';
    appendCsvText(out, s.name);
    out += ',';
    appendCsvText(out, s.udid);
    out += "," + std::to_string(s.level) + "," + std::to_string(s.steps) + "," + std::to_string(s.redos) + "," +
           std::to_string(s.obstades) + "," + number(s.duration) + "\r\n";
  }
}

// Holds the whole result in memory at once. With no rows it is the header alone.
std::string scoresCsv(const std::vector<StoredScore>& rows) {
  std::string out = scoresCsvHeader();
  appendScoresCsv(out, rows);
  return out;
}

}  // namespace server
