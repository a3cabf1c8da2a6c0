#include "server/class_page.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <span>
#include <tuple>

namespace server {

namespace {

// The fewest presses and the shortest time anyone has won each level with.
struct Best {
  int steps = 0;
  double duration = 0;
};

std::map<int, Best> bestsOf(const std::vector<StoredScore>& rows) {
  std::map<int, Best> bests;
  for (const StoredScore& row : rows) {
    auto [it, first] = bests.try_emplace(row.score.level, Best{row.score.steps, row.score.duration});
    if (!first) {
      it->second.steps = std::min(it->second.steps, row.score.steps);
      it->second.duration = std::min(it->second.duration, row.score.duration);
    }
  }
  return bests;
}

std::string number(double value) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc{} ? std::string(buffer, end) : "0";
}

std::string secondsText(double seconds) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.1f s", seconds);
  return buffer;
}

std::string playerLink(const PageFrame& frame, const std::string& name) {
  const std::string shown = name.empty() ? "(no name)" : name;
  return "<a href=\"" + htmlEscape(frame.base) + "/player?name=" + htmlEscape(urlEncode(name)) + "\">" +
         htmlEscape(shown) + "</a>";
}

std::string levelLink(const PageFrame& frame, int level) {
  const std::string n = std::to_string(level);
  return "<a href=\"" + htmlEscape(frame.base) + "/level/" + n + "\">Level " + n + "</a>";
}

// A form that posts to `action` with the session's token against forged requests.
std::string postForm(const PageFrame& frame, const std::string& action, const std::string& fields,
                     const std::string& button) {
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
  std::string_view name;
  std::span<const Column> columns;
};

constexpr Column kWinColumns[] = {{"Level"},        {"Presses", true},       {"Time", true},
                                  {"Retries", true}, {"Obstacles hit", true}, {"When (UTC)"}};
constexpr Column kBoardColumns[] = {{"#", true},   {"Player"},        {"Presses", true},       {"Time", true},
                                    {"Retries", true}, {"Obstacles hit", true}, {"When (UTC)"}};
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
  for (std::size_t i = 0; i < kind.columns.size(); ++i)
    css += "table." + std::string(kind.name) + " td:nth-child(" + std::to_string(i + 1) + ")::before{content:\"" +
           std::string(kind.columns[i].heading) + "\"}";
  return css;
}

const std::string& style() {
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
      // A phone held upright (up to 480 px): each row a card, as cardHeadings says. Each cell
      // shows its heading itself, and a screen reader reads it out with the value.
      "@media (max-width:30rem){"
      "table,tbody,tr,td{display:block}thead{display:none}"
      "tr{border:1px solid #ddd;border-radius:0.5rem;margin:0 0 0.5rem;padding:0.25rem 0.5rem}"
      "td,td.n{position:relative;border:0;padding:0.1rem 0 0.1rem 7.5rem;text-align:left;white-space:normal;"
      "overflow-wrap:anywhere}"
      // The heading in smaller letters on a line as tall as its value's (0.85 x 1.65 = 1.4).
      "td::before{position:absolute;left:0;width:7rem;color:#666;font-size:0.85em;line-height:1.65}" +
      cardHeadings(kWins) + cardHeadings(kBoard) +
      // The chart's words and dots, drawn for a desktop's width, would be too small to read.
      "svg text{font-size:20px}svg circle{r:6px}"
      "}";
  return css;
}

std::string page(const PageFrame& frame, std::string_view title, const std::string& body) {
  std::string nav = "<nav>";
  if (!frame.teacher.empty()) nav += "<a href=\"/classes\">Classes</a>";
  if (frame.inClass)
    nav += "<a href=\"" + htmlEscape(frame.base) + "/class\">The class</a><a href=\"" + htmlEscape(frame.base) +
           "/scores.csv\">All scores (CSV)</a>";
  if (!frame.teacher.empty())
    nav += "<span class=\"who\">" + htmlEscape(frame.teacher) + "</span>" + postForm(frame, "/sign-out", "", "Sign out");
  nav += "</nav>";
  std::string notices;
  for (const std::string& line : frame.notices) notices += "<p class=\"notice\">" + htmlEscape(line) + "</p>";
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" +
         htmlEscape(title) + " - X Marks</title><style>" + style() + "</style></head><body>" + nav + "<main>" + notices +
         body + "</main></body></html>\n";
}

std::string devicesOf(const std::vector<const StoredScore*>& rows) {
  std::set<std::string> devices;
  for (const StoredScore* row : rows) devices.insert(row->score.udid);
  std::string html = "<details><summary>" + std::to_string(devices.size()) +
                     (devices.size() == 1 ? " device" : " devices") + "</summary><ul>";
  for (const std::string& udid : devices) html += "<li><code>" + htmlEscape(udid) + "</code></li>";
  return html + "</ul></details>";
}

// A table of wins, each against the best of its level.
std::string winsTable(const PageFrame& frame, const std::vector<const StoredScore*>& rows,
                      const std::map<int, Best>& bests) {
  std::vector<std::vector<std::string>> cells;
  for (const StoredScore* row : rows) {
    const Score& s = row->score;
    const Best& best = bests.at(s.level);
    cells.push_back({levelLink(frame, s.level),
                     againstBest(std::to_string(s.steps), std::to_string(best.steps), s.steps == best.steps),
                     againstBest(secondsText(s.duration), secondsText(best.duration), s.duration == best.duration),
                     std::to_string(s.redos), std::to_string(s.obstades), shortTime(row->receivedAtMs)});
  }
  return table(kWins, cells);
}

std::size_t levelsWon(const std::vector<const StoredScore*>& rows) {
  std::set<int> levels;
  for (const StoredScore* row : rows) levels.insert(row->score.level);
  return levels.size();
}

// The levels a player won over time, drawn here: a dot for each win at its time and level,
// joined in the order they came.
std::string chart(std::vector<const StoredScore*> rows) {
  std::reverse(rows.begin(), rows.end());  // oldest first
  constexpr double kWidth = 600, kHeight = 240, kLeft = 44, kRight = 12, kTop = 12, kBottom = 32;
  const std::int64_t first = rows.front()->receivedAtMs, last = rows.back()->receivedAtMs;
  int highest = 1;
  for (const StoredScore* row : rows) highest = std::max(highest, row->score.level);
  const auto x = [&](std::int64_t ms) {
    return last == first ? kLeft + (kWidth - kLeft - kRight) / 2
                         : kLeft + double(ms - first) / double(last - first) * (kWidth - kLeft - kRight);
  };
  const auto y = [&](int level) { return kHeight - kBottom - double(level) / highest * (kHeight - kTop - kBottom); };
  std::string svg = "<svg viewBox=\"0 0 600 240\" role=\"img\" aria-label=\"Levels won over time\">";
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
  for (const StoredScore* row : rows) {
    svg += "<circle cx=\"" + number(x(row->receivedAtMs)) + "\" cy=\"" + number(y(row->score.level)) +
           "\" r=\"4\" fill=\"#4a7ab5\"><title>Level " + std::to_string(row->score.level) + ", " +
           shortTime(row->receivedAtMs) + "</title></circle>";
  }
  return svg + "</svg>";
}

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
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
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
          out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
}

void appendCsvText(std::string& out, std::string_view text) {
  out += '"';
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) out += '\'';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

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

std::string timeText(std::int64_t ms, const char* format, bool withMs) {
  const std::time_t seconds = std::time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm utc{};
  if (!gmtime_r(&seconds, &utc)) return "?";
  char buffer[64];
  std::size_t n = std::strftime(buffer, sizeof buffer, format, &utc);
  std::string text(buffer, n);
  if (withMs) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", int(((ms % 1000) + 1000) % 1000));
    text += fraction;
  }
  return text;
}

}  // namespace

std::string shortTime(std::int64_t ms) { return timeText(ms, "%Y-%m-%d %H:%M", false); }
std::string isoTime(std::int64_t ms) { return timeText(ms, "%Y-%m-%dT%H:%M:%S", true); }

std::string classPage(const PageFrame& frame, const std::vector<StoredScore>& rows) {
  const std::map<int, Best> bests = bestsOf(rows);
  // Players in the order of their latest win, newest first (the rows come newest first).
  std::vector<std::string> order;
  std::map<std::string, std::vector<const StoredScore*>> byName;
  for (const StoredScore& row : rows) {
    auto& mine = byName[row.score.name];
    if (mine.empty()) order.push_back(row.score.name);
    mine.push_back(&row);
  }
  const std::string title = frame.className.empty() ? "The class" : frame.className;
  std::string body = "<h1>" + htmlEscape(title) + "</h1>";
  if (!frame.childrenLink.empty())
    body += "<section class=\"link\"><h2>The children's link</h2><p><a href=\"" + htmlEscape(frame.childrenLink) +
            "\">" + htmlEscape(frame.childrenLink) + "</a></p><div class=\"qr\" role=\"img\" aria-label=\"QR code of " +
            htmlEscape(frame.childrenLink) + "\">" + frame.childrenQrSvg + "</div><p class=\"note\">Score address for the "
            "desktop game: <code>" + htmlEscape(frame.desktopScoreAddress) + "</code></p></section>";
  if (rows.empty()) body += "<p>No levels won yet.</p>";
  std::set<int> levels;
  for (const auto& [level, best] : bests) levels.insert(level);
  if (!levels.empty()) {
    body += "<p>Leaderboards: ";
    for (int level : levels) body += levelLink(frame, level) + " ";
    body += "</p>";
  }
  constexpr std::size_t kLatest = 10;
  for (const std::string& name : order) {
    const auto& mine = byName[name];
    const std::size_t won = levelsWon(mine);
    body += "<section><h2>" + playerLink(frame, name) + "</h2>" + devicesOf(mine) + "<p>" + std::to_string(won) +
            (won == 1 ? " level won" : " levels won") + "</p>";
    std::vector<const StoredScore*> latest(mine.begin(), mine.begin() + std::ptrdiff_t(std::min(kLatest, mine.size())));
    body += winsTable(frame, latest, bests);
    if (mine.size() > kLatest)
      body += "<p><a href=\"" + htmlEscape(frame.base) + "/player?name=" + htmlEscape(urlEncode(name)) + "\">All " +
              std::to_string(mine.size()) + " wins</a></p>";
    body += "</section>";
  }
  return page(frame, title, body);
}

std::string levelPage(const PageFrame& frame, int level, const std::vector<StoredScore>& rows) {
  std::map<std::string, const StoredScore*> bestOfPlayer;
  const auto better = [](const StoredScore* a, const StoredScore* b) {
    return std::tuple(a->score.steps, a->score.duration, a->receivedAtMs, a->id) <
           std::tuple(b->score.steps, b->score.duration, b->receivedAtMs, b->id);
  };
  for (const StoredScore& row : rows) {
    if (row.score.level != level) continue;
    auto [it, first] = bestOfPlayer.try_emplace(row.score.name, &row);
    if (!first && better(&row, it->second)) it->second = &row;
  }
  std::vector<const StoredScore*> board;
  for (const auto& [name, row] : bestOfPlayer) board.push_back(row);
  std::sort(board.begin(), board.end(), better);
  std::string body = "<h1>Level " + std::to_string(level) + "</h1>";
  if (board.empty())
    return page(frame, "Level " + std::to_string(level), body + "<p>Nobody has won this level yet.</p>");
  std::vector<std::vector<std::string>> cells;
  for (const StoredScore* row : board) {
    const Score& s = row->score;
    cells.push_back({std::to_string(cells.size() + 1), playerLink(frame, s.name), std::to_string(s.steps),
                     secondsText(s.duration), std::to_string(s.redos), std::to_string(s.obstades),
                     shortTime(row->receivedAtMs)});
  }
  return page(frame, "Level " + std::to_string(level), body + table(kBoard, cells));
}

std::string playerPage(const PageFrame& frame, const std::string& name, const std::vector<StoredScore>& rows) {
  const std::map<int, Best> bests = bestsOf(rows);
  std::vector<const StoredScore*> mine;
  for (const StoredScore& row : rows)
    if (row.score.name == name) mine.push_back(&row);
  const std::string shown = name.empty() ? "(no name)" : name;
  std::string body = "<h1>" + htmlEscape(shown) + "</h1>";
  if (mine.empty()) return page(frame, shown, body + "<p>No levels won under this name.</p>");
  const std::size_t won = levelsWon(mine);
  body += devicesOf(mine) + "<p>" + std::to_string(won) + (won == 1 ? " level won" : " levels won") + ", " +
          std::to_string(mine.size()) + (mine.size() == 1 ? " win" : " wins") + "</p>";
  body += "<h2>Levels over time</h2>" + chart(mine) + "<h2>Every win</h2>" + winsTable(frame, mine, bests);
  // Asked again on a page of its own before anything goes.
  body += "<form method=\"get\" action=\"" + htmlEscape(frame.base) + "/forget\">" + hidden("name", name) +
          "<button type=\"submit\">Forget this player</button></form>";
  return page(frame, shown, body);
}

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

std::string classesPage(const PageFrame& frame, const std::vector<ClassInfo>& classes) {
  std::string body = "<h1>Classes</h1>";
  if (classes.empty()) body += "<p>No class yet: <code>xmarks-server class add NAME</code> makes one.</p>";
  body += "<ul>";
  for (const ClassInfo& c : classes)
    body += "<li><a href=\"/c/" + htmlEscape(c.code) + "/class\">" + htmlEscape(c.name) + "</a> <code>" +
            htmlEscape(c.code) + "</code>" + (c.closed ? " <span class=\"note\">(closed)</span>" : "") + "</li>";
  return page(frame, "Classes", body + "</ul>");
}

std::string signInPage(const PageFrame& frame, const std::string& next, std::string_view problem) {
  std::string body = "<h1>Sign in</h1>";
  if (!problem.empty()) body += "<p class=\"notice\" role=\"alert\">" + htmlEscape(problem) + "</p>";
  body += "<form method=\"post\" action=\"/sign-in\">" + hidden("next", next) +
          "<p><label>Name <input name=\"name\" autocomplete=\"username\" required></label></p>"
          "<p><label>Password <input name=\"password\" type=\"password\" autocomplete=\"current-password\" "
          "required></label></p><button type=\"submit\">Sign in</button></form>";
  return page(frame, "Sign in", body);
}

std::string messagePage(const PageFrame& frame, std::string_view title, std::string_view message) {
  return page(frame, title, "<h1>" + htmlEscape(title) + "</h1><p>" + htmlEscape(message) + "</p>");
}

std::string scoresJson(const std::vector<StoredScore>& rows) {
  std::string out = "[";
  for (const StoredScore& row : rows) {
    if (out.size() > 1) out += ",";
    const Score& s = row.score;
    out += "\n{\"id\":" + std::to_string(row.id) + ",\"receivedAt\":\"" + isoTime(row.receivedAtMs) + "\",\"name\":";
    appendJsonString(out, s.name);
    out += ",\"udid\":";
    appendJsonString(out, s.udid);
    out += ",\"level\":" + std::to_string(s.level) + ",\"steps\":" + std::to_string(s.steps) +
           ",\"redos\":" + std::to_string(s.redos) + ",\"obstades\":" + std::to_string(s.obstades) +
           ",\"duration\":" + number(s.duration) + "}";
  }
  return out + (rows.empty() ? "]\n" : "\n]\n");
}

std::string scoresCsv(const std::vector<StoredScore>& rows) {
  std::string out = "received_at,name,udid,level,steps,redos,obstades,duration\r\n";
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
  return out;
}

}  // namespace server
