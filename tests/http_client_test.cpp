/*
 * Checks how forms are encoded, how the curl client carries posts, and how the game's score post
 * behaves over that client. The tests mostly post to a small service that records what reaches it,
 * so they can compare both ends: the bytes received, and the reply or error the request finishes
 * with. The client tests poll the client themselves through finish, while the fixture hands it to
 * the engine and runs frames instead. The fixture's tests then read the outcome from the game's
 * log lines that begin with WWW, and wait for those lines before counting on a reply.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "game/screens/global_data.hpp"
#include "game_fixture.hpp"
#include "platform/net/curl_http.hpp"
#include "platform/form_encoding.hpp"
#include "test_service.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using platform::net::CurlHttp;

// Polls until the request ends, for at most a few seconds of real time.
bool finish(CurlHttp& http, const platform::HttpRequest& request, double seconds = 5) {
  // A steady clock keeps the deadline from moving when the system time is changed.
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  // The request is tested before the first poll, so one already refused by the client returns at
  // once without waiting.
  while (!request.isDone() && Clock::now() < end) {
    http.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Asking again, rather than returning true, covers both ways out of the loop: a timeout gives
  // false, and a request completed by the very last poll still counts.
  return request.isDone();
}

// ---- the body ----

TEST(FormEncoding, KeepsLettersDigitsAndStarDashDotUnderscoreAndEncodesEveryOtherByte) {
  // Encoding works on bytes, not characters: ë is the two UTF-8 bytes C3 AB and so becomes two
  // escapes. The string with a zero byte is built with its length, since a plain literal would end
  // at the zero and test an empty text.
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09*-._", "AZaz09*-._"},
      {"Ann Lee", "Ann+Lee"},
      {"&+=%", "%26%2B%3D%25"},
      {"~!'()/?#:@", "%7E%21%27%28%29%2F%3F%23%3A%40"},
      {"Zoë", "Zo%C3%AB"},
      {"名前", "%E5%90%8D%E5%89%8D"},
      {"a\nb\t", "a%0Ab%09"},
      {std::string("\0\xff", 2), "%00%FF"},
      {"", ""},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(platform::net::formEncode(text), encoded) << text;
}

// An empty value keeps its equals sign, as in "name=". The & inside "1&2" becomes %26, so a bare &
// in the body only ever separates pairs.
TEST(FormEncoding, JoinsThePairsInTheFormsOrder) {
  platform::Form form{{"name", ""}, {"b c", "1&2"}, {"a", "x=y"}};
  EXPECT_EQ(platform::net::encodeFormBody(form), "name=&b+c=1%262&a=x%3Dy");
  EXPECT_EQ(platform::net::encodeFormBody({}), "");
}

// ---- the client on its own ----

// curl, and the TLS library it brings, come into the game with its first post, not with
// the client.
TEST(CurlHttp, LoadsCurlWithTheFirstPostOnly) {
  // In a fresh process of its own, whatever ran before in this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells which step failed: 1 means curl was already loaded before a post, 2 that
  // the post failed, 3 that curl was still not loaded after it. _Exit ends the child at once,
  // without running destructors or exit handlers.
  EXPECT_EXIT(
      {
        auto loaded = [] {
          // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking
          // does not load it. A handle found this way still adds a reference, which dlclose gives
          // back.
          void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
          if (handle) dlclose(handle);
          return handle != nullptr;
        };
        CurlHttp http;
        http.poll();
        if (loaded()) std::_Exit(1);
        TestService service;
        auto request = http.postForm(service.address("/api/v2//kelvark/scores"), {{"level", "1"}});
        if (!finish(http, *request) || !request->error().empty()) std::_Exit(2);
        std::_Exit(loaded() ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

TEST(CurlHttp, PostsTheEncodedFormAndFinishesWithTheReply) {
  TestService service;
  CurlHttp http;
  auto request = http.postForm(service.address("/api/v2//kelvark/scores"), {{"name", "A b"}, {"level", "3"}});
  // The client counts as busy from the call itself, before any poll has run.
  EXPECT_TRUE(http.busy());
  ASSERT_TRUE(finish(http, *request));
  EXPECT_FALSE(http.busy());
  EXPECT_EQ(request->error(), "");
  EXPECT_EQ(request->text(), "saved");
  auto got = service.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].path, "/api/v2//kelvark/scores");
  EXPECT_EQ(got[0].contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(got[0].body, "name=A+b&level=3");
}

TEST(CurlHttp, PostsAJsonTextByteForByteAsApplicationJsonWithItsKey) {
  TestService service;
  CurlHttp http;
  // The quotes, the ë, the ampersand, the spaces and the line break would all be changed by form
  // encoding, so an equal body shows that the text went out as given.
  const std::string json = "{\"version\":1,\"name\":\"Zo\u00eb & Jo\",\n \"events\":[]}";
  auto request = http.postJson(service.address("/api/v2/events"), json, "0123456789abcdef");
  ASSERT_TRUE(finish(http, *request));
  EXPECT_EQ(request->error(), "");
  auto got = service.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "/api/v2/events");
  EXPECT_EQ(got[0].contentType, "application/json");
  EXPECT_EQ(got[0].body, json);
  EXPECT_EQ(got[0].idempotencyKey, "0123456789abcdef");
}

TEST(CurlHttp, SendsTheIdempotencyKeyGivenAndNoneWithoutAndRefusesOneAHeaderCannotCarry) {
  TestService service;
  const struct {
    const char* name;
    std::string key;
    std::optional<std::string> received;  // none: no header; and nothing at all for a refused key
    bool refused;
  } cases[] = {
      {"no key", "", std::nullopt, false},
      {"a kept score's id", "0123456789abcdef", "0123456789abcdef", false},
      {"a line break, which would start a header of its own", "0123456789abcdef\r\nX-Level: 99", std::nullopt, true},
      {"a byte past ASCII", "caf\xc3\xa9", std::nullopt, true},
  };
  CurlHttp http;
  // The service keeps its requests across the cases, so the expected total grows by one for each
  // accepted key, to 1 and then 2; refused keys leave it alone.
  std::size_t sent = 0;
  for (const auto& c : cases) {
    auto request = http.postForm(service.address(), {{"level", "1"}}, c.key);
    if (c.refused) {
      // There is no poll before this check: a refusal must be complete when postForm returns.
      EXPECT_TRUE(request->isDone()) << c.name << ": finished at once";
      EXPECT_EQ(request->error(), "the idempotency key holds a character a header cannot carry") << c.name;
      EXPECT_EQ(request->idempotencyKey(), c.key) << c.name;
      continue;
    }
    ASSERT_TRUE(finish(http, *request)) << c.name;
    EXPECT_EQ(request->error(), "") << c.name;
    auto got = service.received();
    ASSERT_EQ(got.size(), ++sent) << c.name;
    // Comparing optionals tells a request with no key header apart from one whose header is
    // present but empty.
    EXPECT_EQ(got.back().idempotencyKey, c.received) << c.name;
    EXPECT_EQ(got.back().body, "level=1") << c.name << ": the form as it was";
  }
  EXPECT_EQ(service.received().size(), 2u) << "a refused key sends nothing";
}

TEST(CurlHttp, AnAnswerOtherThan2xxIsAnErrorNamedByItsStatusLineAndRedirectsAreNotFollowed) {
  // The path chooses the answer: "/404" loses its slash, is read as 404, and returns status 404
  // with the body "body 404".
  TestService service([](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.path.substr(1));
    // With a Location to go to, a client that followed redirects would make one more request, and
    // the count at the end would be 6 instead of 5.
    if (res.status == 301) res.set_header("Location", "/elsewhere");
    res.set_content("body " + req.path.substr(1), "text/plain");
  });
  const std::pair<int, std::string> cases[] = {
      {200, ""},
      {201, ""},
      {301, "HTTP/1.1 301 Moved Permanently"},
      {404, "HTTP/1.1 404 Not Found"},
      {500, "HTTP/1.1 500 Internal Server Error"},
  };
  CurlHttp http;
  for (const auto& [status, error] : cases) {
    auto request = http.postForm(service.address("/" + std::to_string(status)), {});
    ASSERT_TRUE(finish(http, *request)) << status;
    EXPECT_EQ(request->error(), error) << status;
    EXPECT_EQ(request->status(), status);
    EXPECT_EQ(request->text(), "body " + std::to_string(status)) << "the reply is kept either way";
  }
  EXPECT_EQ(service.received().size(), std::size(cases)) << "nothing went to /elsewhere";
}

TEST(CurlHttp, KeepsTheFirst64KiBOfALongReply) {
  // 100 KiB is well past the limit, and the repeating alphabet makes position matter: the first 64
  // KiB start with 'a', the last 64 KiB with 'w', so keeping the wrong end would be noticed.
  // Cutting the reply short is not an error.
  std::string big(100 * 1024, ' ');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
  TestService service([&big](const httplib::Request&, httplib::Response& res) { res.set_content(big, "text/plain"); });
  CurlHttp http;
  auto request = http.postForm(service.address(), {});
  ASSERT_TRUE(finish(http, *request));
  EXPECT_EQ(request->error(), "");
  EXPECT_EQ(request->text(), big.substr(0, CurlHttp::kMaxReplyBytes));
}

TEST(CurlHttp, AnUnreachableServiceIsCurlsErrorText) {
  CurlHttp http;
  auto request = http.postForm("http://127.0.0.1:" + std::to_string(closedPort()) + "/api/v2/", {});
  ASSERT_TRUE(finish(http, *request));
  // Leaving out the first letter matches both "Connect" and "connect", as curl's wording may use
  // either.
  EXPECT_NE(request->error().find("onnect"), std::string::npos) << request->error();
}

TEST(CurlHttp, ShuttingDownEndsThePostsStillInFlight) {
  // A service that takes the connection and never answers.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so the system picks a free one at bind; getsockname then writes it back
  // into the same structure for the address below.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Listening is enough for the system to complete connections into the backlog. Nothing calls
  // accept, so the client can connect and send but gets no reply.
  ASSERT_EQ(::listen(s, 4), 0);
  socklen_t length = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  // Declared outside the inner block so that the request outlives the client and can be examined
  // after the client is destroyed.
  std::shared_ptr<platform::HttpRequest> request;
  {
    CurlHttp http;
    request = http.postForm("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", {{"a", "b"}});
    // About 40 ms of polling gets the post under way, so the client is destroyed with a request in
    // progress rather than one not yet started.
    for (int i = 0; i < 20; ++i) {
      http.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(request->isDone());
  }
  EXPECT_TRUE(request->isDone());
  EXPECT_FALSE(request->error().empty());
  ::close(s);
}

// ---- the game's score post over the real client ----

// Where a score service takes the scores, as the game joins its base and endpoint.
constexpr const char* kScorePath = "/api/v2//kelvark/scores";

// Plays the game with the real client in place. The client is a member here, so it is destroyed
// before the base fixture; TearDown must therefore take it away from the engine first.
struct RealScorePost : GameFixture {
  CurlHttp http;

  // The user name is static and outlives each test, so it is cleared before and after to keep one
  // test's name out of another's post.
  void SetUp() override { GlobalData::user_name.clear(); }
  void TearDown() override {
    runner.engine().setHttp(nullptr);
    GlobalData::user_name.clear();
  }

  // The game scene posting to `scoreUrl`, on level 1, which R, L, R win.
  void open(const std::string& scoreUrl) {
    // The settings go in when the scenes are registered and the client is set before the game
    // opens, so both are in place when the scene starts.
    content::Settings settings;
    settings.scoreUrl = scoreUrl;
    content::registerScenes(runner.engine(), settings);
    runner.engine().setHttp(&http);
    openGame();
    goToLevel(1);
    ASSERT_EQ(controller().getCurrentLevel(), 1);
  }

  // Settles before each press but not after the last one, so the caller sees the game just as that
  // press leaves it. winLevelOne relies on this to read the message.
  void pressAll(const std::string& presses) {
    for (char c : presses) {
      settle();
      press(c);
    }
  }

  void winLevelOne() {
    pressAll("RLR");
    EXPECT_TRUE(message().ends_with(" Level Complete!")) << message();
  }

  // From the next level, back to level 1 with the previous-level button.
  void backToLevelOne() {
    // The win moves the game on by itself, so the previous-level button leads to level 1 only once
    // level 2 has arrived.
    runner.runUntil([&] { return controller().getCurrentLevel() == 2; }, 5);
    settle();
    click(content::names::kPrevious);
    settle();
    ASSERT_EQ(controller().getCurrentLevel(), 1);
  }

  // Runs frames a little real time apart until `done` holds, for at most `seconds` of
  // real time; the longest frame is kept.
  bool runRealTime(const std::function<bool()>& done, double seconds) {
    // Replies arrive in real time, so the limit is measured by the clock and not by counting
    // frames. The condition is tested before each frame; if it already holds, no frame runs.
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (Clock::now() >= end) return false;
      auto before = Clock::now();
      runner.frame();
      // Only the frame is timed; the 2 ms sleep falls outside the measurement.
      longestFrame = std::max(longestFrame, std::chrono::duration<double>(Clock::now() - before).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Covers every runRealTime call in a test, since nothing resets it.
  double longestFrame = 0;

  std::vector<std::string> wwwLines() {
    std::vector<std::string> out;
    for (const auto& l : runner.logLines())
      if (l.rfind("WWW ", 0) == 0) out.push_back(l);
    return out;
  }
};

TEST_F(RealScorePost, AWonLevelSendsTheSevenFieldsToTheEndpointByteForByte) {
  TestService service;
  GlobalData::user_name = "Zoë & Jo + 1=2 100% 名前";
  open(service.address());

  winLevelOne();
  // Waiting for the first line before playing on fixes the order of the two posts, which the
  // comparison by index below depends on.
  ASSERT_TRUE(runRealTime([&] { return wwwLines().size() == 1; }, 5));
  backToLevelOne();
  // Two failed attempts, one press of the retry button, then the win.
  pressAll("UU");
  settle();
  click(content::names::kRetry);
  winLevelOne();
  ASSERT_TRUE(runRealTime([&] { return wwwLines().size() == 2; }, 5));

  auto got = service.received(kScorePath);
  ASSERT_EQ(got.size(), 2u);
  // Both bodies must start with this, steps=3 included, so the two failed presses before the
  // second win do not count as steps; they show up only in the tail.
  const std::string head =
      "name=Zo%C3%AB+%26+Jo+%2B+1%3D2+100%25+%E5%90%8D%E5%89%8D&udid=headless-device&steps=3&level=1&duration=";
  const char* tails[] = {"&redos=0&obstades=0", "&redos=1&obstades=2"};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(got[i].method, "POST");
    EXPECT_EQ(got[i].path, "/api/v2//kelvark/scores") << "the base address and the endpoint joined as text";
    EXPECT_EQ(got[i].contentType, "application/x-www-form-urlencoded");
    const std::string& body = got[i].body;
    ASSERT_EQ(body.rfind(head, 0), 0u) << body;
    // Makes sure the head and tail fit without overlapping, which also keeps the unsigned
    // subtractions below from wrapping around.
    ASSERT_GE(body.size(), head.size() + std::strlen(tails[i])) << body;
    EXPECT_EQ(body.substr(body.size() - std::strlen(tails[i])), tails[i]) << body;
    // Seconds since the level was laid out, with the player's decimal separator.
    std::string duration = body.substr(head.size(), body.size() - head.size() - std::strlen(tails[i]));
    EXPECT_TRUE(std::regex_match(duration, std::regex(R"([0-9]+((\.|%2C)[0-9]+)?)"))) << duration;
    // A decimal comma arrives encoded, so "1%2C25" is turned into "1.25" before it is read as a
    // number.
    double seconds = std::stod(std::regex_replace(duration, std::regex("%2C"), "."));
    EXPECT_GT(seconds, 0.3) << "three presses take their time";
    EXPECT_LT(seconds, 10);
  }
  EXPECT_EQ(wwwLines(), (std::vector<std::string>{"WWW Ok!: saved", "WWW Ok!: saved"}));
}

TEST_F(RealScorePost, AnUnreachableServiceCostsOneErrorLineAndTheNextLevelStillComes) {
  open("http://127.0.0.1:" + std::to_string(closedPort()) + "/api/v2/");
  winLevelOne();
  // The error line and the next level may come in either order, so the wait is for both.
  ASSERT_TRUE(runRealTime([&] { return !wwwLines().empty() && controller().getCurrentLevel() == 2; }, 5));
  settle();
  ASSERT_EQ(wwwLines().size(), 1u);
  EXPECT_EQ(wwwLines()[0].rfind("WWW Error: ", 0), 0u);
  EXPECT_GT(wwwLines()[0].size(), std::string("WWW Error: ").size()) << "curl's own words follow";
  EXPECT_EQ(levelLabel(), "Level 2");
  EXPECT_TRUE(piece().canMove());
}

TEST_F(RealScorePost, WhileTheServiceTakesThreeSecondsTheFramesGoOn) {
  TestService service([](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    res.set_content("late", "text/plain");
  });
  open(service.address());
  winLevelOne();
  int framesInFlight = 0;
  bool nextLevelInFlight = false;
  // The condition runs once before each frame, so it doubles as a frame counter while the post is
  // out. The level flag is sticky: once level 2 is seen in flight, it stays true. Eight seconds
  // leave room for the three-second reply.
  ASSERT_TRUE(runRealTime(
      [&] {
        if (http.busy()) {
          ++framesInFlight;
          nextLevelInFlight = nextLevelInFlight || controller().getCurrentLevel() == 2;
        }
        return !wwwLines().empty();
      },
      8));
  EXPECT_EQ(wwwLines(), std::vector<std::string>{"WWW Ok!: late"});
  // A frame that blocked on the reply would last about three seconds, far above this limit.
  EXPECT_LT(longestFrame, 1.0) << "a frame waited for the service";
  EXPECT_GT(framesInFlight, 100);
  EXPECT_TRUE(nextLevelInFlight) << "the game moved on while the post was out";
}

TEST_F(RealScorePost, TwoQuickWinsMakeTwoRequestsAndTwoLines) {
  // Atomic because the service may handle the two posts on different threads at once.
  std::atomic<int> answered = 0;
  TestService service([&answered](const httplib::Request& req, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // Only score posts take a number, so any other request cannot shift the expected #1 and #2.
    if (req.path == kScorePath) res.set_content("saved #" + std::to_string(++answered), "text/plain");
  });
  open(service.address());
  winLevelOne();
  backToLevelOne();
  winLevelOne();
  EXPECT_TRUE(http.busy());
  ASSERT_TRUE(runRealTime([&] { return wwwLines().size() == 2; }, 6));
  auto got = service.received(kScorePath);
  ASSERT_EQ(got.size(), 2u);
  for (const auto& r : got) EXPECT_NE(r.body.find("&level=1&"), std::string::npos) << r.body;
  auto lines = wwwLines();
  // Two posts in flight may finish in either order, so the lines are sorted before they are
  // compared.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"WWW Ok!: saved #1", "WWW Ok!: saved #2"}));
}

}  // namespace
