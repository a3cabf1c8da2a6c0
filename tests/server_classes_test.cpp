// The service as a class's teacher and a stranger on the school's network find it: each
// request made whole and handed to the service, so that it may come from any address, through
// a proxy or not, over TLS or not, on a real SQLite store in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/level_pack.hpp"
#include "game/levels/level_code.hpp"
#include "server/class_code.hpp"
#include "server/class_page.hpp"
#include "server/http_server.hpp"
#include "server/score_service.hpp"
#include "server/teachers.hpp"
#include "test_store.hpp"

namespace {

using server::http::Header;
using server::http::Response;

// Milliseconds since the epoch, the unit of the service's clock. Each test starts at this moment
// and time moves only when a test writes to `now`, so no result depends on when the tests run.
constexpr std::int64_t kNow = 1'767'225'600'000;  // 2026-01-01 00:00 UTC
constexpr std::int64_t kMinute = 60'000;
constexpr const char* kHost = "127.0.0.1:8080";
constexpr const char* kOwnOrigin = "http://127.0.0.1:8080";
// The one origin `serve` passes as allowed. It may post scores (201), yet the pack tests expect it
// to be refused when it tries to change a class (403).
constexpr const char* kAllowed = "https://games.example.org";
constexpr const char* kForm = "application/x-www-form-urlencoded";

// A won level; `steps` tells one post from another, so that none is taken for a repeat.
std::string scoreBody(int steps, const std::string& name = "Ann") {
  // Everything but the name and the steps is constant, so two calls with the same arguments give
  // identical bodies. The test of repeats relies on that as much as the others rely on different
  // steps.
  return "name=" + server::urlEncode(name) + "&udid=0a1B2c3D-4e5F&steps=" + std::to_string(steps) +
         "&level=3&redos=1&obstades=2&duration=12.5";
}

// One request as it reaches the service.
struct Call {
  // The defaults describe a plain GET from this machine. Tests name only the fields that differ,
  // and designated initializers must follow the order of declaration, so moving a field here
  // breaks the calls below.
  std::string method = "GET";
  std::string target;
  // Kept as a list, in order and with duplicates, so that a test can send two Origin or two
  // Idempotency-Key fields and have both reach the service.
  std::vector<Header> headers = {};
  std::string body = "";
  std::string peer = "127.0.0.1";
  bool tls = false;
};

// True when the only line end is the last character: "saved\n" passes, while "a\nb\n" fails
// because its first line end is at 1 and not at 3. An empty body fails on the first half, before
// size() - 1 is reached.
bool oneLine(const std::string& body) { return body.ends_with("\n") && body.find('\n') == body.size() - 1; }

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Each test gets a store of its own with two open classes, and a service built on it. The service
// is handed the store and a clock callback that holds `this`, so `store` and `now` are declared
// before `service` and are destroyed after it.
struct Classroom : ::testing::Test {
  TestStore store;
  // Read afresh through the callback at each call of nowMs, so a test moves the service's time by
  // assigning here, without building the service again. `keep` stamps its rows with the same
  // clock.
  std::atomic<std::int64_t> now = kNow;
  // Held by pointer so that `serve` can replace the service in the middle of a test while the
  // store and its rows stay.
  std::unique_ptr<server::ScoreService> service;
  std::string fiveB = server::newClassCode(), sixA = server::newClassCode();

  void SetUp() override {
    // The false marks the class as open; tests that need a closed class add one with true in that
    // place.
    store.addClass({fiveB, "5B", false, kNow});
    store.addClass({sixA, "6A", false, kNow});
    serve(true);
  }

  // The service as a server on this machine alone, or on the network.
  void serve(bool listensOnLoopback, const std::string& publicOrigin = "") {
    // Builds a new service over the same store, so classes, scores and teachers carry over.
    // Sessions are expected to carry over as well: the test of the children's link signs in once
    // and then calls this for each of its cases. The log callback drops its lines, and
    // "teacher-pc" is the name that should replace localhost in links.
    service = std::make_unique<server::ScoreService>(
        store, server::ScoreServiceOptions{.allowedOrigins = {kAllowed},
                                           .nowMs = [this] { return now.load(); },
                                           .log = [](const std::string&) {},
                                           .listensOnLoopback = listensOnLoopback,
                                           .publicOrigin = publicOrigin,
                                           .machineName = "teacher-pc"});
  }

  // Does by hand what a connection would otherwise supply: splits the target, adds the headers a
  // client would send and says where the request comes from. The service is then called directly
  // in the test's own thread, with no socket, which is how a test can claim an address such as
  // 10.0.0.7.
  Response ask(const Call& call) {
    server::http::Request r;
    r.method = call.method;
    r.target = call.target;
    const std::size_t question = call.target.find('?');
    // "/c/X/player?name=Ann" gives the path "/c/X/player" and, below, the query "name=Ann" without
    // its question mark. With no question mark, substr takes the whole target and the query stays
    // empty. A path that can't be decoded becomes "".
    r.path = server::http::percentDecoded(call.target.substr(0, question)).value_or("");
    if (question != std::string::npos) r.query = call.target.substr(question + 1);
    // Only the presence of the field counts, not its value: a test that passes {"Host", ""} gets
    // an empty Host through to the service instead of the default. The name is compared letter for
    // letter, so a test must write it as "Host".
    const bool ownHost = std::any_of(call.headers.begin(), call.headers.end(), [](const Header& h) { return h.name == "Host"; });
    if (!ownHost) r.headers.push_back({"Host", kHost});
    r.headers.insert(r.headers.end(), call.headers.begin(), call.headers.end());
    const bool ownType =
        std::any_of(call.headers.begin(), call.headers.end(), [](const Header& h) { return h.name == "Content-Type"; });
    // A form is assumed only when there is a body and the test named no type. A request without a
    // body, such as a GET or the DELETE of a pack, goes out with no Content-Type.
    if (!call.body.empty() && !ownType) r.headers.push_back({"Content-Type", kForm});
    r.body = call.body;
    r.peer = call.peer;
    r.peerIsLoopback = server::http::isLoopbackAddress(call.peer);
    r.tls = call.tls;
    return service->answer(r);
  }

  // Counts one class, where store.all().size() counts them all. Tests compare the two to show that
  // a score went into the right class and into no other.
  std::int64_t rowsIn(const std::string& code) {
    server::ScoreFilter f;
    f.classCode = code;
    return store.countScores(f);
  }

  // Writes straight to the store, past the service's checks of address, origin and repeats, so a
  // test can set the scene whatever the service would allow. The rows are on level 3, which is why
  // the tests open /level/3.
  void keep(const std::string& code, const std::string& name, int steps) {
    store.add({code, server::Score{name, "0a1B2c3D-4e5F", steps, 3, 0, 0, 10.0}, std::nullopt}, now);
  }

  // The store is given a hash and not the password itself. Calling this has a second effect on a
  // test: once a teacher exists, pages that were open on this machine without a session ask for a
  // sign-in.
  void addTeacher(const std::string& name, const std::string& password, const std::vector<std::string>& codes) {
    store.addTeacher(name, server::hashPassword(password));
    for (const std::string& code : codes) store.grant(name, code);
  }

  // Returns the answer unjudged, so that tests of wrong passwords, held names and forged forms can
  // use it too. The values are encoded because names and passwords here contain spaces and `next`
  // may hold characters such as & and =.
  Response signInAnswer(const std::string& name, const std::string& password, const std::string& next = "/classes",
                        const std::string& peer = "127.0.0.1", std::vector<Header> headers = {}) {
    return ask({.method = "POST",
                .target = "/sign-in",
                .headers = std::move(headers),
                .body = "name=" + server::urlEncode(name) + "&password=" + server::urlEncode(password) +
                        "&next=" + server::urlEncode(next),
                .peer = peer});
  }

  // The cookie header of a teacher signed in.
  std::string signedIn(const std::string& name, const std::string& password) {
    // Signs in from this machine and returns only the name=value pair, as a browser sends it back,
    // without Path, Max-Age and the rest. Each call starts another session and leaves earlier ones
    // working. The checks are EXPECT because ASSERT needs a function that returns void; if the
    // pattern fails, the cookie comes back with an empty token and the test is already marked as
    // failed.
    const Response r = signInAnswer(name, password);
    EXPECT_EQ(r.status, 303) << r.body;
    std::smatch token;
    // Kept in a variable because the match results point into this string: token[1] is read after
    // the search and needs it to be alive still.
    const std::string cookie = r.header("Set-Cookie");
    EXPECT_TRUE(std::regex_search(cookie, token, std::regex("^xmarks_session=([A-Za-z0-9_-]+);"))) << cookie;
    return "xmarks_session=" + token[1].str();
  }

  // The token a page's forms carry.
  static std::string csrfOf(const std::string& page) {
    // Takes the first csrf field in the text it is given. A test that wants the token of one
    // particular form passes only that part of the page, as the pack test does with its section.
    std::smatch token;
    EXPECT_TRUE(std::regex_search(page, token, std::regex("name=\"csrf\" value=\"([^\"]+)\""))) << page;
    return token[1];
  }

  // A GET with a session's cookie. Passing "xmarks_session=" plus any text lets a test try a token
  // that belongs to no session.
  Response get(const std::string& target, const std::string& cookie, const std::string& peer = "127.0.0.1") {
    return ask({.target = target, .headers = {{"Cookie", cookie}}, .peer = peer});
  }
};

// Posts to open, unknown, malformed and closed classes, and checks the answer's words as well as
// the row, since this line is what tells a player whom to ask.
TEST_F(Classroom, APostToAClassIsKeptInThatClassAndAClassThatIsNotThereOrClosedKeepsNothing) {
  const std::string closed = server::newClassCode(), unknown = server::newClassCode();
  store.addClass({closed, "4C", true, kNow});
  // The same code in two other spellings: in lower case, and with a dash after the third
  // character, so that "ABCDEFG" would become "ABC-DEFG".
  std::string lower = fiveB, dashed = fiveB.substr(0, 3) + "-" + fiveB.substr(3);
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char may hold.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  struct Case {
    std::string path;
    int status;
    std::string line;
    std::string keptIn;  // "" for nowhere
  };
  // The first two rows differ only in the double slash after v2; both spellings have to reach the
  // same class. "NOPE" gets the same line as a well-formed code that nobody has, and the closed
  // class gets a line of its own.
  const Case cases[] = {
      {"/c/" + fiveB + "/api/v2//kelvark/scores", 201, "saved", fiveB},
      {"/c/" + fiveB + "/api/v2/kelvark/scores", 201, "saved", fiveB},
      {"/c/" + sixA + "/api/v2//kelvark/scores", 201, "saved", sixA},
      // A code as a child types it off the board is the same class: a redirect would turn the
      // post into a GET, and the score would be lost.
      {"/c/" + lower + "/api/v2//kelvark/scores", 201, "saved", fiveB},
      {"/c/" + dashed + "/api/v2//kelvark/scores", 201, "saved", fiveB},
      {"/c/" + unknown + "/api/v2//kelvark/scores", 404, "no class " + unknown + " here: ask the teacher for the class link", ""},
      {"/c/NOPE/api/v2//kelvark/scores", 404, "no class NOPE here: ask the teacher for the class link", ""},
      {"/c/" + closed + "/api/v2//kelvark/scores", 404, "class " + closed + " is closed: it takes no more scores", ""},
  };
  int steps = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::int64_t before = store.all().size(), beforeThere = c.keptIn.empty() ? 0 : rowsIn(c.keptIn);
    // The steps go up with every case. Rows one and two post to the same class at the same moment,
    // so with equal bodies the second would be answered "already saved".
    const Response r = ask({.method = "POST", .target = c.path, .body = scoreBody(++steps)});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.line + "\n");
    // The total grows by one and so does the count of the expected class below, which together
    // leave no room for a row in another class. For the third case the total goes from 2 to 3 and
    // 6A's count from 0 to 1.
    EXPECT_EQ(std::int64_t(store.all().size()), before + (c.keptIn.empty() ? 0 : 1));
    if (!c.keptIn.empty()) {
      EXPECT_EQ(rowsIn(c.keptIn), beforeThere + 1);
    }
  }
  EXPECT_EQ(rowsIn(closed), 0);
}

// With a key, the key and the class alone decide whether a post is a repeat, whatever its age or
// values. Without one, equal values in the same class within ten minutes do. The cases share one
// store and run in order, so each relies on the rows left by those before it.
TEST_F(Classroom, TheSameKeyInTheSameClassIsKeptOnceHoweverLateAndAWrongKeyIsOneLine) {
  const std::string to5B = "/c/" + fiveB + "/api/v2//kelvark/scores", to6A = "/c/" + sixA + "/api/v2//kelvark/scores";
  struct Case {
    std::string what;
    std::string path;
    std::vector<Header> key;
    // Not in rising order: the clock goes a month ahead (31 * 24 * 60 = 44640 minutes) for the
    // keyed posts and back to 0 for those without a key.
    std::int64_t at;  // minutes after kNow
    int steps;
    int status;
    std::string line;
    std::size_t rows;  // in all afterwards
  };
  const std::vector<Header> key1{{"Idempotency-Key", "score-1.a_B"}};
  // Posts without a key use steps 2, which no keyed post used, so they can match only each other:
  // saved at minute 0, a repeat at minute 9, saved again at minute 11. The refused keys use steps
  // 3 and leave the total at 4, which also shows that a bad key isn't simply ignored and the score
  // kept without it.
  const Case cases[] = {
      {"a first post with its key", to5B, key1, 0, 1, 201, "saved", 1},
      {"its key again a minute later", to5B, key1, 1, 1, 201, "already saved", 1},
      {"its key again a month later", to5B, key1, 31 * 24 * 60, 1, 201, "already saved", 1},
      {"its key with other values", to5B, key1, 31 * 24 * 60, 9, 201, "already saved", 1},
      {"its key in another class", to6A, key1, 31 * 24 * 60, 1, 201, "saved", 2},
      {"no key", to5B, {}, 0, 2, 201, "saved", 3},
      {"no key, the same within ten minutes", to5B, {}, 9, 2, 201, "already saved", 3},
      {"no key, the same ten minutes later", to5B, {}, 11, 2, 201, "saved", 4},
      {"an empty key", to5B, {{"Idempotency-Key", ""}}, 0, 3, 400, "Idempotency-Key: ", 4},
      {"a key with a space", to5B, {{"Idempotency-Key", "a b"}}, 0, 3, 400, "Idempotency-Key: ", 4},
      {"a key of 65", to5B, {{"Idempotency-Key", std::string(65, 'k')}}, 0, 3, 400, "Idempotency-Key: ", 4},
      {"a key not ASCII", to5B, {{"Idempotency-Key", "cl\xc3\xa9"}}, 0, 3, 400, "Idempotency-Key: ", 4},
      {"two keys", to5B, {{"Idempotency-Key", "k-2"}, {"Idempotency-Key", "k-3"}}, 0, 3, 400, "Idempotency-Key: ", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    now = kNow + c.at * kMinute;
    const Response r = ask({.method = "POST", .target = c.path, .headers = c.key, .body = scoreBody(c.steps)});
    EXPECT_EQ(r.status, c.status);
    // A kept post is answered with exactly one of two lines. For a refusal only the start is
    // compared, so the explanation after "Idempotency-Key: " may be reworded without touching this
    // test.
    if (c.status == 201) {
      EXPECT_EQ(r.body, c.line + "\n");
    } else {
      EXPECT_TRUE(r.body.starts_with(c.line) && oneLine(r.body)) << r.body;
    }
    EXPECT_EQ(store.all().size(), c.rows);
  }
}

// A missing Origin is accepted because programs other than browsers send none. One that is present
// must equal the service's own or an allowed one as a whole.
TEST_F(Classroom, ABrowsersPostFromAPageElsewhereIsRefusedAndNothingKept) {
  struct Case {
    std::string origin;  // "" for none: the desktop game, curl
    int status;
  };
  // Port 8081 is refused because the port is part of an origin. "null" is what browsers send for a
  // page with no origin of its own, such as a sandboxed frame. The last two rows begin with an
  // accepted origin, so comparing only the start of the text would let them through.
  const Case cases[] = {
      {"", 201},
      {kOwnOrigin, 201},  // the web game served from here
      {kAllowed, 201},    // --allow-origin
      {"https://evil.example", 403},
      {"null", 403},
      {"http://127.0.0.1:8081", 403},
      {"http://127.0.0.1:8080.evil.example", 403},
      {"https://games.example.org.evil.example", 403},
  };
  int steps = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    const std::size_t before = store.all().size();
    std::vector<Header> headers;
    // An empty origin in the table means that the header is left out, which is a different request
    // from one with an empty Origin.
    if (!c.origin.empty()) headers.push_back({"Origin", c.origin});
    const Response r =
        ask({.method = "POST", .target = "/c/" + fiveB + "/api/v2//kelvark/scores", .headers = headers, .body = scoreBody(++steps)});
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_TRUE(oneLine(r.body)) << r.body;
    EXPECT_EQ(store.all().size(), before + (c.status == 201 ? 1 : 0));
  }
}

// Posts without a class in their address go to the default class. That is open only when the
// service listens on loopback, the peer is loopback, no proxy field is present and the Host is
// this machine's.
TEST_F(Classroom, TheBareAddressAndTheDefaultClassAreForThisMachineAlone) {
  struct Case {
    std::string what;
    bool listensOnLoopback;
    std::string peer;
    std::vector<Header> headers;
    bool kept;
  };
  const Case cases[] = {
      {"from this machine", true, "127.0.0.1", {}, true},
      {"from this machine over IPv6", true, "::1", {}, true},
      {"from this machine, without a Host", true, "127.0.0.1", {{"Host", ""}}, true},
      {"through a proxy (X-Forwarded-For)", true, "127.0.0.1", {{"X-Forwarded-For", "10.0.0.7"}}, false},
      {"through a proxy (Forwarded)", true, "127.0.0.1", {{"Forwarded", "for=10.0.0.7;proto=https"}}, false},
      {"through a proxy (X-Real-IP)", true, "127.0.0.1", {{"X-Real-IP", "10.0.0.7"}}, false},
      {"through a proxy that passes on an empty field", true, "127.0.0.1", {{"X-Forwarded-For", ""}}, false},
      // A page elsewhere whose name the attacker points at 127.0.0.1 (DNS rebinding) is
      // its own origin to the browser, but not this machine's person.
      {"a page of another name on this machine", true, "127.0.0.1",
       {{"Host", "rebound.evil.example:8080"}, {"Origin", "http://rebound.evil.example:8080"}}, false},
      {"a server on the network, from this machine", false, "127.0.0.1", {}, false},
      {"a server on the network, from the network", false, "10.0.0.7", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new service for each case, but the same store: the default class keeps its rows, which is
    // why the checks below compare with `before` and not with fixed numbers.
    serve(c.listensOnLoopback);
    // Three addresses of one destination. Naming the default class in the path must not open it to
    // callers whom the bare address turns away.
    const std::string paths[] = {"/api/v2//kelvark/scores", "/api/v2/kelvark/scores",
                                 std::string("/c/") + server::kDefaultClassCode + "/api/v2//kelvark/scores"};
    for (const std::string& path : paths) {
      SCOPED_TRACE(path);
      const std::int64_t before = rowsIn(server::kDefaultClassCode);
      // The steps follow the row count, so each kept post differs from the last: the first case
      // posts 1, 2 and 3, the second 4, 5 and 6. After a refusal the count stands still and the
      // same body is sent again, which does no harm as nothing was stored.
      const Response r = ask({.method = "POST",
                              .target = path,
                              .headers = c.headers,
                              .body = scoreBody(int(before) + 1),
                              .peer = c.peer});
      EXPECT_EQ(r.status, c.kept ? 201 : 404) << r.body;
      EXPECT_TRUE(oneLine(r.body)) << r.body;
      // The refusal also has to show the form of address that does work, so that whoever set up
      // the game can correct it.
      if (!c.kept) {
        EXPECT_TRUE(has(r.body, "/c/CODE/api/v2/")) << r.body;
      }
      EXPECT_EQ(rowsIn(server::kDefaultClassCode), before + (c.kept ? 1 : 0));
    }
  }
  // None of the posts, kept or refused, may have landed in a real class instead.
  EXPECT_EQ(rowsIn(fiveB) + rowsIn(sixA), 0);
}

// Tells two kinds of address apart when access is closed: pages send the browser to the sign-in
// and bring it back, while data addresses answer 401 in one line, since a script can do nothing
// with a sign-in page.
TEST_F(Classroom, PagesAreOpenOnThisMachineUntilATeacherIsMadeAndThenAskForASignIn) {
  keep(fiveB, "Ann", 7);
  keep(server::kDefaultClassCode, "Dee", 5);
  const std::string base = "/c/" + fiveB;
  struct Path {
    std::string target;
    bool data;
  };
  // Addresses under a class are tried beside the bare ones, which show the default class; that is
  // why Dee's score was kept there above. /classes belongs to no single class and follows the same
  // rule.
  const Path paths[] = {
      {base + "/class", false},        {base + "/level/3", false},          {base + "/player?name=Ann", false},
      {base + "/forget?name=Ann", false}, {base + "/api/v2/scores", true},   {base + "/scores.csv", true},
      {"/class", false},               {"/player?name=Dee", false},         {"/api/v2/scores", true},
      {"/classes", false},
  };
  struct Case {
    std::string what;
    bool listensOnLoopback;
    std::vector<Header> headers;
    bool teacherMade;
    bool open;
  };
  // The row that makes a teacher has to stay last. The store is shared by all cases and a teacher
  // once added remains, so any row after it would find the pages closed for that reason and not
  // for its own.
  const Case cases[] = {
      {"this machine, no teacher yet", true, {}, false, true},
      {"through a proxy", true, {{"X-Forwarded-For", "10.0.0.7"}}, false, false},
      {"a server on the network", false, {}, false, false},
      {"another name for this machine", true, {{"Host", "rebound.evil.example:8080"}}, false, false},
      {"this machine, once a teacher is made", true, {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serve(c.listensOnLoopback);
    if (c.teacherMade) addTeacher("Ms Lee", "chalk and cheese", {fiveB});
    for (const Path& p : paths) {
      SCOPED_TRACE(p.target);
      const Response r = ask({.target = p.target, .headers = c.headers});
      if (c.open) {
        EXPECT_EQ(r.status, 200) << r.body;
        // Pages opened without a session must say so, to warn the teacher. Data has no place for
        // such a notice and is checked for its status only.
        if (!p.data) {
          EXPECT_TRUE(has(r.body, "Open without signing in")) << r.body;
        }
      } else if (p.data) {
        EXPECT_EQ(r.status, 401);
        EXPECT_TRUE(oneLine(r.body) && has(r.body, "/sign-in")) << r.body;
      } else {
        EXPECT_EQ(r.status, 303);
        // The whole target travels in `next`, query included and encoded, so that
        // "/player?name=Dee" comes back as that player's page and not just as "/player".
        EXPECT_EQ(r.header("Location"), "/sign-in?next=" + server::urlEncode(p.target));
      }
    }
  }
}

// Ann plays in both classes and Zed only in 6A. Seeing Zed on a page of 5B would therefore mean
// that rows of another class had leaked into it, while Ann alone would prove nothing.
TEST_F(Classroom, ATeacherReadsTheirOwnClassesAndNoneOfAnothersNames) {
  keep(fiveB, "Ann", 7);
  keep(sixA, "Ann", 6);
  keep(sixA, "Zed", 4);
  addTeacher("Ms Lee", "chalk and cheese", {fiveB});
  addTeacher("Mr Ode", "board rubber", {sixA, fiveB});
  const std::string lee = signedIn("Ms Lee", "chalk and cheese");
  const std::string ode = signedIn("Mr Ode", "board rubber");
  const auto pagesOf = [](const std::string& code) {
    const std::string base = "/c/" + code;
    return std::vector<std::string>{base + "/class",           base + "/level/3",        base + "/player?name=Ann",
                                    base + "/forget?name=Ann", base + "/api/v2/scores", base + "/scores.csv"};
  };
  for (const std::string& target : pagesOf(fiveB)) {
    SCOPED_TRACE(target);
    const Response r = get(target, lee);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "Ann") && !has(r.body, "Zed")) << r.body;
    EXPECT_FALSE(has(r.body, "Open without signing in"));
  }
  for (const std::string& target : pagesOf(sixA)) {
    SCOPED_TRACE(target);
    const Response r = get(target, lee);
    EXPECT_EQ(r.status, 403);
    // The form's random token aside, which may hold any letters ("...B6Aw...").
    const std::string shown = std::regex_replace(r.body, std::regex("value=\"[A-Za-z0-9_-]+\""), "value=\"\"");
    EXPECT_FALSE(has(shown, "Zed") || has(shown, "Ann") || has(shown, "6A")) << r.body;
    // The other half of the check: the same address works for a teacher who holds the class, so
    // the 403 above comes from the missing grant and not from a page that fails for everyone.
    EXPECT_EQ(get(target, ode).status, 200) << "the class's own teacher reads it";
  }
  // The list of classes: each teacher's own.
  struct Case {
    std::string cookie;
    std::vector<std::string> shown, hidden;
  };
  for (const Case& c : {Case{lee, {fiveB}, {sixA}}, Case{ode, {fiveB, sixA}, {}}}) {
    const Response r = get("/classes", c.cookie);
    EXPECT_EQ(r.status, 200);
    for (const std::string& code : c.shown) EXPECT_TRUE(has(r.body, "/c/" + code + "/class")) << code;
    // The bare code is looked for and not only its link, so another teacher's class may not be
    // mentioned anywhere on the page.
    for (const std::string& code : c.hidden) EXPECT_FALSE(has(r.body, code)) << code;
  }
  // A cookie that is no session's is none.
  EXPECT_EQ(get("/c/" + fiveB + "/class", "xmarks_session=" + server::newToken()).status, 303);
  EXPECT_EQ(get("/c/" + fiveB + "/api/v2/scores", "xmarks_session=").status, 401);
}

// A class page reached over plain HTTP by the network's name says in one line that phones
// will not install the game nor play it offline; over HTTPS (or behind an HTTPS proxy), or on
// this machine, it says nothing of it.
TEST_F(Classroom, AClassPageOverPlainHttpOnTheNetworkSaysPhonesWillNotPlayOffline) {
  addTeacher("Ms Lee", "chalk and cheese", {fiveB});
  const std::string cookie = signedIn("Ms Lee", "chalk and cheese");
  struct Case {
    std::string what;
    std::vector<Header> headers;
    bool tls;
    bool warned;
  };
  const std::string warning = "Served over plain HTTP: phones will not install the game or play it offline";
  for (const Case& c : {Case{"by the network's name", {{"Host", "teacher-pc:8080"}}, false, true},
                        Case{"by an address", {{"Host", "10.0.0.7:8080"}}, false, true},
                        Case{"over HTTPS", {{"Host", "teacher-pc:8443"}}, true, false},
                        Case{"behind an HTTPS proxy", {{"Host", "xmarks.school.example"}, {"X-Forwarded-Proto", "https"}}, false, false},
                        Case{"on this machine", {}, false, false}}) {
    SCOPED_TRACE(c.what);
    std::vector<Header> headers = c.headers;
    headers.push_back({"Cookie", cookie});
    const Response r = ask({.target = "/c/" + fiveB + "/class", .headers = headers, .peer = "10.0.0.9", .tls = c.tls});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(has(r.body, warning), c.warned);
  }
}

// The class page's children's link is one a phone can open: the address the page was opened
// at, but never this machine's own (a teacher projecting http://localhost:8080/ shows the
// machine's name), and the service's public address when it is given.
TEST_F(Classroom, TheChildrensLinkIsAnAddressAPhoneCanReach) {
  struct Case {
    std::string what, publicOrigin, host;
    bool tls;
    std::string link;
  };
  const std::string path = "/c/" + fiveB + "/";
  addTeacher("Ms Lee", "chalk and cheese", {fiveB});
  const std::string cookie = signedIn("Ms Lee", "chalk and cheese");
  for (const Case& c : {Case{"opened at localhost", "", "localhost:8080", false, "http://teacher-pc:8080" + path},
                        Case{"opened at 127.0.0.1 over HTTPS", "", "127.0.0.1:8443", true, "https://teacher-pc:8443" + path},
                        Case{"opened by the network's name", "", "teacher-pc.school:8080", false,
                             "http://teacher-pc.school:8080" + path},
                        Case{"with its public address given", "https://xmarks.school.example", "localhost:8080", false,
                             "https://xmarks.school.example" + path}}) {
    SCOPED_TRACE(c.what);
    serve(true, c.publicOrigin);
    const Response r = ask({.target = path + "class", .headers = {{"Host", c.host}, {"Cookie", cookie}}, .tls = c.tls});
    EXPECT_EQ(r.status, 200);
    // The surrounding "&gt;" and "</a>" characters make this match the whole text of the link, so
    // a longer or shorter address fails. The QR code's label below must carry the very same
    // address.
    EXPECT_TRUE(has(r.body, ">" + c.link + "</a>")) << r.body.substr(0, 2000);
    EXPECT_TRUE(has(r.body, "aria-label=\"QR code of " + c.link + "\""));
  }
}

TEST_F(Classroom, SignInSetsAFreshStrictCookieAndGoesOnlyToAPageOfThisService) {
  addTeacher("Ms Lee", "chalk and cheese", {fiveB});
  struct Case {
    std::string next;
    std::string location;
  };
  const std::string mine = "/c/" + fiveB + "/player?name=Ann";
  // Only a path on this service is followed, query included; anything else falls back to /classes.
  // "//name" is an address on another host to a browser, and browsers read a backslash as a slash,
  // so a check for a leading slash alone would not be enough.
  const Case cases[] = {
      {mine, mine},
      {"/classes", "/classes"},
      {"", "/classes"},
      {"//evil.example", "/classes"},
      {"https://evil.example", "/classes"},
      {"evil.example", "/classes"},
      {"/\\evil.example", "/classes"},
      // A browser drops tabs and line ends from an address: "/\t/evil.example" is "//evil.example".
      {"/\t/evil.example", "/classes"},
      {"/\n/evil.example", "/classes"},
      {"/\r/evil.example", "/classes"},
  };
  // Matched against the whole header, so over plain HTTP there may be no "; Secure" after it: a
  // browser would not send such a cookie back over HTTP. 43200 seconds are 12 hours.
  const std::regex strict("xmarks_session=([A-Za-z0-9_-]{43}); Path=/; HttpOnly; SameSite=Strict; Max-Age=43200");
  std::set<std::string> tokens;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next);
    const Response r = signInAnswer("Ms Lee", "chalk and cheese", c.next);
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.header("Location"), c.location);
    std::smatch token;
    const std::string cookie = r.header("Set-Cookie");
    // ASSERT and not EXPECT, since the next line stores the captured token and would otherwise add
    // an empty one to the set.
    ASSERT_TRUE(std::regex_match(cookie, token, strict)) << cookie;
    tokens.insert(token[1]);
  }
  // A set drops duplicates, so ten sign-ins must leave ten tokens; one token given out twice would
  // leave nine.
  EXPECT_EQ(tokens.size(), std::size(cases)) << "each sign-in is a session of its own";

  // Secure whenever the teacher's browser is on HTTPS, to this server or to a proxy before it.
  struct Https {
    std::string what;
    bool tls;
    std::vector<Header> headers;
    bool secure;
  };
  // In the last row the connection itself is plain, as it is between a proxy and this server. The
  // cookie must still be Secure because the browser's side of the proxy is HTTPS.
  for (const Https& h : {Https{"plain HTTP", false, {}, false}, Https{"TLS", true, {}, true},
                         Https{"a proxy on HTTPS", false, {{"X-Forwarded-Proto", "https"}, {"X-Forwarded-For", "10.0.0.7"}}, true}}) {
    SCOPED_TRACE(h.what);
    const Response r = ask({.method = "POST",
                            .target = "/sign-in",
                            .headers = h.headers,
                            .body = "name=Ms+Lee&password=chalk+and+cheese&next=%2Fclasses",
                            .tls = h.tls});
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.header("Set-Cookie").ends_with("; Secure"), h.secure) << r.header("Set-Cookie");
  }
  // A sign-in form posted from a page elsewhere signs nobody in.
  const Response forged = signInAnswer("Ms Lee", "chalk and cheese", "/classes", "127.0.0.1", {{"Origin", "https://evil.example"}});
  EXPECT_EQ(forged.status, 403);
  EXPECT_EQ(forged.header("Set-Cookie"), "");
}

// Failures are counted both by name and by client address, and five of either hold back the next
// try, even with the right password. All cases use one service, so its counts carry over from case
// to case.
TEST_F(Classroom, WrongPasswordsAre401AndFiveForANameOrFromAnAddressHoldBackEvenTheRightOne) {
  addTeacher("Ms Lee", "chalk and cheese", {fiveB});
  struct Try {
    std::string peer;
    std::vector<Header> headers = {};
  };
  // The peer is the proxy's address for every client; only X-Forwarded-For tells them apart.
  const auto through = [](const std::string& client) { return Try{"127.0.0.1", {{"X-Forwarded-For", client}}}; };
  struct Case {
    std::string what;
    std::vector<std::string> failingNames;  // five, each tried once with a wrong password
    std::vector<Try> failingFrom;           // five
    Try then;                                // the right password for Ms Lee
    bool held;
  };
  const std::vector<std::string> lee(5, "Ms Lee");
  // None of these is a teacher, and each fails once per case. The five failures thus add up for
  // the address alone and leave Ms Lee's own name without any.
  const std::vector<std::string> others{"a", "b", "c", "d", "e"};
  const Case cases[] = {
      {"five for her name from five addresses", lee,
       {{"10.0.0.1"}, {"10.0.0.2"}, {"10.0.0.3"}, {"10.0.0.4"}, {"10.0.0.5"}}, {"10.0.0.6"}, true},
      {"five from one address for five names", others, std::vector<Try>(5, {"10.0.1.1"}), {"10.0.1.1"}, true},
      {"five from one address, then another", others, std::vector<Try>(5, {"10.0.2.1"}), {"10.0.2.2"}, false},
      // Behind a proxy, each client is the address it passes on, not the proxy's.
      {"five from one client of a proxy", others, std::vector<Try>(5, through("10.0.3.1")), through("10.0.3.1"), true},
      {"five from one client of a proxy, then another", others, std::vector<Try>(5, through("10.0.4.1")),
       through("10.0.4.2"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    now += 16 * kMinute;  // past the last case's failures
    for (std::size_t i = 0; i < 5; ++i) {
      const Response wrong = signInAnswer(c.failingNames[i], "guess", "/classes", c.failingFrom[i].peer, c.failingFrom[i].headers);
      // The first case guesses at a real teacher and the others at names that don't exist; both
      // must get the same status and words, so the answer doesn't tell which names are in use.
      EXPECT_EQ(wrong.status, 401);
      EXPECT_TRUE(has(wrong.body, "wrong name or password") && has(wrong.body, "action=\"/sign-in\""));
      EXPECT_EQ(wrong.header("Set-Cookie"), "");
    }
    const Response right = signInAnswer("Ms Lee", "chalk and cheese", "/classes", c.then.peer, c.then.headers);
    if (!c.held) {
      EXPECT_EQ(right.status, 303);
      continue;
    }
    EXPECT_EQ(right.status, 429);
    EXPECT_EQ(right.header("Set-Cookie"), "");
    EXPECT_TRUE(has(right.body, "too many tries: wait 15 minutes")) << right.body;
    EXPECT_EQ(right.header("Retry-After"), "900");
    // 900 seconds are these 15 minutes. The clock stood still during the tries, so this is exactly
    // 15 minutes after the last failure, and the test needs the hold to be over at that moment and
    // not one step later.
    now += 15 * kMinute;
    EXPECT_EQ(signInAnswer("Ms Lee", "chalk and cheese", "/classes", c.then.peer, c.then.headers).status, 303)
        << "once the quarter of an hour has passed";
  }
}

// The ways a form comes that is not the page's own, each added to a form's fields: each must
// do nothing.
struct Forgery {
  // `csrfField` is raw text put at the end of a form's body. It is either empty or begins with &,
  // so the body before it must already hold a field. `headers` has no Cookie; the test that sends
  // the form adds it.
  std::string what;
  std::string csrfField;
  std::vector<Header> headers;
};
// The first three have no valid token for this session. The other session belongs to the same
// teacher in the tests, so a token has to be bound to the session and not to the person. The last
// one has the right token and is stopped by its Origin alone.
std::vector<Forgery> forgeries(const std::string& csrf, const std::string& anotherSessionsCsrf) {
  return {{"no token", "", {}},
          {"a wrong token", "&csrf=" + server::newToken(), {}},
          {"another session's token", "&csrf=" + anotherSessionsCsrf, {}},
          {"its token from a page elsewhere", "&csrf=" + csrf, {{"Origin", "https://evil.example"}}}};
}

// Sign-out gives the same redirect whether or not it did anything, so each try is followed by a
// look at /classes: 200 means that the session lives, 303 that it has ended.
TEST_F(Classroom, SignOutEndsTheSessionOnlyWithItsOwnFormsToken) {
  addTeacher("Ms Lee", "chalk and cheese", {fiveB});
  const std::string cookie = signedIn("Ms Lee", "chalk and cheese");
  const std::string csrf = csrfOf(get("/classes", cookie).body);
  const auto signOut = [&](const std::string& field, std::vector<Header> headers) {
    headers.push_back({"Cookie", cookie});
    // "x=1" only gives the csrf text something to follow, and keeps the body from being empty in
    // the case without a token.
    const Response r = ask({.method = "POST", .target = "/sign-out", .headers = headers, .body = "x=1" + field});
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.header("Location"), "/sign-in");
  };
  // The second sign-in happens once, before the loop starts, and yields a token that is valid for
  // that other session. The session under test is the one in `cookie`.
  for (const Forgery& f : forgeries(csrf, csrfOf(get("/classes", signedIn("Ms Lee", "chalk and cheese")).body))) {
    SCOPED_TRACE(f.what);
    signOut(f.csrfField, f.headers);
    EXPECT_EQ(get("/classes", cookie).status, 200) << "still signed in";
  }
  signOut("&csrf=" + csrf, {{"Origin", kOwnOrigin}});
  EXPECT_EQ(get("/classes", cookie).status, 303);
}

// Deleting takes three things together: a session, the token from the question's own form and its
// confirm field. Each is left out in turn, with the four rows counted after every try.
TEST_F(Classroom, ForgetAPlayerTakesTheirRowsInThisClassOnlyAndOnlyWithThePagesOwnForm) {
  keep(fiveB, "Ann", 7);
  keep(fiveB, "Ann", 8);
  keep(fiveB, "Bo", 9);
  keep(sixA, "Ann", 7);
  addTeacher("Ms Lee", "chalk and cheese", {fiveB, sixA});
  const std::string cookie = signedIn("Ms Lee", "chalk and cheese");
  const std::string base = "/c/" + fiveB;
  // The player's page has the button; it asks first, on a page of its own.
  const std::string player = get(base + "/player?name=Ann", cookie).body;
  EXPECT_TRUE(has(player, "action=\"" + base + "/forget\"") && has(player, "Forget this player")) << player;
  const Response question = get(base + "/forget?name=Ann", cookie);
  EXPECT_EQ(question.status, 200);
  EXPECT_TRUE(has(question.body, "2 scores of Ann in 5B will be deleted")) << question.body;
  const std::string csrf = csrfOf(question.body);
  EXPECT_EQ(store.all().size(), 4u) << "asking forgets nothing";

  // `confirm=yes` stands for pressing the question's button and is always sent here, so that the
  // forged forms fail for their token or origin and not for lack of it.
  const auto forget = [&](const std::string& field, std::vector<Header> headers, const std::string& withCookie) {
    headers.push_back({"Cookie", withCookie});
    return ask({.method = "POST", .target = base + "/forget", .headers = headers, .body = "name=Ann&confirm=yes" + field});
  };
  for (const Forgery& f : forgeries(csrf, csrfOf(get("/classes", signedIn("Ms Lee", "chalk and cheese")).body))) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(forget(f.csrfField, f.headers, cookie).status, 403);
    EXPECT_EQ(store.all().size(), 4u);
  }
  // The Cookie field is sent but empty. The token is right, yet it opens nothing without the
  // session it belongs to.
  EXPECT_EQ(forget("&csrf=" + csrf, {}, "").status, 303) << "without a session: signing in first";
  EXPECT_EQ(store.all().size(), 4u);
  // Session, token and origin are all in order and only `confirm` is left out: the answer is the
  // question once more, and nothing is deleted.
  const Response unconfirmed = ask({.method = "POST", .target = base + "/forget",
                                    .headers = {{"Cookie", cookie}, {"Origin", kOwnOrigin}},
                                    .body = "name=Ann&csrf=" + csrf});
  EXPECT_TRUE(has(unconfirmed.body, "will be deleted")) << "a post without the question's button asks again";
  EXPECT_EQ(store.all().size(), 4u);
  const Response done = forget("&csrf=" + csrf, {{"Origin", kOwnOrigin}}, cookie);
  EXPECT_EQ(done.status, 200);
  EXPECT_TRUE(has(done.body, "2 scores of Ann forgotten.")) << done.body;
  const auto left = store.all();
  // Stops the test if the count is wrong, since the lines below index into the list. They also
  // expect the rows in the order in which they were kept: Bo third, Ann of 6A fourth.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].score.name, "Bo");
  EXPECT_EQ(left[0].classCode, fiveB);
  EXPECT_EQ(left[1].score.name, "Ann");
  EXPECT_EQ(left[1].classCode, sixA) << "Ann's scores in another class stay";
}

}  // namespace

namespace {

// Built-in levels 1 and 2, and level 1 with a bomb under the piece's start: it reads, and can
// never be won.
constexpr const char* kLevelOne = "WKUorJAAAAAA8AAAAAAAA5F";
constexpr const char* kLevelTwo = "VOsorIQAAEBAQEAAAAAAA33";
constexpr const char* kStartOnABomb = "WKUorJAAAAAA8AAAAGAAAa4";
constexpr const char* kJson = "application/json";

// Joins the text as it is, without escaping, so a title or code passed here must hold no double
// quote or backslash. packBody("Week 3", {"A", "B"}) gives {"title": "Week 3", "levels":
// ["A","B"]}, and an empty list gives [].
std::string packBody(const std::string& title, const std::vector<std::string>& codes) {
  std::string list;
  for (const std::string& code : codes) list += (list.empty() ? "\"" : ",\"") + code + "\"";
  return "{\"title\": \"" + title + "\", \"levels\": [" + list + "]}";
}

// Two teachers with one class each, and Ms Lee signed in. The base SetUp has to run first, as it
// adds the classes that are granted here and builds the service that answers the sign-in.
struct Packs : Classroom {
  std::string cookie;
  void SetUp() override {
    Classroom::SetUp();
    addTeacher("Ms Lee", "chalk and cheese", {fiveB});
    addTeacher("Mr Roe", "board rubber", {sixA});
    cookie = signedIn("Ms Lee", "chalk and cheese");
  }
  // Adds a Content-Type and the current `cookie` after the caller's headers. A test that needs
  // another type, another teacher or no session calls `ask` itself, or the field would be sent
  // twice.
  Response put(const std::string& code, const std::string& body, std::vector<Header> headers = {}) {
    headers.push_back({"Content-Type", kJson});
    headers.push_back({"Cookie", cookie});
    return ask({.method = "PUT", .target = "/c/" + code + "/pack", .headers = headers, .body = body});
  }
  // Sends no cookie, as a pupil's phone would: reading a pack needs no session.
  Response read(const std::string& code, std::vector<Header> headers = {}) {
    return ask({.target = "/c/" + code + "/pack", .headers = headers});
  }
};

TEST_F(Packs, ATeachersPackIsReadByAnyoneWithItsLeftOutLevelToldAndTakenBackForTheGamesOwn) {
  EXPECT_EQ(read(fiveB).status, 204) << "a class plays the game's own levels until given a pack";
  // Why the game leaves the level out, in its own words.
  const std::string why = app::unwinnable(game::recordOfCode(kStartOnABomb)).value();
  const Response given = put(fiveB, packBody("Week 3", {kLevelOne, kStartOnABomb, kLevelTwo}));
  ASSERT_EQ(given.status, 200) << given.body;
  EXPECT_EQ(given.header("Content-Type"), "application/json; charset=utf-8");
  // The left-out level stays in `levels` and is reported beside it, counted from 1: the second
  // code is number 2. The phone's answer further down has the same levels without `leftOut`, which
  // is for the teacher only.
  EXPECT_EQ(given.body, "{\"title\":\"Week 3\",\"levels\":[\"" + std::string(kLevelOne) + "\",\"" + kStartOnABomb +
                            "\",\"" + kLevelTwo + "\"],\"leftOut\":[{\"number\":2,\"why\":\"" + why + "\"}]}\n");

  // A phone, with no session, reads it; and is told when the copy it holds is the one.
  const Response phone = read(fiveB);
  ASSERT_EQ(phone.status, 200);
  EXPECT_EQ(phone.body, "{\"title\":\"Week 3\",\"levels\":[\"" + std::string(kLevelOne) + "\",\"" + kStartOnABomb +
                            "\",\"" + kLevelTwo + "\"]}\n");
  // "no-cache" lets the phone keep its copy but makes it ask before each use. The ETag is what it
  // asks with, and a match is answered by 304 without a body.
  EXPECT_EQ(phone.header("Cache-Control"), "no-cache");
  const std::string tag = phone.header("ETag");
  ASSERT_TRUE(std::regex_match(tag, std::regex("\"[0-9a-f]{32}\""))) << tag;
  const Response same = read(fiveB, {{"If-None-Match", tag}});
  EXPECT_EQ(same.status, 304);
  EXPECT_EQ(same.body, "");
  EXPECT_EQ(read(sixA).status, 204) << "another class keeps the game's own";

  // The class page names the pack, its levels with a link to each, and the level left out.
  const std::string page = get("/c/" + fiveB + "/class", cookie).body;
  // If the section isn't there, find gives npos and min turns that into the page's size, so the
  // section is empty and the checks below fail with the page printed. A bare substr would throw
  // instead.
  const std::string section = page.substr(std::min(page.find("<section aria-labelledby=\"pack\""), page.size()));
  EXPECT_TRUE(has(section, "The class's levels: Week 3</h2>")) << page;
  // The reason is escaped here because it stands in HTML, while the JSON above carries it as it
  // is.
  EXPECT_TRUE(has(section, "Level 2 is left out: " + server::htmlEscape(why) + ".")) << section;
  EXPECT_TRUE(has(section, "Level 1: <code>" + std::string(kLevelOne) + "</code> <a href=\"/?levels=" + kLevelOne +
                               "\">Play level 1</a>"))
      << "a level opens alone in the game, outside the class: " << section;
  // Numbers follow the pack as the teacher wrote it: the level after the left-out one stays level
  // 3 and doesn't move up to 2.
  EXPECT_TRUE(has(section, "Level 3: <code>" + std::string(kLevelTwo) + "</code>")) << section;

  // The next pack replaces it; the copy the phone held is no longer the one.
  ASSERT_EQ(put(fiveB, packBody("Week 4", {kLevelTwo})).status, 200);
  const Response changed = read(fiveB, {{"If-None-Match", tag}});
  EXPECT_EQ(changed.status, 200);
  EXPECT_NE(changed.header("ETag"), tag);
  EXPECT_TRUE(has(changed.body, "\"Week 4\"")) << changed.body;

  // The page's button takes it back, with the page's own form only.
  const std::string csrf = csrfOf(section);
  const auto press = [&](const std::string& field, std::vector<Header> headers) {
    headers.push_back({"Cookie", cookie});
    return ask({.method = "POST", .target = "/c/" + fiveB + "/pack", .headers = headers, .body = "x=1" + field});
  };
  for (const Forgery& f : forgeries(csrf, csrfOf(get("/classes", signedIn("Ms Lee", "chalk and cheese")).body))) {
    SCOPED_TRACE(f.what);
    // Unlike sign-out, which redirects in any case, a forged form is refused openly. The pack is
    // then read back to see that it is still there.
    EXPECT_EQ(press(f.csrfField, f.headers).status, 403);
    EXPECT_EQ(read(fiveB).status, 200);
  }
  const Response pressed = press("&csrf=" + csrf, {{"Origin", kOwnOrigin}});
  EXPECT_EQ(pressed.status, 303);
  EXPECT_EQ(pressed.header("Location"), "/c/" + fiveB + "/class");
  EXPECT_EQ(read(fiveB).status, 204);

  // And a teacher's script takes it back by the API.
  ASSERT_EQ(put(fiveB, packBody("Week 4", {kLevelTwo})).status, 200);
  // A DELETE with the session's cookie needs no csrf field; the next test shows that it is still
  // refused when its Origin is foreign.
  const Response gone = ask({.method = "DELETE", .target = "/c/" + fiveB + "/pack", .headers = {{"Cookie", cookie}}});
  EXPECT_EQ(gone.status, 204) << gone.body;
  const Response none = read(fiveB);
  EXPECT_EQ(none.status, 204);
  EXPECT_EQ(none.body, "");
  // An unknown class is 404, while a known class without a pack is 204, so a phone can tell a
  // wrong link from a class that plays the game's own levels.
  EXPECT_EQ(read("ZZZZZZZ").status, 404) << "no class, no pack";
  EXPECT_FALSE(has(get("/c/" + fiveB + "/class", cookie).body, "Week 4"));
}

// No teacher is made here and no cookie is sent, so access rests on the request coming from this
// machine alone.
TEST_F(Classroom, BeforeATeacherIsMadeThisMachineChangesAPackAndNoPageElsewhereNorAnotherMachineDoes) {
  const auto put = [&](const std::string& peer, std::vector<Header> headers) {
    headers.push_back({"Content-Type", kJson});
    return ask({.method = "PUT", .target = "/c/" + fiveB + "/pack", .headers = headers,
                .body = packBody("Week 3", {kLevelOne}), .peer = peer});
  };
  // Two different refusals: with the service's own Host and a foreign Origin the caller is this
  // machine but the page isn't, hence 403. With a foreign Host, or from another address, the
  // caller doesn't count as this machine at all and is told to sign in, hence 401.
  EXPECT_EQ(put("127.0.0.1", {{"Origin", "https://evil.example"}}).status, 403);
  EXPECT_EQ(put("127.0.0.1", {{"Host", "evil.example:8080"}}).status, 401) << "a page of another name on this machine";
  EXPECT_EQ(put("10.0.0.7", {}).status, 401);
  EXPECT_EQ(store.pack(fiveB), std::nullopt);
  // The same request with the service's own origin goes through, which shows that the three before
  // it were refused for their one difference.
  EXPECT_EQ(put("127.0.0.1", {{"Origin", kOwnOrigin}}).status, 200);
  EXPECT_EQ(store.pack(fiveB)->title, "Week 3");
}

TEST_F(Packs, APackIsChangedOnlyByATeacherOfTheClassFromTheServicesOwnPagesAndOnlyWhenEveryCodeReads) {
  const std::string closed = server::newClassCode();
  store.addClass({closed, "4C", true, kNow});
  // Ms Lee holds the closed class too, so its refusal below is due to its being closed and not to
  // a missing grant.
  store.grant("Ms Lee", closed);
  cookie = signedIn("Ms Lee", "chalk and cheese");
  // Put straight into the store and compared after every case, so a refused request that changed
  // even part of the pack would show.
  const server::ClassPack kept{"Week 3", {kLevelOne}};
  ASSERT_TRUE(store.setPack(fiveB, kept));
  std::string mistyped = kLevelTwo;
  // Swaps the neighbours r and I, so that "VOsorI..." becomes "VOsoIr...". Both letters are still
  // allowed in a code, and only the check character can tell that they are in the wrong order.
  std::swap(mistyped[4], mistyped[5]);
  // One more than the 1000 allowed. At 23 characters each, with quotes and a comma, the list comes
  // to about 26,000 bytes, below the 32768 of the body's limit, so it is the count that is refused
  // and not the size.
  std::vector<std::string> tooMany(1001, kLevelOne);
  const std::string good = packBody("Week 9", {kLevelTwo});
  struct Case {
    std::string what;
    std::string method = "PUT";
    std::string code;
    std::vector<Header> headers;
    std::string body;
    int status;
    std::string line;  // the answer's start
  };
  const std::string other = signedIn("Mr Roe", "board rubber"), mine = cookie;
  const Header json{"Content-Type", kJson};
  // The rows also fix the order of the checks. The unknown field `x` and the title 3 both come
  // with an empty list of levels, yet the answer names the field or the title, so levels are
  // judged last. With two origins, one being the service's own isn't enough. Levels are counted
  // from 1, so the mistyped second code is "level code 2".
  const std::vector<Case> cases = {
      {"no session", "PUT", fiveB, {json}, good, 401, "sign in as a teacher of this class first"},
      {"another class's teacher", "PUT", fiveB, {json, {"Cookie", other}}, good, 403, "not a class of Mr Roe"},
      {"a page elsewhere", "PUT", fiveB, {json, {"Cookie", mine}, {"Origin", "https://evil.example"}}, good, 403,
       "Origin: https://evil.example may not change a class"},
      {"a game's page the service takes posts from", "PUT", fiveB, {json, {"Cookie", mine}, {"Origin", kAllowed}}, good,
       403, "Origin: https://games.example.org may not change a class"},
      {"a browser that says it came from elsewhere", "PUT", fiveB, {json, {"Cookie", mine}, {"Sec-Fetch-Site", "cross-site"}},
       good, 403, "Origin:"},
      {"two origins", "PUT", fiveB, {json, {"Cookie", mine}, {"Origin", kOwnOrigin}, {"Origin", "https://evil.example"}},
       good, 403, "Origin:"},
      {"a huge body", "PUT", fiveB, {json, {"Cookie", mine}}, packBody(std::string(40000, 'x'), {kLevelOne}), 413,
       "body: more than 32768 bytes"},
      {"a form", "PUT", fiveB, {{"Content-Type", kForm}, {"Cookie", mine}}, "title=Week+9", 415, "Content-Type: must be"},
      {"not JSON", "PUT", fiveB, {json, {"Cookie", mine}}, "{\"title\": \"Week 9\", ", 400, "body: not JSON"},
      {"nested deep", "PUT", fiveB, {json, {"Cookie", mine}}, "{\"levels\": [[[]]]}", 400, "body: lists and objects"},
      {"a list", "PUT", fiveB, {json, {"Cookie", mine}}, "[]", 400, "body: must be a JSON object, not []"},
      {"a field it does not know", "PUT", fiveB, {json, {"Cookie", mine}}, "{\"title\": \"W\", \"levels\": [], \"x\": 1}",
       400, "x: not a field here"},
      {"no title", "PUT", fiveB, {json, {"Cookie", mine}}, "{\"levels\": [\"" + std::string(kLevelOne) + "\"]}", 400,
       "title: missing"},
      {"a title too long", "PUT", fiveB, {json, {"Cookie", mine}}, packBody(std::string(65, 'w'), {kLevelOne}), 400,
       "title: is 65 characters long, expected a title of 1 to 64 characters"},
      {"a blank title", "PUT", fiveB, {json, {"Cookie", mine}}, packBody("  ", {kLevelOne}), 400, "title: is blank"},
      {"a title of a number", "PUT", fiveB, {json, {"Cookie", mine}}, "{\"title\": 3, \"levels\": []}", 400,
       "title: must be text, not 3"},
      {"no levels", "PUT", fiveB, {json, {"Cookie", mine}}, packBody("Week 9", {}), 400,
       "levels: must be a list of 1 to 1000 level codes, not 0 of them"},
      {"too many levels", "PUT", fiveB, {json, {"Cookie", mine}}, packBody("Week 9", tooMany), 400,
       "levels: must be a list of 1 to 1000 level codes, not 1001 of them"},
      {"a level that is a number", "PUT", fiveB, {json, {"Cookie", mine}},
       "{\"title\": \"W\", \"levels\": [\"" + std::string(kLevelOne) + "\", 12]}", 400, "level code 2: must be text, not 12"},
      {"a code mistyped", "PUT", fiveB, {json, {"Cookie", mine}}, packBody("Week 9", {kLevelOne, mistyped}), 400,
       "level code 2: its check character"},
      {"a code of SQL", "PUT", fiveB, {json, {"Cookie", mine}}, packBody("Week 9", {"'); DROP TABLE class_packs;--"}), 400,
       "level code 1: character 1"},
      {"an unknown class", "PUT", "ZZZZZZZ", {json, {"Cookie", mine}}, good, 404, "no class ZZZZZZZ here"},
      {"a closed class", "PUT", closed, {json, {"Cookie", mine}}, good, 404, "class " + closed + " is closed"},
      {"taking it back without a session", "DELETE", fiveB, {}, "", 401, "sign in as a teacher"},
      {"taking it back as another class's teacher", "DELETE", fiveB, {{"Cookie", other}}, "", 403, "not a class of"},
      {"taking it back from a page elsewhere", "DELETE", fiveB, {{"Cookie", mine}, {"Origin", "https://evil.example"}},
       "", 403, "Origin:"},
      {"another method", "PATCH", fiveB, {json, {"Cookie", mine}}, good, 405, "method not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Response r = ask({.method = c.method, .target = "/c/" + c.code + "/pack", .headers = c.headers, .body = c.body});
    EXPECT_EQ(r.status, c.status) << r.body;
    // One line that begins with the field or header at fault, so that a teacher's script can show
    // it as it is. Only the start is compared, which leaves the rest of the wording free.
    EXPECT_TRUE(r.body.starts_with(c.line) && oneLine(r.body)) << r.body;
    EXPECT_EQ(store.pack(fiveB), kept) << "the pack is as it was";
  }
  EXPECT_EQ(store.pack(closed), std::nullopt);
  // From the class page itself, and from a script with no Origin, the teacher's change is made.
  EXPECT_EQ(put(fiveB, good, {{"Origin", kOwnOrigin}, {"Sec-Fetch-Site", "same-origin"}}).status, 200);
  // No Origin and no Sec-Fetch-Site, as a script sends it: the session's cookie is enough. The
  // closed class and the refusals above show that this is not open to everyone who leaves them
  // out.
  EXPECT_EQ(put(fiveB, packBody("Week 10", {kLevelTwo})).status, 200);
  EXPECT_EQ(store.pack(fiveB)->title, "Week 10");
}

}  // namespace
