#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/class_pack.hpp"
#include "server/progress.hpp"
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
  // The teacher's time zone ("Europe/London"), the pages' times are in it; "" for UTC.
  std::string timeZone;
  // The page's own address, for its refresh link, and its class's live changes (server-sent
  // events) when the page updates itself; "" for a page that does not.
  std::string self;
  std::string live;
  std::int64_t shownAtMs = 0;
};

// A time as the teacher reads it, in the frame's zone: "2024-05-01 10:30".
std::string localTime(const PageFrame& frame, std::int64_t ms);

// Whether a zone name is one the system knows ("Europe/London").
bool knownTimeZone(const std::string& name);
// The zone this machine keeps its clock in; "" (UTC) when the system has none set.
std::string machineTimeZone();

// The class page's parts, each read from the store as much as it shows.
struct ClassView {
  std::vector<LevelProgress> needsHelp;
  HelpRule rule;
  std::vector<ClassLevel> levels;
  std::vector<ClassPlayer> players;     // this page of the grid's rows
  std::vector<LevelProgress> progress;  // theirs
  std::int64_t playerCount = 0;
  std::string firstName;                // the page's first, "" on the first page
  std::string nextAfter;                // the next page's, "" on the last
  std::vector<StoredScore> latestWins;  // newest first
  // The levels the children's link plays in place of the game's own, if any, and those of them
  // the game leaves out.
  std::optional<ClassPack> pack;
  std::vector<LeftOutLevel> packLeftOut;
};

// One level as the class played it, and where its attempts ended on its board.
struct LevelView {
  ClassLevel level;
  std::vector<LevelProgress> children;
  std::vector<EndingCell> endings;
};

// A child's attempts on one level, newest first.
struct AttemptsView {
  std::string name;
  LevelName level;
  std::optional<LevelProgress> progress;
  std::vector<StoredEvent> events;
};

// How a level is named on the pages: "Level 12", "Level 2 of Week 3".
std::string levelTitle(const LevelName& level);

// The board of a level's code as an SVG, each cell's tile drawn and named, with how many
// attempts ended there laid over it (a heat map); nothing for a code the game cannot read.
std::optional<std::string> boardSvg(const std::string& levelCode, const std::vector<EndingCell>& endings);

// The teacher's live page's script (served at /live.js).
std::string_view teacherLiveScript();

// The class: who needs help now, the grid of children and levels, and the latest wins.
std::string classPage(const PageFrame& frame, const ClassView& view);

// A level of the class by its code: each child on it, and its board's heat map.
std::string playedLevelPage(const PageFrame& frame, const LevelView& view);

// A child's attempts on a level.
std::string attemptsPage(const PageFrame& frame, const AttemptsView& view);

// One level's leaderboard: each player's best win of it (fewest presses, then the shortest
// time), best first, as `board` holds them; and the class's levels of that number.
std::string levelPage(const PageFrame& frame, int level, const std::vector<StoredScore>& board,
                      const std::vector<ClassLevel>& played);

// One player: their devices, a chart of the levels they won over time, every win against the
// best of its level (`bests`: the class's best win of each level), their play on each level,
// and a button to forget them. `rows` are their scores, newest first.
std::string playerPage(const PageFrame& frame, const std::string& name, const std::vector<StoredScore>& rows,
                       const std::vector<StoredScore>& bests, const std::vector<LevelProgress>& progress);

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
// The same a part at a time, for data written as it is read: the opening, the rows (`first`:
// these are the first), the end.
void appendScoresJson(std::string& out, const std::vector<StoredScore>& rows, bool first);
std::string scoresCsvHeader();
void appendScoresCsv(std::string& out, const std::vector<StoredScore>& rows);

}  // namespace server
