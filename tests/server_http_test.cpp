/*
 * Drives the score service through real HTTP requests on the loopback address and checks statuses,
 * headers, bodies, stored rows and log lines. The fixture builds a store, a service over it and a
 * server whose handler calls the service; a test either posts a score as the game does or puts a
 * row in the store directly, then reads pages, JSON or CSV back. Store, clock and log lines are
 * shared between the test and the server, so the clock is atomic and the log has a lock. The last
 * test leaves the service out and starts and stops bare servers on one port.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <optional>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "server/score_service.hpp"
#include "server/score_store.hpp"
#include "test_store.hpp"

namespace {

using server::Score;
using server::StoredScore;

using MemoryStore = TestStore;

// Rows are dated relative to this fixed instant, so expected timestamps can be written out in
// full: a row from 20 minutes before reads 2025-12-31T23:40:00.000Z.
constexpr std::int64_t kNow = 1'767'225'600'000;  // 2026-01-01 00:00 UTC
constexpr const char* kForm = "application/x-www-form-urlencoded";
constexpr const char* kOrigin = "https://class.example";

// The duration is a decimal comma in percent-encoding: 12%2C5 decodes to 12,5 and must be stored
// as 12.5, as kGood has it. In the Score initialisers steps come before level, so 12, 3 means 12
// steps on level 3.
const std::string kGoodBody = "name=Ann&udid=0a1B2c3D-4e5F&steps=12&level=3&redos=1&obstades=2&duration=12%2C5";
const Score kGood{"Ann", "0a1B2c3D-4e5F", 12, 3, 1, 2, 12.5};

// The score service on 127.0.0.1, on a port the system picks, over a store in memory.
struct ScoreHttp : ::testing::Test {
  MemoryStore store;
  // Atomic because a test moves the clock while the server's handler may read it through nowMs.
  std::atomic<std::int64_t> now = kNow;
  // Guards logLines, which the log callback appends to while the test reads it.
  std::mutex logMutex;
  std::vector<std::string> logLines;
  std::unique_ptr<server::ScoreService> service;
  // Declared last of the objects so that it is destroyed first: its callbacks go through the
  // service, which in turn uses the store, clock and log above.
  std::unique_ptr<server::http::Server> http;
  int port = 0;

  // The service has to exist before the server listens, since the handler dereferences it on the
  // first request.
  void SetUp() override {
    service = std::make_unique<server::ScoreService>(
        store, server::ScoreServiceOptions{.allowedOrigins = {kOrigin},
                                           .nowMs = [this] { return now.load(); },
                                           .log =
                                               [this](const std::string& line) {
                                                 std::lock_guard lock(logMutex);
                                                 logLines.push_back(line);
                                               }});
    http = std::make_unique<server::http::Server>(
        server::http::Limits{}, [this](const server::http::Request& r) { return service->answer(r); },
        [this](const server::http::Request& r, int status, std::chrono::milliseconds took) {
          service->logAnswer(r, status, took);
        });
    std::string error;
    // Port 0 asks the system for a free port, so the real number is known only after listen
    // succeeds. A failed ASSERT here keeps the test body from running.
    ASSERT_TRUE(http->listen("127.0.0.1", 0, std::nullopt, error)) << error;
    port = http->port();
  }
  // Stops the server while the members its callbacks reach through this are still alive.
  void TearDown() override { http->stop(std::chrono::milliseconds(0)); }

  // Uses a new client for each call, so no connection carries over between requests. The result is
  // false when no response arrived, which is why callers assert on it before reading the status.
  httplib::Result post(const std::string& body, const std::string& type = kForm,
                       const std::string& path = "/api/v2//kelvark/scores", const httplib::Headers& headers = {}) {
    httplib::Client client("127.0.0.1", port);
    return client.Post(path.c_str(), headers, body, type.c_str());
  }
  // The path goes out with its query, and callers write special characters percent-encoded
  // themselves.
  httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) {
    httplib::Client client("127.0.0.1", port);
    return client.Get(path.c_str(), headers);
  }
  // A row put straight in the store, `minutesAgo` before now.
  void keep(const Score& score, int minutesAgo) {
    // Skips HTTP and the service's checks. The time counts from kNow, not from the movable clock:
    // 30 minutes ago is kNow - 1,800,000.
    store.add(server::ScorePost{server::kDefaultClassCode, score, std::nullopt}, kNow - minutesAgo * 60'000LL);
  }

  // The log lines so far, once there are `count` (the line is written after the answer).
  std::vector<std::string> logged(std::size_t count) {
    // Polls up to 1000 times with a pause of 1 ms between tries. If the lines never come it
    // returns the shorter list rather than failing, so the caller must check the size.
    for (int i = 0; i < 1000; ++i) {
      {
        // The lock is released at the end of this block, before the sleep, so the server can
        // append its line in the meantime.
        std::lock_guard lock(logMutex);
        if (logLines.size() >= count) return logLines;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(logMutex);
    return logLines;
  }
};

// Steps on by one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST_F(ScoreHttp, AGoodPostIsKeptAtEitherPathAndARepeatWithinTenMinutesOnlyOnce) {
  struct Case {
    const char* path;
    std::int64_t minutesLater;
    std::size_t kept;  // rows afterwards
  };
  // The cases run in order against one store, so kept is a running total. The last one also shows
  // that the window runs from the kept row: the repeat at 9 minutes does not extend it, or the
  // post at 11 would be dropped as well.
  const Case cases[] = {
      {"/api/v2//kelvark/scores", 0, 1},
      {"/api/v2/kelvark/scores", 0, 1},   // the same score again at once
      {"/api/v2//kelvark/scores", 9, 1},  // still within ten minutes
      {"/api/v2//kelvark/scores", 11, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " +" + std::to_string(c.minutesLater));
    now = kNow + c.minutesLater * 60'000;
    // A charset parameter after the media type must not get the form refused.
    auto res = post(kGoodBody, "application/x-www-form-urlencoded; charset=UTF-8", c.path);
    ASSERT_TRUE(res);
    // A repeat that is not stored is still answered with 201, the same as a new score.
    EXPECT_EQ(res->status, 201) << res->body;
    ASSERT_EQ(store.all().size(), c.kept);
  }
  // Rows come back in the order they were added: the front is the first post and the back the one
  // from 11 minutes later.
  EXPECT_EQ(store.all().front().score, kGood);
  EXPECT_EQ(store.all().front().receivedAtMs, kNow);
  EXPECT_EQ(store.all().back().receivedAtMs, kNow + 11 * 60'000);
}

TEST_F(ScoreHttp, AWrongPostIsRefusedWithOneLineAndNothingKept) {
  struct Case {
    std::string body;
    std::string type;
    int status;
    std::string line;
  };
  // Over the limit by itself, at 5 + 8192 bytes. Paired with text/plain below it still expects
  // 413, so the size is judged before the content type.
  const std::string padding = "&pad=" + std::string(8192, 'x');
  // Control characters and broken UTF-8 are expected back as visible text, such as a backslash
  // followed by x0a, which keeps the answer on a single line. Steps may be 0, but level starts at
  // 1.
  const Case cases[] = {
      {"name=Ann&udid=0a1B2c3D-4e5F&steps=-1&level=3&redos=1&obstades=2&duration=1", kForm, 400,
       "steps: must be a whole number from 0 to 1000000, not \"-1\""},
      {"name=Ann%0A&udid=0a1B2c3D-4e5F&steps=1&level=3&redos=1&obstades=2&duration=1", kForm, 400,
       "name: must have no control characters, not \"Ann\\x0a\""},
      {"name=Ann&udid=0a1B2c3D-4e5F&steps=1&level=3&redos=1&duration=1", kForm, 400, "obstades: missing"},
      {"name=Ann&udid=0a1B2c3D-4e5F&steps=1&level=0&redos=1&obstades=2&duration=1", kForm, 400,
       "level: must be a whole number from 1 to 1000000, not \"0\""},
      {"name=%E0%A4&udid=0a1B2c3D-4e5F&steps=1&level=3&redos=1&obstades=2&duration=1", kForm, 400,
       "name: must be valid UTF-8, not \"\\xe0\\xa4\""},
      {kGoodBody + "&name=Bob", kForm, 400, "name: given more than once"},
      {kGoodBody + "&x=%G1", kForm, 400, "body: a broken %-escape in \"x=%G1\""},
      {kGoodBody, "application/json", 415,
       "Content-Type: must be application/x-www-form-urlencoded, not \"application/json\""},
      {kGoodBody, "text/plain", 415, "Content-Type: must be application/x-www-form-urlencoded, not \"text/plain\""},
      {kGoodBody + padding, kForm, 413, "body: more than 8192 bytes"},
      {kGoodBody + padding, "text/plain", 413, "body: more than 8192 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto res = post(c.body, c.type);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.line + "\n");
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    // The store is shared by the cases, so a row let in by one would fail this check in the later
    // ones too.
    EXPECT_TRUE(store.all().empty());
  }
  // A body of just 8 KiB is still a post.
  const std::string full = kGoodBody + "&pad=" + std::string(8192 - kGoodBody.size() - 5, 'x');
  // The form is 79 bytes and "&pad=" is 5, which leaves 8108 fill characters to land exactly on
  // the limit. The field pad is unknown to the service and does not stop the post.
  ASSERT_EQ(full.size(), 8192u);
  EXPECT_EQ(post(full)->status, 201);
}

TEST_F(ScoreHttp, AStoreThatFailsIsA503WithOneLine) {
  store.failing = true;
  struct Case {
    std::string path;
    const char* type;
  };
  // The failure keeps the content type of its route: plain text for the API and the CSV, HTML for
  // the pages.
  for (const Case& c : {Case{"/api/v2//kelvark/scores", "text/plain"}, Case{"/api/v2/scores", "text/plain"},
                        Case{"/scores.csv", "text/plain"}, Case{"/", "text/html"}, Case{"/level/3", "text/html"},
                        Case{"/player?name=Ann", "text/html"}}) {
    SCOPED_TRACE(c.path);
    // Of these paths, the one with the double slash is posted to and the others are fetched.
    auto res = c.path.starts_with("/api/v2//") ? post(kGoodBody) : get(c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    // Searching backwards from position 0 makes this a prefix test, so a charset after the type is
    // accepted.
    EXPECT_EQ(res->get_header_value("Content-Type").rfind(c.type, 0), 0u);
    EXPECT_NE(res->body.find("store: disk full"), std::string::npos) << res->body;
  }
}

TEST_F(ScoreHttp, OnlyAnOriginOnTheListGetsCorsHeaders) {
  struct Case {
    std::string method, path, origin;
    int status;
    bool allowed;
  };
  // Without an Origin header a post is ordinary and succeeds. A foreign origin is refused outright
  // only on POST; a preflight or GET is answered normally but without the CORS headers, so a
  // browser keeps the result from the page. One origin has the permitted one as its prefix, so
  // comparing beginnings would wrongly let it through.
  const Case cases[] = {
      {"POST", "/api/v2//kelvark/scores", kOrigin, 201, true},
      {"POST", "/api/v2//kelvark/scores", "https://elsewhere.example", 403, false},  // a page elsewhere posts nothing
      {"POST", "/api/v2//kelvark/scores", "", 201, false},
      {"OPTIONS", "/api/v2//kelvark/scores", kOrigin, 204, true},
      {"OPTIONS", "/api/v2/kelvark/scores", "https://class.example.evil", 204, false},
      {"GET", "/api/v2/scores", kOrigin, 200, true},
      {"GET", "/scores.csv", "null", 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " from " + c.origin);
    httplib::Headers headers;
    // An empty origin stands for no header at all, not for a header with an empty value.
    if (!c.origin.empty()) headers.emplace("Origin", c.origin);
    httplib::Client client("127.0.0.1", port);
    auto res = c.method == "POST"      ? client.Post(c.path.c_str(), headers, kGoodBody, kForm)
               : c.method == "OPTIONS" ? client.Options(c.path.c_str(), headers)
                                       : client.Get(c.path.c_str(), headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    // A missing header reads as an empty string, so one comparison covers both the echoed origin
    // and its absence.
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), c.allowed ? c.origin : "");
    EXPECT_EQ(res->has_header("Access-Control-Allow-Methods"), c.allowed && c.method == "OPTIONS");
    if (c.allowed && c.method == "OPTIONS") {
      EXPECT_NE(res->get_header_value("Access-Control-Allow-Headers").find("Content-Type"), std::string::npos);
    }
  }
}

TEST_F(ScoreHttp, TheClassPageShowsTheLatestWinsAndAPlayersPageTheirDevicesAndEscapesEveryName) {
  const std::string hostile = "<script>alert(\"x\")</script> & 'Bob'";
  keep({"Ann", "ann-phone-1", 9, 3, 0, 0, 20.0}, 30);
  keep({"Ann", "ann-tablet-2", 12, 4, 2, 1, 31.5}, 20);
  keep({hostile, "bob-device", 15, 3, 1, 3, 12.5}, 10);
  // Posted with the game's form too: the same text through the whole path.
  ASSERT_EQ(post("name=%3Cscript%3Ealert%28%22x%22%29%3C%2Fscript%3E+%26+%27Bob%27&udid=bob-device&steps=9"
                 "&level=4&redos=0&obstades=0&duration=40")
                ->status,
            201);
  // All five characters special to HTML occur in the name, and the apostrophe must come out as a
  // numeric entity.
  const std::string escaped = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;Bob&#39;";
  for (const char* path : {"/", "/class"}) {
    SCOPED_TRACE(path);
    auto res = get(path);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    const std::string& page = res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page.find("<meta name=\"viewport\""), std::string::npos);
    // Holds only while the page has no plain script tag of its own; adding one to the template
    // would fail this check.
    EXPECT_EQ(page.find("<script>"), std::string::npos) << "nothing from a name is markup";
    EXPECT_EQ(page.find(hostile), std::string::npos);
    EXPECT_NE(page.find(escaped), std::string::npos);
    // In the link a space is %20 and the apostrophe %27, although the posted form wrote its spaces
    // as plus signs.
    EXPECT_NE(page.find("href=\"/player?name=%3Cscript%3Ealert%28%22x%22%29%3C%2Fscript%3E%20%26%20%27Bob%27\""),
              std::string::npos);
    // Newest first: the hostile name won last.
    EXPECT_LT(page.find(escaped), page.find(">Ann</a>"));
    for (const char* link : {"<a href=\"/level/3\">Level 3</a>", "<a href=\"/level/4\">Level 4</a>"})
      EXPECT_NE(page.find(link), std::string::npos) << link;
  }
  auto res = get("/player?name=Ann");
  ASSERT_TRUE(res);
  const std::string& page = res->body;
  // Ann's devices fold under her name; each win against its level's fewest presses: level 3's
  // is Ann's 9, level 4's the other player's 9.
  EXPECT_NE(page.find("<details><summary>2 devices</summary><ul><li><code>ann-phone-1</code></li>"
                      "<li><code>ann-tablet-2</code></li></ul></details><p>2 levels won"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<b>9</b> <span class=\"best\""), std::string::npos);
  // Ann's 12 on level 4 is set against the 9 steps posted over HTTP above, so the best is taken
  // across players.
  EXPECT_NE(page.find("12 <span class=\"note\">(best 9)</span>"), std::string::npos);
}

TEST_F(ScoreHttp, ALevelsPageIsItsLeaderboardOneRowForEachPlayer) {
  keep({"Ann", "ann-phone-1", 12, 3, 0, 0, 20.0}, 30);
  keep({"Ann", "ann-phone-1", 9, 3, 0, 0, 25.0}, 20);
  keep({"Cy", "cy-phone-01", 9, 3, 1, 0, 18.0}, 10);
  keep({"Dee & co", "dee-phone-1", 30, 3, 4, 5, 99.0}, 5);
  keep({"Ed", "ed-phone-01", 1, 4, 0, 0, 1.0}, 5);
  auto res = get("/level/3");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const std::string& page = res->body;
  // Ann's two wins on level 3 collapse into one row and Ed's win is on level 4, which leaves Ann,
  // Cy and Dee.
  EXPECT_EQ(occurrences(page, "<tr><td class=\"n\">"), 3u);
  const std::size_t cy = page.find(">Cy</a>"), ann = page.find(">Ann</a>"), dee = page.find(">Dee &amp; co</a>");
  // Asserting this one position is enough for all three: npos is the largest value, so with dee
  // found, ann < dee proves Ann is there, and cy < ann proves the same for Cy.
  ASSERT_NE(dee, std::string::npos);
  EXPECT_LT(cy, ann);  // the same presses, a shorter time
  EXPECT_LT(ann, dee);
  EXPECT_EQ(page.find(">Ed</a>"), std::string::npos);
  EXPECT_EQ(page.find("<td class=\"n\">12</td>"), std::string::npos) << "only Ann's best";

  struct Case {
    const char* path;
    int status;
  };
  // A level in range that nobody has won is an empty leaderboard with 200. Outside 1 to 1000000,
  // or not a number, it is a 404, still served as HTML.
  for (const Case& c : {Case{"/level/7", 200}, Case{"/level/0", 404}, Case{"/level/abc", 404},
                        Case{"/level/1000001", 404}, Case{"/level/-1", 404}}) {
    SCOPED_TRACE(c.path);
    auto other = get(c.path);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, c.status);
    EXPECT_EQ(other->get_header_value("Content-Type"), "text/html; charset=utf-8");
  }
}

TEST_F(ScoreHttp, APlayersPageChartsTheirLevelsOverTime) {
  keep({"Zoë <b>", "zoe-phone-1", 9, 1, 0, 0, 20.0}, 60);
  keep({"Zoë <b>", "zoe-phone-1", 9, 2, 0, 0, 20.0}, 30);
  keep({"Zoë <b>", "zoe-tablet1", 9, 3, 0, 0, 20.0}, 10);
  keep({"Other", "other-phone", 9, 5, 0, 0, 20.0}, 10);
  auto res = get("/player?name=Zo%C3%AB%20%3Cb%3E");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const std::string& page = res->body;
  EXPECT_NE(page.find("<h1>Zoë &lt;b&gt;</h1>"), std::string::npos);
  EXPECT_EQ(page.find("<b>Zo"), std::string::npos);
  EXPECT_NE(page.find("<svg"), std::string::npos);
  // One circle for each of the three levels won; the other player's win adds none.
  EXPECT_EQ(occurrences(page, "<circle"), 3u);
  EXPECT_NE(page.find("<polyline"), std::string::npos);
  EXPECT_NE(page.find("2 devices"), std::string::npos);
  EXPECT_EQ(page.find("other-phone"), std::string::npos);

  struct Case {
    const char* path;
    int status;
    const char* says;
  };
  // A well-formed name without wins is a 404, while a missing or malformed one is a 400.
  for (const Case& c : {Case{"/player?name=Nobody", 404, "No levels won under this name."},
                        Case{"/player", 400, "name: missing"},
                        Case{"/player?name=a%01b", 400, "name: must have no control characters"}}) {
    SCOPED_TRACE(c.path);
    auto other = get(c.path);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, c.status);
    EXPECT_NE(other->body.find(c.says), std::string::npos) << other->body;
  }
}

TEST_F(ScoreHttp, TheRowsAsJsonAndCsvAreEscapedAndFiltered) {
  keep({"Ann \"A\", \\ <x>", "ann-phone-1", 12, 3, 1, 2, 12.5}, 30);
  keep({"=HYPERLINK(\"http://x\")", "-ann-phone", 7, 3, 0, 0, 0.25}, 20);
  keep({"Cy", "cy-phone-01", 5, 4, 0, 0, 3}, 10);
  auto json = get("/api/v2/scores?level=3");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->status, 200);
  EXPECT_EQ(json->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(json->body,
            "[\n"
            "{\"id\":2,\"receivedAt\":\"2025-12-31T23:40:00.000Z\",\"name\":\"=HYPERLINK(\\\"http://x\\\")\","
            "\"udid\":\"-ann-phone\",\"level\":3,\"steps\":7,\"redos\":0,\"obstades\":0,\"duration\":0.25},\n"
            "{\"id\":1,\"receivedAt\":\"2025-12-31T23:30:00.000Z\",\"name\":\"Ann \\\"A\\\", \\\\ \\u003cx\\u003e\","
            "\"udid\":\"ann-phone-1\",\"level\":3,\"steps\":12,\"redos\":1,\"obstades\":2,\"duration\":12.5}\n"
            "]\n");
  auto csv = get("/scores.csv");
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->status, 200);
  EXPECT_EQ(csv->get_header_value("Content-Type"), "text/csv; charset=utf-8");
  // Quotes inside a field are doubled, and text starting with = or - gets a leading apostrophe, so
  // that a spreadsheet doesn't read it as a formula. Level stands before steps here, the reverse
  // of the Score initialisers.
  EXPECT_EQ(csv->body,
            "received_at,name,udid,level,steps,redos,obstades,duration\r\n"
            "\"2025-12-31T23:50:00.000Z\",\"Cy\",\"cy-phone-01\",4,5,0,0,3\r\n"
            "\"2025-12-31T23:40:00.000Z\",\"'=HYPERLINK(\"\"http://x\"\")\",\"'-ann-phone\",3,7,0,0,0.25\r\n"
            "\"2025-12-31T23:30:00.000Z\",\"Ann \"\"A\"\", \\ <x>\",\"ann-phone-1\",3,12,1,2,12.5\r\n");

  struct Case {
    const char* path;
    int status;
    std::size_t rows;
    const char* line;
  };
  const Case cases[] = {
      {"/api/v2/scores?name=Cy", 200, 1, ""},
      {"/api/v2/scores?udid=ann-phone-1&level=3", 200, 1, ""},
      {"/api/v2/scores?level=9", 200, 0, ""},
      {"/scores.csv?level=4", 200, 1, ""},
      {"/api/v2/scores?level=0", 400, 0, "level: must be a whole number from 1 to 1000000, not \"0\"\n"},
      {"/scores.csv?udid=short", 400, 0, "udid: must be 8 to 64 of 0-9, A-Z, a-z and '-', not \"short\"\n"},
      {"/api/v2/scores?name=%0A", 400, 0, "name: must have no control characters, not \"\\x0a\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = get(c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    // A refusal is compared as a whole body, so rows matters only for 200 and line only for the
    // others.
    if (c.status != 200) {
      EXPECT_EQ(res->body, c.line);
    } else if (std::string(c.path).starts_with("/scores.csv")) {
      // The header line ends in CRLF as well, hence one more than the rows.
      EXPECT_EQ(occurrences(res->body, "\r\n"), c.rows + 1);
    } else {
      EXPECT_EQ(occurrences(res->body, "\"id\":"), c.rows);
    }
  }
}

TEST_F(ScoreHttp, EachRequestIsOneLogLineOfMethodPathStatusAndMilliseconds) {
  struct Case {
    std::string method, path;
    std::string logged;  // the line before its milliseconds
  };
  // The query is left out of the logged path, and decoded control characters appear as escapes, so
  // a request can't break its line in two.
  const Case cases[] = {
      {"POST", "/api/v2//kelvark/scores", "POST /api/v2//kelvark/scores 201 "},
      {"GET", "/api/v2/scores?name=%0Aevil&level=3", "GET /api/v2/scores 400 "},
      {"GET", "/no%0Dwhere%1B", "GET /no\\x0dwhere\\x1b 404 "},
      {"GET", "/level/3", "GET /level/3 200 "},
  };
  std::size_t count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = c.method == "POST" ? post(kGoodBody) : get(c.path);
    ASSERT_TRUE(res);
    // Waiting for each line before the next request keeps the order certain, so the last line
    // belongs to this case.
    const auto lines = logged(++count);
    ASSERT_EQ(lines.size(), count);
    const std::string& line = lines.back();
    EXPECT_EQ(line.rfind(c.logged, 0), 0u) << line;
    // The min keeps substr from throwing when a line is shorter than the expected prefix. The
    // whole remainder has to match, so nothing may follow the milliseconds.
    EXPECT_TRUE(std::regex_match(line.substr(std::min(line.size(), c.logged.size())), std::regex("[0-9]+ms"))) << line;
  }
}

// Started and stopped over and over on one port, with clients coming all the while: each stop
// lets go of the port for the next server, and none takes the process down (the library's own
// early letting-go raced with its threads and aborted now and then).
TEST(HttpServerStops, OverAndOverOnOnePortWithClientsComing) {
  // Zero lets the system choose in the first round; later rounds ask for that same port again, so
  // listen fails if the previous stop didn't release it.
  int port = 0;
  for (int round = 0; round < 40; ++round) {
    server::http::Server http(server::http::Limits{}, [](const server::http::Request&) {
      return server::http::Response::text(200, "ok");
    });
    std::string error;
    // Checked before the client thread starts: a failed ASSERT returns at once, and destroying a
    // thread that was not joined would end the process.
    ASSERT_TRUE(http.listen("127.0.0.1", port, std::nullopt, error)) << "round " << round << ": " << error;
    port = http.port();
    std::thread client([port] {
      // The results are ignored, since the server may stop before or during any of these requests.
      for (int i = 0; i < 5; ++i) httplib::Client("127.0.0.1", port).Get("/");
    });
    // Even rounds stop with no grace time and odd ones allow 50 ms. The join comes afterwards so
    // that the stop can overlap with requests still arriving.
    http.stop(std::chrono::milliseconds(round % 2 == 0 ? 0 : 50));
    client.join();
  }
}

}  // namespace
