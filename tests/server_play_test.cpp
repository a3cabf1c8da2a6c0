// What the teacher sees of a class's play: four children's events posted as the game posts
// them, read back as the teacher reads them (who needs help, the grid, a level's board with
// where attempts ended, a child's attempts), live and in the teacher's zone, on a real SQLite
// store in memory.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/levels/builtin_levels.hpp"
#include "game/levels/level_code.hpp"
#include "server/class_code.hpp"
#include "server/class_page.hpp"
#include "server/http_server.hpp"
#include "server/score_service.hpp"
#include "test_store.hpp"

namespace {

using namespace std::chrono;
using server::http::Header;
using server::http::Response;

// Milliseconds since the Unix epoch, the unit of each event's "at" and of the service's clock. The
// tests write their times as offsets from it, so no result depends on the day they run.
constexpr std::int64_t kNow = 1'767'225'600'000;  // 2026-01-01 00:00 UTC
constexpr std::int64_t kSecond = 1000, kMinute = 60'000;

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Looks on from one character past the last match's start, so overlapping matches count too: "aa"
// is in "aaa" twice. An empty piece would count at each position, the text's size plus one.
std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Built-in level 12: bombs at cells 20, 26 and 43.
const std::string& level12() {
  // Encoded on the first call and kept until the program ends, so the reference stays good. The
  // list counts from 0, which puts level 12 at index 11.
  static const std::string code = game::levelCode(builtinLevels()[11]);
  return code;
}
const std::string& level1() {
  static const std::string code = game::levelCode(builtinLevels()[0]);
  return code;
}

// One event of a batch, as the game writes it.
std::string event(std::int64_t at, const std::string& kind, const std::string& more = "",
                  const std::string& level = level12(), int number = 12) {
  // The text goes in unescaped, so a caller can write broken or odd JSON on purpose. "more" is
  // ready-made members without a leading comma. Level and number are not checked against each
  // other here: a caller that changes one has to pass the other to match.
  return "{\"at\":" + std::to_string(at) + ",\"level\":\"" + level + "\",\"number\":" + std::to_string(number) +
         ",\"kind\":\"" + kind + "\"" + (more.empty() ? "" : "," + more) + "}";
}
// The cell is written as given, even off the board, which lets a test send 64 and see the service
// refuse it.
std::string bomb(std::int64_t at, int cell = 20) { return event(at, "ended", "\"reason\":\"tile\",\"tile\":\"Bomb\",\"cell\":" + std::to_string(cell)); }
// The fewest presses are fixed at 4, so a win in 4 is a perfect one and Ann's 6 is two over. It is
// tied to level 12; a win elsewhere is written with event() itself.
std::string won(std::int64_t at, int presses) {
  return event(at, "won", "\"presses\":" + std::to_string(presses) + ",\"seconds\":20.5,\"fewest\":4");
}
std::string hint(std::int64_t at, bool followed) { return event(at, "hint", std::string("\"followed\":") + (followed ? "true" : "false")); }

std::string batch(const std::string& name, const std::string& udid, const std::vector<std::string>& events) {
  std::string list;
  // The comma goes before each event but the first, so an empty list gives "events":[] and two
  // events give one comma.
  for (const std::string& e : events) list += (list.empty() ? "" : ",") + e;
  return "{\"version\":1,\"name\":\"" + name + "\",\"udid\":\"" + udid + "\",\"events\":[" + list + "]}";
}

// Calls the service directly with hand-made requests, without a socket except in the live page's
// test. Each test gets its own store, clock and class. The service is declared after the store and
// the clock, so it is destroyed before them; its clock function reads "now" through this fixture,
// so that order has to stay.
struct Play : ::testing::Test {
  TestStore store;
  // Atomic because the live page's test has the service answer on the server's threads, which read
  // the clock there.
  std::atomic<std::int64_t> now = kNow;
  std::unique_ptr<server::ScoreService> service;
  // New for each test, so paths are put together from it and never written out.
  std::string code = server::newClassCode();

  void SetUp() override {
    // The class has to be in the store before a post names it, or the answer is 404. Its time is
    // an hour before kNow, earlier than the lesson's events, which start ten minutes before.
    store.addClass({code, "5B", false, kNow - 60 * kMinute});
    // No other origin is allowed, which the 403 case relies on. London is the zone used when the
    // browser's cookie names none, or names one that does not exist.
    service = std::make_unique<server::ScoreService>(
        store, server::ScoreServiceOptions{.allowedOrigins = {},
                                           .nowMs = [this] { return now.load(); },
                                           .log = [](const std::string&) {},
                                           .timeZone = "Europe/London"});
  }

  // Does the front end's part: splits the target into path and query and fills in the peer, then
  // hands the request over and returns the answer on the same thread.
  Response ask(const std::string& method, const std::string& target, std::vector<Header> headers = {},
               std::string body = "") {
    server::http::Request r;
    r.method = method;
    r.target = target;
    const std::size_t question = target.find('?');
    // Without a question mark the position is npos and substr takes the whole target. Only the
    // path is decoded here; a target that cannot be decoded becomes an empty path.
    r.path = server::http::percentDecoded(target.substr(0, question)).value_or("");
    // The query stays percent-encoded, so callers write names encoded, as in name=Bo%20%3Cb%3E.
    if (question != std::string::npos) r.query = target.substr(question + 1);
    r.headers = {{"Host", "127.0.0.1:8080"}};
    // The caller's headers come after Host and do not replace it.
    r.headers.insert(r.headers.end(), headers.begin(), headers.end());
    r.body = std::move(body);
    r.peer = "127.0.0.1";
    r.peerIsLoopback = true;
    return service->answer(r);
  }
  // Headers given by a caller take the place of the default ones, so a test that adds a key or an
  // origin has to repeat the Content-Type. A path in "to" replaces the whole target, class code
  // included.
  Response post(const std::string& body, std::vector<Header> headers = {{"Content-Type", "application/json"}},
                const std::string& to = "") {
    return ask("POST", to.empty() ? "/c/" + code + "/api/v2/events" : to, std::move(headers), body);
  }
  // "rest" is what follows the class code, query included. A wrong status is reported but does not
  // stop the test, so the checks that follow run on whatever body came back.
  std::string page(const std::string& rest, std::vector<Header> headers = {}) {
    const Response r = ask("GET", "/c/" + code + rest, std::move(headers));
    EXPECT_EQ(r.status, 200) << rest << ": " << r.body.substr(0, 300);
    return r.body;
  }

  // A class of four as a lesson leaves it: Ann won level 12 on her own after two bombs; Bo has
  // failed it five times and never won (the one who needs help); Cy won it only by following
  // hints; Dee played level 1 and won it.
  void aLesson() {
    // The lesson starts ten minutes before kNow, so all its events lie in the past and keep their
    // own times. A failed assertion here leaves only this function; the calling test goes on.
    const std::int64_t t = kNow - 10 * kMinute;
    // Two bombs and a win make the 3 attempts the grid shows for her.
    ASSERT_EQ(post(batch("Ann", "ann-device-1", {event(t, "opened"), bomb(t + 20 * kSecond), bomb(t + 40 * kSecond, 26),
                                                 won(t + 70 * kSecond, 6)}))
                  .status,
              201);
    // Four bombs, three at cell 20 and one at 43, and one arrival at the chest make five failures.
    // The grid is to say 6 attempts but 5 failures, so the Retry must not be counted among the
    // failures. The name holds markup to show that pages escape it.
    ASSERT_EQ(post(batch("Bo <b>", "bo-device-01", {event(t, "opened"), bomb(t + 10 * kSecond), bomb(t + 30 * kSecond),
                                                     bomb(t + 50 * kSecond), event(t + 55 * kSecond, "retry"),
                                                     bomb(t + 70 * kSecond, 43),
                                                     event(t + 80 * kSecond, "ended", "\"reason\":\"chest\"")}))
                  .status,
              201);
    // Four followed hints and a win in four presses: the grid is to mark this win as made by
    // hints, apart from Ann's.
    ASSERT_EQ(post(batch("Cy", "cy-device-01", {event(t, "opened"), hint(t + 5 * kSecond, true), hint(t + 10 * kSecond, true),
                                                 hint(t + 15 * kSecond, true), hint(t + 20 * kSecond, true),
                                                 won(t + 25 * kSecond, 4)}))
                  .status,
              201);
    // Written with event() because won() is tied to level 12. It gives the grid a child with
    // nothing on that level.
    ASSERT_EQ(post(batch("Dee", "dee-device-1", {event(t, "opened", "", level1(), 1), event(t + 9 * kSecond, "won",
                                                 "\"presses\":1,\"seconds\":9,\"fewest\":1", level1(), 1)}))
                  .status,
              201);
  }
};

TEST_F(Play, ABatchIsKeptOnceUnderItsKeyAndAWrongOneIsOneLineWithNothingKept) {
  // One body for both keyed posts and for the cases whose fault lies in the address or the
  // headers, so nothing in the body can be what gets those refused.
  const std::string good = batch("Ann", "ann-device-1", {event(kNow, "opened")});
  const std::vector<Header> keyed = {{"Content-Type", "application/json"}, {"Idempotency-Key", "batch-1"}};
  EXPECT_EQ(post(good, keyed).body, "saved\n");
  // A repeat gets its own answer and not an error, so a game that sends again after losing the
  // reply learns its batch arrived.
  EXPECT_EQ(post(good, keyed).body, "already saved\n");
  struct Case {
    const char* what;
    std::string body;
    std::vector<Header> headers;
    std::string to;
    int status;
    std::string line;
  };
  // Each case is wrong in one way, so its line shows which check answered. Cells run from 0 to 63,
  // so 64 is the first one off the board; 33 * 1024 is 33792 bytes, just over the 32768 allowed.
  const std::vector<Case> cases = {
      {"a cell off the board", batch("Ann", "ann-device-1", {bomb(kNow, 64)}), {{"Content-Type", "application/json"}}, "",
       400, "events[0].cell: must be a whole number from 0 to 63, not 64"},
      {"a form", "name=Ann", {{"Content-Type", "application/x-www-form-urlencoded"}}, "", 415,
       "Content-Type: must be application/json, not \"application/x-www-form-urlencoded\""},
      {"too big", std::string(33 * 1024, ' '), {{"Content-Type", "application/json"}}, "", 413,
       "body: more than 32768 bytes"},
      {"no such class", good, {{"Content-Type", "application/json"}}, "/c/ZZZZZZZ/api/v2/events", 404,
       "no class ZZZZZZZ here: ask the teacher for the class link"},
      {"another site's page", good, {{"Content-Type", "application/json"}, {"Origin", "https://elsewhere.example"}}, "",
       403, "Origin: https://elsewhere.example may not post here (xmarks-server --allow-origin ORIGIN lets it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Response r = post(c.body, c.headers, c.to);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.line + "\n");
  }
  // Seven posts were made, two good and five refused, yet one child and one event are kept. The
  // limit of 10 leaves room for a second copy to show.
  EXPECT_EQ(store.countPlayers(code), 1);
  EXPECT_EQ(store.events(code, "Ann", level12(), 10).size(), 1u);
}

TEST_F(Play, AHostileBatchIsRefusedInOneLineAndTheServiceGoesOn) {
  const std::string json = "application/json";
  struct Case {
    const char* what;
    std::string body;
    std::string line;
  };
  // An empty line marks a batch to be accepted. The nested one is 32000 bytes, below the 32768
  // limit, so it is the depth check that has to answer and not the size check. The brackets in a
  // name prove that depth is counted outside strings.
  const std::vector<Case> cases = {
      {"nested sixteen thousand deep", std::string(16000, '[') + std::string(16000, ']'),
       "body: lists and objects nested more than 8 deep"},
      {"brackets inside a name are only text", batch("[[[[[[[[[[ Ann", "ann-device-1", {event(kNow, "opened")}), ""},
      {"a name that is not UTF-8", batch("Ann\xff", "ann-device-1", {event(kNow, "opened")}), "body: not JSON"},
      {"a NUL in the name", batch("Ann\\u0000", "ann-device-1", {event(kNow, "opened")}),
       "name: must have no control characters, not \"Ann\\x00\""},
      {"a number past any integer", batch("Ann", "ann-device-1", {"{\"at\":1e400,\"level\":\"A\",\"number\":1,\"kind\":\"opened\"}"}),
       "body: not JSON"},
      {"a cell as text", batch("Ann", "ann-device-1", {event(kNow, "ended", "\"reason\":\"tile\",\"tile\":\"Bomb\",\"cell\":\"20\"")}),
       "events[0].cell: must be a whole number from 0 to 63, not \"20\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Response r = post(c.body, {{"Content-Type", json}});
    // The expected status comes from the line: 201 where it is empty, 400 for each refusal.
    EXPECT_EQ(r.status, c.line.empty() ? 201 : 400);
    EXPECT_EQ(r.body, c.line.empty() ? "saved\n" : c.line + "\n");
  }
  // The one child is the one whose name is full of brackets; no refused batch left a name behind.
  EXPECT_EQ(store.countPlayers(code), 1);
  // A plain batch at the end shows that the service still answers after all the refusals.
  EXPECT_EQ(post(batch("Ann", "ann-device-1", {event(kNow, "opened")})).status, 201);
}

TEST_F(Play, AnEventFromAClockAheadIsPutAtNow) {
  // An hour ahead of the service's clock. The batch is accepted as usual, so a wrong clock costs
  // the child nothing.
  ASSERT_EQ(post(batch("Ann", "ann-device-1", {event(kNow + 3'600'000, "opened")})).status, 201);
  const auto kept = store.events(code, "Ann", level12(), 1);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].event.atMs, kNow);
}

TEST_F(Play, TheClassPageSaysWhoNeedsHelpAndShowsEachChildOnEachLevel) {
  aLesson();
  const std::string html = page("/class");
  // The two headings cut the page into parts, so that a name found in the grid is not taken for
  // one in the help list.
  const std::size_t help = html.find("Who needs help now"), grid = html.find("Each child on each level");
  ASSERT_NE(help, std::string::npos);
  // Fatal because the next line subtracts the positions: with the headings the other way round the
  // unsigned difference would wrap.
  ASSERT_LT(help, grid);
  const std::string helpPart = html.substr(help, grid - help);
  EXPECT_TRUE(has(helpPart, "Bo &lt;b&gt;")) << helpPart;
  EXPECT_TRUE(has(helpPart, "hit a bomb \u00d74")) << helpPart;
  EXPECT_TRUE(has(helpPart, "5 failed attempts")) << helpPart;
  // The angle brackets match a name that is the whole text of an element, so "Ann" inside a longer
  // word does not count.
  for (const char* fine : {">Ann<", ">Cy<", ">Dee<"}) EXPECT_FALSE(has(helpPart, fine)) << fine;
  // Looks through the whole page, so the page's own markup must not use a plain b element either.
  EXPECT_FALSE(has(html, "<b>")) << "a name is never markup";

  const std::string gridPart = html.substr(grid);
  // Ann won on her own, Cy by following hints, Bo not yet; Dee has no cell on level 12.
  EXPECT_TRUE(has(gridPart, "Ann, level 12") || has(gridPart, "Level 12: won in 6 presses (fewest 4), 3 attempts"))
      << gridPart;
  // Cy's four presses equal the fewest, so only the words "by hints" tell his win from a perfect
  // one of his own.
  EXPECT_TRUE(has(gridPart, "Level 12: won in 4 presses (fewest 4), by hints")) << gridPart;
  EXPECT_TRUE(has(gridPart, "Level 12: not won yet, 6 attempts, 5 failures (hit a bomb \u00d74, reached the chest "
                            "unsolved \u00d71)"))
      << gridPart;
  EXPECT_TRUE(has(gridPart, "Level 12: not played")) << gridPart;
  // Exact counts show that a cell has one state: Cy's win is hinted and not also won, and Bo's is
  // the one still trying. The match is on the whole attribute, so adding a second class to a cell
  // would break these counts.
  EXPECT_EQ(occurrences(gridPart, "class=\"hinted\""), 1u);
  EXPECT_EQ(occurrences(gridPart, "class=\"won\""), 2u);  // Ann's 12, Dee's 1
  EXPECT_EQ(occurrences(gridPart, "class=\"trying\""), 1u);

  // Bo wins: gone from the list.
  ASSERT_EQ(post(batch("Bo <b>", "bo-device-01", {won(kNow - kMinute, 9)})).status, 201);
  // The win is a minute before kNow, later than Bo's last failure at 8 minutes 40 seconds before,
  // so it is the newest thing he did.
  const std::string after = page("/class");
  // Cuts out the help part again from the new page, since the positions found earlier belong to
  // the old one.
  EXPECT_TRUE(has(after.substr(after.find("Who needs help now"), after.find("Each child on each level") -
                                                                    after.find("Who needs help now")),
                  "Nobody is stuck just now."));
}

TEST_F(Play, EachGeneratedLevelIsItsOwnButTheGridHasOneColumnForItsNumberAndAPacksLevelsTheirOwn) {
  const std::int64_t t = kNow - kMinute;
  // Ann's and Bo's levels have different codes and the same number, 55, so only the number can
  // bring them into one column. The pack's level is number 2, which would come before 55 if packs
  // were not set apart.
  ASSERT_EQ(post(batch("Ann", "ann-device-1", {event(t, "opened", "", "AnnsOwn55", 55), event(t + 1, "opened", "\"pack\":\"Week 3\"", "PackTwo", 2)})).status, 201);
  ASSERT_EQ(post(batch("Bo", "bo-device-01", {event(t, "opened", "", "BosOwn55", 55), event(t + 1, "opened", "", level1(), 1)})).status, 201);
  const std::string html = page("/class");
  // Starts at the table, so links elsewhere on the page are not counted as columns.
  const std::string grid = html.substr(html.find("<table class=\"grid\">"));
  EXPECT_EQ(occurrences(grid, ">55</a>"), 1u) << grid;
  EXPECT_TRUE(has(grid, "href=\"/c/" + code + "/level/55\""));
  EXPECT_LT(grid.find(">1</a>"), grid.find(">55</a>"));
  // The order is 1, 55, then the pack's 2: the game's own levels by number first, then the pack.
  EXPECT_LT(grid.find(">55</a>"), grid.find(">2</a><br><span class=\"note\">Week 3</span>")) << "a pack after the game's own";
  // One column, two cells: Ann's and Bo's, each for a level of their own.
  EXPECT_EQ(occurrences(grid, "Level 55: not won yet"), 2u);
  EXPECT_TRUE(has(grid, "Level 2 of Week 3: not won yet"));
  // The two 55s are two levels, each with a page of its own.
  EXPECT_TRUE(has(page("/levels/AnnsOwn55"), "1 child played it"));
  // /level/ takes a number and leads on to the levels that share it; /levels/ takes a code and
  // shows that one level.
  EXPECT_TRUE(has(page("/level/55"), "/levels/BosOwn55"));
}

TEST_F(Play, ALevelsPageDrawsItsBoardWithWhereAttemptsEnded) {
  aLesson();
  const std::string html = page("/levels/" + level12());
  EXPECT_TRUE(has(html, "<h1>Level 12</h1>"));
  // Cy's win by hints counts as a win here. Dee is not among the three, as she played only level
  // 1.
  EXPECT_TRUE(has(html, "3 children played it, 2 won it")) << html.substr(0, 2000);
  // Cell 20 (row 3, column 5): three of Bo's bombs and Ann's first; 26 Ann's second; 43 Bo's
  // last; the chest (cell 52) Bo's unsolved arrival.
  EXPECT_TRUE(has(html, "Row 3, column 5: bomb, 4 attempts ended here")) << html;
  EXPECT_TRUE(has(html, "Row 4, column 3: bomb, 1 attempt ended here"));
  EXPECT_TRUE(has(html, "Row 6, column 4: bomb, 1 attempt ended here"));
  // The chest event carries no cell, so the page has to take the place from the level's board.
  EXPECT_TRUE(has(html, "Row 7, column 5: floor, the chest, 1 attempt ended here"));
  // One circle for each cell where attempts ended, not for each attempt: seven endings fall on
  // four cells.
  EXPECT_EQ(occurrences(html, "<circle"), 4u);
  // One for each square of the eight by eight board, so nothing else on the page may be drawn with
  // a rect.
  EXPECT_EQ(occurrences(html, "<rect"), 64u);
  EXPECT_TRUE(has(html, "hit a bomb \u00d74 at row 3, column 5"));

  const std::string attempts = page("/attempts?name=Bo%20%3Cb%3E&level=" + level12());
  EXPECT_TRUE(has(attempts, "hit a bomb (row 6, column 4)"));
  EXPECT_TRUE(has(attempts, "pressed Retry"));
  // The chest came 80 seconds into the lesson and the Retry 55, so the later event stands higher
  // on the page.
  EXPECT_LT(attempts.find("reached the chest"), attempts.find("pressed Retry")) << "newest first";
  // Goes through ask() because page() expects a 200.
  EXPECT_EQ(ask("GET", "/c/" + code + "/levels/NotPlayedHere").status, 404);
  EXPECT_EQ(ask("GET", "/c/" + code + "/attempts?name=Nobody&level=" + level12()).status, 404);
}

TEST_F(Play, TimesAreInTheTeachersZoneTheBrowsersWhenItSaysOne) {
  aLesson();
  // kNow - 10 min + 80 s is 2025-12-31 23:51 UTC, the same in London; 08:51 in Tokyo.
  EXPECT_TRUE(has(page("/attempts?name=Bo%20%3Cb%3E&level=" + level12()), "2025-12-31 23:51"));
  // The zone's slash is percent-encoded in the cookie and has to be decoded before the zone is
  // looked up. Tokyo is nine hours ahead of UTC, which moves the date as well as the hour.
  const std::string tokyo = page("/attempts?name=Bo%20%3Cb%3E&level=" + level12(), {{"Cookie", "xmarks_tz=Asia%2FTokyo"}});
  EXPECT_TRUE(has(tokyo, "2026-01-01 08:51")) << tokyo;
  EXPECT_TRUE(has(tokyo, "times in Asia/Tokyo"));
  // A zone that does not exist falls back to the service's own, and the page still answers 200.
  EXPECT_TRUE(has(page("/class", {{"Cookie", "xmarks_tz=Mars%2FOlympus"}}), "times in Europe/London"));
}

TEST_F(Play, APlayersWinsMadeByHintsAreNotTheBestOfTheClass) {
  aLesson();
  // Scores go straight into the store, beside the events aLesson() posted. Cy's 4 presses beat
  // Ann's 6, so by presses alone he would be the best of the class; only his hint events speak
  // against it.
  store.add({code, server::Score{"Cy", "cy-device-01", 4, 12, 0, 0, 20.5}, std::nullopt}, now);
  store.add({code, server::Score{"Ann", "ann-device-1", 6, 12, 0, 2, 70.0}, std::nullopt}, now);
  const std::string cy = page("/player?name=Cy");
  EXPECT_TRUE(has(cy, "(by hints)"));
  // The entity is the star that marks a best result.
  EXPECT_FALSE(has(cy, "&#9733;")) << cy;
  EXPECT_TRUE(has(cy, "won in") || has(cy, "4 presses (fewest 4), by hints"));
}

TEST_F(Play, TheScoresAsDataAreEveryRowOnceHoweverManyPagesTheyTake) {
  // Enough rows for several pages and more than a megabyte, which goes through a file.
  for (int i = 0; i < 15000; ++i)
    store.add({code, server::Score{std::string(40, 'p') + std::to_string(i % 7), "device-" + std::to_string(10000 + i), 1 + i % 50, 3, 0, 0, 1.0},
               std::nullopt},
              now + i);
  // The rows share seven names but each has its own device and a time one millisecond after the
  // last, so a device names exactly one row and the order is certain.
  const Response csv = ask("GET", "/c/" + code + "/scores.csv");
  ASSERT_EQ(csv.status, 200);
  // So large an answer comes as an open file with a length and not in the body.
  ASSERT_TRUE(csv.file);
  std::string text(csv.file->length, '\0');
  // Reads from offset 0 whatever the file's own position is, and insists on the full length in one
  // read.
  ASSERT_EQ(::pread(csv.file->fd, text.data(), text.size(), 0), ssize_t(text.size()));
  ::close(csv.file->fd);
  // 15000 rows and the heading line. Together with the devices looked for below, it shows rows
  // neither lost nor repeated.
  EXPECT_EQ(occurrences(text, "\r\n"), 15001u);
  for (int i : {0, 1999, 2000, 14999}) EXPECT_TRUE(has(text, "\"device-" + std::to_string(10000 + i) + "\"")) << i;
  // The last row added is device 10000 + 14999, the first is device 10000.
  EXPECT_LT(text.find("device-24999"), text.find("device-10000")) << "newest first";
}

// The live page's events, through the real front end: a post tells the open page within 2 s.
TEST_F(Play, AnOpenPageIsToldOfAChangeWithinTwoSeconds) {
  // The front end hands its requests to the same service that post() calls directly, so a post
  // made here without a socket still has to reach the page open on one.
  server::http::Server http(server::http::Limits{}, [this](const server::http::Request& r) { return service->answer(r); });
  std::string error;
  // Port 0 lets the system pick a free one, which http.port() then tells.
  ASSERT_TRUE(http.listen("127.0.0.1", 0, std::nullopt, error)) << error;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(std::uint16_t(http.port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const std::string ask = "GET /c/" + code + "/live HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(fd, ask.data(), ask.size(), 0), ssize_t(ask.size()));
  // Reads until the text has come, the time is up or the connection closes, and returns only what
  // this call read. Bytes that came along after the wanted text are not kept for the next call.
  auto readFor = [&](milliseconds most, const std::string& until) {
    std::string got;
    const auto end = steady_clock::now() + most;
    while (!has(got, until) && steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      // Waits at most 50 ms at a time, so the loop gets back to its deadline even when nothing
      // arrives.
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, std::size_t(n));
    }
    return got;
  };
  // The retry line belongs to the stream itself, so once it is here the page is being served and
  // the posts below come after its opening.
  const std::string head = readFor(seconds(2), "retry: 2000");
  EXPECT_TRUE(has(head, "HTTP/1.1 200")) << head;
  EXPECT_TRUE(has(head, "text/event-stream")) << head;
  // Another class's change says nothing here; this class's is told.
  const std::string other = server::newClassCode();
  store.addClass({other, "6A", false, kNow});
  ASSERT_EQ(post(batch("Zed", "zed-device-1", {event(kNow, "opened")}), {{"Content-Type", "application/json"}},
                 "/c/" + other + "/api/v2/events")
                .status,
            201);
  // Nothing is to arrive, so this waits out its full 300 ms.
  EXPECT_FALSE(has(readFor(milliseconds(300), "event: change"), "event: change"));
  // Taken before the post, so the two seconds cover saving the batch as well as telling the page.
  const auto posted = steady_clock::now();
  ASSERT_EQ(post(batch("Ann", "ann-device-1", {event(kNow, "opened")})).status, 201);
  EXPECT_TRUE(has(readFor(seconds(2), "event: change"), "event: change"));
  EXPECT_LT(steady_clock::now() - posted, seconds(2));
  // A viewer's fifth live page is refused at once, leaving the browser connections for the
  // pages themselves; the page still works with its refresh link.
  std::vector<int> more;
  // The first page is still open, so these four make five. It has to stay open until they are
  // counted.
  for (int i = 0; i < 4; ++i) {
    more.push_back(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(::connect(more.back(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(::send(more.back(), ask.data(), ask.size(), 0), ssize_t(ask.size()));
  }
  // The four come at once, so which of them is the fifth is the workers' order.
  int refused = 0;
  for (int other : more) {
    std::string head;
    // Reads up to the blank line that ends the headers; a live page's body has no end to wait for.
    for (const auto end = steady_clock::now() + seconds(2); !has(head, "\r\n\r\n") && steady_clock::now() < end;) {
      pollfd p{other, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[1024];
      const ssize_t n = ::recv(other, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, std::size_t(n));
    }
    refused += has(head, "HTTP/1.1 503") ? 1 : 0;
  }
  // Four of the five stay open and exactly one gets a 503, whichever it was.
  EXPECT_EQ(refused, 1);
  for (int other : more) ::close(other);
  // The stop ends the stream at once rather than waiting out its grace.
  const auto stopping = steady_clock::now();
  // The first stream is still open on this side, so a stop that waited for it would take the five
  // seconds and fail the check below.
  http.stop(seconds(5));
  EXPECT_LT(steady_clock::now() - stopping, seconds(2));
  ::close(fd);
}

}  // namespace
