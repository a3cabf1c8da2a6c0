/*
 * Tests how posts that did not reach the score service are kept in a file and sent again later.
 * The tests go from the text of the file, through the store that reads and rewrites it, to the
 * HTTP layer that keeps a post while it is on its way, and end with whole replay runs. Tests of
 * timing and order drive a client whose answers they give by hand; others post over curl to a
 * service on this machine. Requests move on when the HTTP layer is polled, so a test has to poll
 * before it looks at a result. Results are checked in memory, in the file as read back, and in the
 * lines said to the player.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "app/replay.hpp"
#include "app/score_client.hpp"
#include "app/settings.hpp"
#include "platform/keeping_http.hpp"
#include "platform/desktop/state_folder.hpp"
#include "platform/desktop/unsent_scores.hpp"
#include "platform/net/curl_http.hpp"
#include "platform/form_encoding.hpp"
#include "test_service.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Form;
using platform::HttpRequest;
using platform::KeepingHttp;
using platform::KeptPost;
using platform::desktop::UnsentScores;
using platform::net::CurlHttp;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps each byte as
// it is, which the comparisons below rely on.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The unnamed stream is closed at the end of the statement, so the text is in the file before the
// next line of a test runs. What the file held before is replaced.
void writeAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The seven fields of a won level, as the game sends them.
Form scoreForm(int level, const std::string& name = "Ann") {
  // The order of the fields counts: encoded bodies are compared as one string, and the version 1
  // text below has its fields in this same order. The level serves the tests as a label, which
  // levels() reads back.
  return {{"name", name},      {"udid", "0123456789abcdef0123456789abcdef"},
          {"steps", "3"},      {"level", std::to_string(level)},
          {"duration", "2.5"}, {"redos", "0"},
          {"obstades", "1"}};
}

// A batch of play events as the game sends one, with an event on each level given.
std::string eventsJson(const std::vector<int>& numbers) {
  // One event is written for each number, repeats included, with a comma before each but the
  // first: {12, 13} gives two events split by one comma, and an empty list gives an empty array.
  std::string events;
  for (int number : numbers)
    events += std::string(events.empty() ? "" : ",") + "{\"at\":1767000000000,\"level\":\"AAgBBAQ\",\"number\":" +
              std::to_string(number) + ",\"kind\":\"opened\"}";
  return "{\"version\":1,\"name\":\"Ann\",\"udid\":\"0123456789abcdef\",\"events\":[" + events + "]}";
}

// The unsent scores of a game from before play events were sent (version 1), as it wrote
// them: two scores, one of a name past ASCII, one with a decimal comma.
constexpr std::string_view kVersion1Text =
    "xmarks unsent scores 1\n"
    "post 00c0ffee00c0ffee http%3A%2F%2F127.0.0.1%3A8080%2Fapi%2Fv2%2F%2Fkelvark%2Fscores "
    "name=Zo%C3%AB&udid=0123456789abcdef0123456789abcdef&steps=3&level=12&duration=2.5&redos=0&obstades=1\n"
    "post 0badcafe0badcafe https%3A%2F%2Fhost%2Fc%2FK7MP4QX%2Fapi%2Fv2%2F%2Fkelvark%2Fscores "
    "name=Ann&udid=0123456789abcdef0123456789abcdef&steps=9&level=13&duration=12%2C25&redos=2&obstades=0\n"
    "end 2 267d230a86ced428\n";

// What the file holds, read as the next game would read it.
std::vector<KeptPost> onDisk(const std::string& path) {
  // Text that cannot be read fails the test but does not stop it: the caller goes on with an empty
  // list. Since an empty text is refused too, a missing file is reported here and does not pass
  // for one that holds no posts.
  std::string error;
  auto posts = platform::readKeptPosts(readAll(path), error);
  EXPECT_TRUE(posts) << error;
  return posts.value_or(std::vector<KeptPost>{});
}

std::vector<std::string> levels(const std::vector<KeptPost>& posts) {
  // A JSON post has an empty form and so adds nothing here. Tests that mix scores with play events
  // see just the scores, in the order they are kept.
  std::vector<std::string> out;
  for (const KeptPost& p : posts)
    for (const auto& field : p.form)
      if (field.name == "level") out.push_back(field.value);
  return out;
}

// A client whose posts end when the test says so, each with the answer it is given.
class ScriptedHttp final : public platform::Http {
 public:
  // Does nothing, so a request stays open until the test calls answer(). That makes the order and
  // moment of every ending the test's own choice.
  void poll() override {}
  bool busy() const override { return open() > 0; }
  int open() const {
    // Worked out from the requests themselves, so it cannot drift from their state. Finished ones
    // stay in the list and are simply not counted.
    return int(std::count_if(posts.begin(), posts.end(), [](auto& r) { return !r->isDone(); }));
  }
  // Posts are named by the order they started in, from 0, and can be ended in another order.
  // Status 0 with an error plays a failure before any answer; an index that has not started yet
  // throws.
  void answer(std::size_t i, int status, const std::string& error = "") { posts.at(i)->finish(error, "", status); }

  // Nothing is taken out of this list, so an index keeps meaning the same post for the whole test,
  // and its size tells how many sends there were.
  std::vector<std::shared_ptr<HttpRequest>> posts;
  int mostOpen = 0;

 private:
  void start(const std::shared_ptr<HttpRequest>& request) override {
    posts.push_back(request);
    // Taken after the request is in the list, so the new one counts: a second start beside an open
    // one gives 2.
    mostOpen = std::max(mostOpen, open());
  }
};

// Polls until `done` holds, for at most a few seconds of real time.
bool pollUntil(platform::Http& http, const std::function<bool()>& done, double seconds = 5) {
  // A steady clock, so a change of the system's time can neither cut the wait short nor stretch
  // it.
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  // The condition is looked at before the time: one that already holds returns true without a
  // poll, and what the last poll brought about still counts when the time has run out meanwhile.
  while (!done()) {
    if (Clock::now() >= end) return false;
    http.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// One run of the game's score client on the unsent scores at `path`, over curl.
struct Game {
  explicit Game(const std::string& path, CurlHttp::Options curlOptions = {})
      : curl(curlOptions), unsent(path, messages), http(curl, unsent, messages) {}
  // The order of these members matters. They are built from top to bottom, and each is handed to
  // ones below it: the sink to the store, then the client, the store and the sink to the keeping
  // layer. They are destroyed in reverse, so the keeping layer goes before what it works on.
  std::shared_ptr<platform::MemorySink> messages = std::make_shared<platform::MemorySink>();
  CurlHttp curl;
  UnsentScores unsent;
  KeepingHttp http;
};

// ---- the file ----

TEST(UnsentScoresFile, KeepsTheAddressAndEveryFieldByteForByteInOrder) {
  // The values are picked to break a careless encoding: separators and percent signs in names,
  // values and addresses, text past ASCII, a newline, a zero byte, a byte that is not UTF-8, an
  // empty name, and a post with no fields. The string with the zero byte is built with a length,
  // as it would otherwise end there.
  const std::vector<KeptPost> posts = {
      {"0123456789abcdef", "http://127.0.0.1:8080/api/v2//kelvark/scores", scoreForm(12, "Zoë & Jo + 1=2 100% 名前")},
      {"fedcba9876543210",
       "https://scores.example/a b?c#d",
       {{"name", std::string("line\nbreak\ttab\0nul\xff end", 22)}, {"", ""}, {"level", "1"}, {"=&+%", " "}}},
      {"00000000000000ff", "http://x/", {}},
  };
  const std::string text = platform::writeKeptPosts(posts);
  std::string error;
  auto back = platform::readKeptPosts(text, error);
  ASSERT_TRUE(back) << error << "\n" << text;
  EXPECT_EQ(*back, posts);
  // A header, three posts and an end line make 5. The newline inside the second post's field must
  // be encoded, or there would be a sixth.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << "a header, a line a post, an end line:\n" << text;
}

TEST(UnsentScoresFile, AnythingButSuchAFileExactlyIsDamaged) {
  const std::string good = platform::writeKeptPosts(
      {{"0123456789abcdef", "http://a/", scoreForm(1)}, {"1123456789abcdef", "http://a/", scoreForm(2)}});
  std::string error;
  // Cut short anywhere, or any one byte changed: never read as other scores.
  for (std::size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(platform::readKeptPosts(good.substr(0, n), error)) << "cut at " << n;
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::string changed = good;
    // Flipping the lowest bit always gives a different byte, and often one that still looks right:
    // the digit 2 becomes 3, so a level or an id stays well formed and only the checksum can tell.
    changed[i] = char(changed[i] ^ 0x01);
    EXPECT_FALSE(platform::readKeptPosts(changed, error)) << "byte " << i << " changed";
  }
  // Here the text is not merely damaged. Each case is a whole text that breaks one rule: nothing
  // after the end line, no version above 2, JSON posts from version 2 on, ids used once and
  // written as 16 lowercase hex digits.
  const std::pair<const char*, std::string> cases[] = {
      {"text after the end", good + "post 2123456789abcdef http%3A%2F%2Fa%2F level=3\n"},
      {"a newer version", "xmarks unsent scores 3\nend 0 x\n"},
      {"a JSON post in a text of version 1, which had none", "xmarks unsent scores 1\njson 0123456789abcdef "
                                                            "http%3A%2F%2Fa%2F %7B%7D\nend 1 x\n"},
      {"nulls, as a crash can leave a file", std::string(64, '\0')},
      {"another program's file", "[scores]\nlevel=3\n"},
      // Written with a good checksum, and still not a file the game could have written.
      {"one id twice", platform::writeKeptPosts(
                           {{"0123456789abcdef", "http://a/", scoreForm(1)}, {"0123456789abcdef", "http://a/", {}}})},
      {"an id that is not 16 hex digits", platform::writeKeptPosts({{"0123456789ABCDEF", "http://a/", {}}})},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_FALSE(platform::readKeptPosts(text, error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
  // The untouched text still reads, so the refusals above come from the changes made to it and not
  // from the text they started with.
  EXPECT_TRUE(platform::readKeptPosts(good, error)) << error;
}

TEST(UnsentScoresFile, KeepsAJsonPostsTextByteForByteBesideTheScoresInTheirOrder) {
  // The third post's text holds a newline, a tab and a byte that is not UTF-8. Reading it as JSON
  // and writing it anew would change or refuse it, so it has to be kept as plain bytes.
  const std::vector<KeptPost> posts = {
      {"0123456789abcdef", "http://a/api/v2//kelvark/scores", scoreForm(12)},
      {"1123456789abcdef", "http://a/api/v2/events", {}, eventsJson({12})},
      {"2123456789abcdef", "http://a/api/v2/events", {}, std::string("{\"name\": \"Zo\u00eb & Jo\"\n,\t\"x\":\"\xff\"}")},
      {"3123456789abcdef", "http://a/api/v2//kelvark/scores", scoreForm(13)},
  };
  const std::string text = platform::writeKeptPosts(posts);
  // Each line starts with the kind of its post, "post" for a form and "json" for a text, followed
  // by the id, the encoded address and the encoded content.
  EXPECT_TRUE(text.starts_with("xmarks unsent scores 2\npost 0123456789abcdef ")) << text;
  EXPECT_NE(text.find("\njson 1123456789abcdef http%3A%2F%2Fa%2Fapi%2Fv2%2Fevents %7B%22version%22%3A1"),
            std::string::npos)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6) << "a header, a line a post, an end line:\n" << text;
  std::string error;
  auto back = platform::readKeptPosts(text, error);
  ASSERT_TRUE(back) << error << "\n" << text;
  EXPECT_EQ(*back, posts);
}

TEST(UnsentScoresFile, AVersion1TextFromAGameBeforePlayEventsIsReadAsItWasAndKeptOnInVersion2) {
  std::string error;
  // This text is fixed in the test and not made by writeKeptPosts(), so a change to the writer and
  // reader together cannot hide that old files no longer read.
  auto read = platform::readKeptPosts(kVersion1Text, error);
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0], (KeptPost{"00c0ffee00c0ffee", "http://127.0.0.1:8080/api/v2//kelvark/scores",
                                  scoreForm(12, "Zoë")}));
  EXPECT_EQ((*read)[1].url, "https://host/c/K7MP4QX/api/v2//kelvark/scores");
  // The duration with a decimal comma must come through as text. Turning it into a number and back
  // could alter what the earlier game recorded.
  EXPECT_EQ(platform::net::encodeFormBody((*read)[1].form),
            "name=Ann&udid=0123456789abcdef0123456789abcdef&steps=9&level=13&duration=12%2C25&redos=2&obstades=0");

  // The next game keeps both beside what it adds, and writes them all as version 2.
  TempDir dir;
  writeAll(dir.file("unsent-scores"), std::string(kVersion1Text));
  auto messages = std::make_shared<platform::MemorySink>();
  UnsentScores unsent(dir.file("unsent-scores"), messages);
  EXPECT_EQ(unsent.posts(), *read);
  // Adding one post rewrites the whole file, which is when the header goes from version 1 to 2.
  // The old posts must keep their ids through this, because an id is also the key under which the
  // service knows a post.
  unsent.add("http://a/api/v2/events", {}, eventsJson({14}));
  const std::string now = readAll(dir.file("unsent-scores"));
  EXPECT_TRUE(now.starts_with("xmarks unsent scores 2\n")) << now;
  const std::vector<KeptPost> kept = onDisk(dir.file("unsent-scores"));
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(std::vector<KeptPost>(kept.begin(), kept.begin() + 2), *read) << "the scores as they were, ids and all";
  EXPECT_EQ(kept[2].json, eventsJson({14}));
  EXPECT_TRUE(messages->lines().empty());
}

TEST(UnsentScoresFile, APostIsNamedForItsLevelOrForTheLevelsOfItsEvents) {
  // These names go into the lines the player sees. Levels of events are listed once each, in the
  // order they first appear: 12, 13, 12, 14 gives "12, 13 and 14". A level given as a string, or
  // text that is not JSON, gives the bare "events" and no failure.
  const struct {
    Form form;
    std::optional<std::string> json;
    const char* name;
  } cases[] = {
      {scoreForm(12), std::nullopt, "score for level 12"},
      {{{"name", "Ann"}}, std::nullopt, "score"},
      {{}, eventsJson({12}), "events for level 12"},
      {{}, eventsJson({12, 12, 13}), "events for levels 12 and 13"},
      {{}, eventsJson({12, 13, 12, 14}), "events for levels 12, 13 and 14"},
      {{}, "{\"events\":[{\"number\":\"12\"}]}", "events"},
      {{}, "not JSON", "events"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::postName(c.form, c.json), c.name) << c.name;
}

TEST(StateFolder, XdgStateHomeWhenAbsoluteElseHomeDotLocalState) {
  // A relative path in the first variable is treated like an empty one, and the home folder is
  // used. If that is not absolute either, there is no folder at all, so that nothing lands
  // wherever the program was started. A slash at the end makes no difference.
  const struct {
    const char* xdg;
    const char* home;
    std::optional<std::string> folder;
  } cases[] = {
      {"/x/state", "/home/ann", "/x/state/xmarks"},
      {"/x/state/", "/home/ann", "/x/state/xmarks"},
      {"", "/home/ann", "/home/ann/.local/state/xmarks"},
      {"relative/state", "/home/ann/", "/home/ann/.local/state/xmarks"},
      {"", "", std::nullopt},
      {"", "relative", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::desktop::stateFolder("xmarks", c.xdg, c.home), c.folder) << c.xdg << " | " << c.home;
}

// ---- the store ----

TEST(UnsentScores, ADamagedOrUnreadableFileIsMovedAsideWithOneLineAndANewOneStarts) {
  // A missing file is not among these cases. An empty file is: it lacks even the header and the
  // end line, so it counts as damaged and is moved aside too.
  const std::pair<const char*, std::function<void(const std::string&)>> cases[] = {
      {"damaged", [](const std::string& p) { writeAll(p, "xmarks unsent scores 1\npost 12"); }},
      {"empty", [](const std::string& p) { writeAll(p, ""); }},
      {"a folder in its place", [](const std::string& p) { fs::create_directory(p); }},
  };
  for (const auto& [name, make] : cases) {
    TempDir dir;
    const std::string path = dir.file("unsent-scores");
    make(path);
    const bool folder = fs::is_directory(path);
    // A folder has no text to read, so its content is not compared later on; for that case the
    // test checks that the path was moved and the message given.
    const std::string before = folder ? "" : readAll(path);
    auto messages = std::make_shared<platform::MemorySink>();
    {
      // The inner scope ends this store before the file is damaged a second time, as when one game
      // has closed and the next one starts.
      UnsentScores unsent(path, messages);
      EXPECT_TRUE(unsent.posts().empty()) << name;
      ASSERT_EQ(messages->lines().size(), 1u) << name;
      const std::string& line = messages->lines()[0];
      EXPECT_NE(line.find(path + " "), std::string::npos) << name << ": " << line;
      EXPECT_TRUE(line.ends_with("; moved aside to " + path + ".bad")) << name << ": " << line;
      ASSERT_TRUE(fs::exists(path + ".bad")) << name;
      if (!folder) {
        EXPECT_EQ(readAll(path + ".bad"), before) << name << ": moved, not changed";
      }
      // With the old file out of the way, the same store must be able to write a new one at once,
      // without a restart.
      unsent.add("http://a/", scoreForm(4));
    }
    EXPECT_EQ(levels(onDisk(path)), std::vector<std::string>{"4"}) << name;
    // A second damaged file does not take the first one's place.
    writeAll(path, "not ours");
    // The first name for a file moved aside is taken by now, so the next becomes ".2.bad". Moving
    // it onto ".bad" would destroy the scores someone may still want to recover from the first.
    UnsentScores again(path, messages);
    EXPECT_TRUE(fs::exists(path + ".2.bad")) << name;
    if (!folder) {
      EXPECT_EQ(readAll(path + ".bad"), before) << name;
    }
    EXPECT_EQ(messages->lines().size(), 2u) << name;
  }
}

// The state folder set to a file (XDG_STATE_HOME=/some/file): nothing is kept, and the one
// line says which part of the path is not a folder.
TEST(UnsentScores, UnderAFileWhereTheFolderShouldBeItSaysSoOnce) {
  TempDir dir;
  const std::string file = dir.file("state");
  writeAll(file, "a file");
  auto messages = std::make_shared<platform::MemorySink>();
  // The path runs through a plain file, so the folder for it can never be made. The message has to
  // name that file and not the longer path that failed.
  UnsentScores unsent(file + "/xmarks/unsent-scores", messages);
  EXPECT_TRUE(unsent.posts().empty());
  // Two adds that cannot be written must give no further lines: the one said at the start covers
  // the whole run. Both posts still stay in memory, ready to be sent.
  unsent.add("http://a/", scoreForm(4));
  unsent.add("http://a/", scoreForm(5));
  EXPECT_EQ(messages->lines(),
            std::vector<std::string>{"unsent scores: " + file +
                                     " is not a folder; scores not sent are kept only while the game runs"});
  EXPECT_EQ(unsent.posts().size(), 2u) << "kept while the game runs";
  EXPECT_EQ(readAll(file), "a file");
}

TEST(UnsentScores, AtMostAThousandAreKeptTheOldestDroppedWithOneLine) {
  TempDir dir;
  std::vector<KeptPost> thousand;
  for (int level = 1; level <= 1000; ++level) {
    // Room for 16 hex digits and the closing zero. Level 1 gives 0000000000000001 and level 1000
    // gives 00000000000003e8, so every id is unique and of the length the reader demands.
    char id[17];
    std::snprintf(id, sizeof id, "%016x", level);
    thousand.push_back({id, "http://a/", scoreForm(level)});
  }
  // The file is made in one write. Opening a store on exactly 1000 posts must drop nothing and say
  // nothing; the next add is the first to go over.
  writeAll(dir.file("unsent-scores"), platform::writeKeptPosts(thousand));
  auto messages = std::make_shared<platform::MemorySink>();
  UnsentScores unsent(dir.file("unsent-scores"), messages);
  ASSERT_EQ(unsent.posts().size(), 1000u);
  EXPECT_TRUE(messages->lines().empty());

  unsent.add("http://a/", scoreForm(1001));
  EXPECT_EQ(messages->lines(),
            std::vector<std::string>{"unsent scores: 1000 kept already; the oldest, score for level 1, is dropped"});
  // Memory and file are checked alike, as a drop made in just one of them would bring level 1 back
  // at the next start or lose the new score.
  for (const auto& posts : {unsent.posts(), onDisk(dir.file("unsent-scores"))}) {
    ASSERT_EQ(posts.size(), 1000u);
    EXPECT_EQ(levels(posts).front(), "2");
    EXPECT_EQ(levels(posts).back(), "1001");
  }
}

TEST(UnsentScores, PastTheMostKeptTheOldestEventsGoBeforeAnyScore) {
  TempDir dir;
  auto messages = std::make_shared<platform::MemorySink>();
  // The last argument lowers the limit to 3. The first three adds fill the store with score 1 and
  // the events of levels 1 and 2. Score 2 then pushes out the events of level 1, and score 3 those
  // of level 2, although score 1 is older than both.
  UnsentScores unsent(dir.file("unsent-scores"), messages, 3);
  unsent.add("http://a/", scoreForm(1));
  unsent.add("http://a/events", {}, eventsJson({1}));
  unsent.add("http://a/events", {}, eventsJson({2}));
  unsent.add("http://a/", scoreForm(2));
  unsent.add("http://a/", scoreForm(3));
  EXPECT_EQ(messages->lines(),
            (std::vector<std::string>{
                "unsent scores: 3 kept already; events for level 1, the oldest events kept, are dropped",
                "unsent scores: 3 kept already; events for level 2, the oldest events kept, are dropped"}));
  EXPECT_EQ(levels(onDisk(dir.file("unsent-scores"))), (std::vector<std::string>{"1", "2", "3"}));
  // No events are left to give up now, so the oldest score has to go.
  unsent.add("http://a/", scoreForm(4));
  EXPECT_EQ(messages->lines().back(), "unsent scores: 3 kept already; the oldest, score for level 1, is dropped");
  EXPECT_EQ(levels(unsent.posts()), (std::vector<std::string>{"2", "3", "4"}));
}

TEST(UnsentScores, TwoGamesAtOnceKeepEachOthersScoresAndDoNotBothSendOne) {
  TempDir dir;
  auto messages = std::make_shared<platform::MemorySink>();
  UnsentScores first(dir.file("unsent-scores"), messages);
  const std::string kept = first.add("http://a/", scoreForm(1));
  UnsentScores second(dir.file("unsent-scores"), messages);  // started while the first still runs
  // Added after the second store has read the file, so the second does not have it in memory. Its
  // own add below must take in what the file holds by then; writing out just its own list would
  // lose level 2.
  first.add("http://a/", scoreForm(2));
  const std::string secondsOwn = second.add("http://a/", scoreForm(3));
  EXPECT_EQ(levels(onDisk(dir.file("unsent-scores"))), (std::vector<std::string>{"1", "2", "3"}));

  second.remove(kept);  // the second sent it
  second.remove(secondsOwn);
  EXPECT_EQ(levels(onDisk(dir.file("unsent-scores"))), std::vector<std::string>{"2"});
  ASSERT_TRUE(first.holds(kept));
  // The removal by the second store is in the file, but the first still holds that post in memory
  // until it reads the file again. Without this step it would send a score that has already
  // arrived.
  first.refresh();
  EXPECT_FALSE(first.holds(kept)) << "the first would send it again";
  EXPECT_EQ(levels(first.posts()), std::vector<std::string>{"2"});
  EXPECT_TRUE(messages->lines().empty());
}

// ---- sending again ----

TEST(KeepingHttp, KeptPostsGoAgainOldestFirstOneAtATimeWithADoublingPause) {
  TempDir dir;
  auto messages = std::make_shared<platform::MemorySink>();
  {
    UnsentScores earlier(dir.file("unsent-scores"), messages);
    earlier.add("http://a/1", scoreForm(1));
    earlier.add("http://a/2", scoreForm(2));
  }
  // The test's own clock. The option below reads it through a reference, so moving this variable
  // on is all it takes to let a pause pass.
  double now = 0;
  ScriptedHttp client;
  UnsentScores unsent(dir.file("unsent-scores"), messages);
  KeepingHttp http(client, unsent, messages, {.firstPause = 1, .longestPause = 4, .now = [&] { return now; }});

  // Each try fails at once until the service comes back at 15 s.
  std::vector<double> tries;
  // A quarter of a second is exact in binary, so the times add up without rounding and can be
  // compared for equality further down.
  for (; now <= 16; now += 0.25) {
    http.poll();
    // The size is read anew on each round. The poll at the end of the body may start the next
    // post, which is then answered within the same moment; that is how 15 comes to stand in the
    // list twice.
    for (std::size_t seen = tries.size(); seen < client.posts.size(); ++seen) {
      tries.push_back(now);
      bool back = now >= 15;
      client.answer(seen, back ? 200 : 0, back ? "" : "Connection refused");
      http.poll();
    }
  }
  // After failures at 0, 1, 3, 7 and 11 the pauses are 1, 2, 4, 4 and 4, since doubling stops at
  // the longest pause. The try at 15 succeeds, and success sends the next kept post without a
  // pause.
  EXPECT_EQ(tries, (std::vector<double>{0, 1, 3, 7, 11, 15, 15})) << "pauses 1, 2, 4, 4; then the next at once";
  for (std::size_t i = 0; i + 1 < client.posts.size(); ++i) EXPECT_EQ(client.posts[i]->url(), "http://a/1") << i;
  EXPECT_EQ(client.posts.back()->url(), "http://a/2");
  EXPECT_EQ(client.posts.back()->form(), scoreForm(2));
  EXPECT_EQ(client.mostOpen, 1) << "one at a time";
  EXPECT_TRUE(unsent.posts().empty());
  EXPECT_TRUE(onDisk(dir.file("unsent-scores")).empty());
  // One line for each of the five failed tries. Kept posts that get through are not mentioned.
  EXPECT_EQ(messages->lines().size(), 5u);
  EXPECT_EQ(messages->lines()[0], "score for level 1 not sent: Connection refused; kept to send later");
  EXPECT_FALSE(http.busy()) << "kept posts going again are not the game's to wait for";
}

TEST(KeepingHttp, AGameThatWaitsToResendSendsNothingKeptUntilItSaysSoThenTheOldestAtOnce) {
  TempDir dir;
  auto messages = std::make_shared<platform::MemorySink>();
  {
    UnsentScores earlier(dir.file("unsent-scores"), messages);
    earlier.add("http://a/1", scoreForm(1));
  }
  double now = 0;
  ScriptedHttp client;
  UnsentScores unsent(dir.file("unsent-scores"), messages);
  // Kept posts would otherwise go at the first poll. With waitToResend set, twelve polls over
  // almost three seconds must start nothing, until resendKept() is called.
  KeepingHttp http(client, unsent, messages, {.now = [&] { return now; }, .waitToResend = true});
  for (; now < 3; now += 0.25) http.poll();
  EXPECT_TRUE(client.posts.empty()) << "the window's first frame has not shown yet";
  EXPECT_FALSE(http.resending());
  http.resendKept();
  http.poll();
  ASSERT_EQ(client.posts.size(), 1u) << "once it has, the kept score goes";
  EXPECT_EQ(client.posts[0]->url(), "http://a/1");
  client.answer(0, 200, "");
  http.poll();
  EXPECT_TRUE(unsent.posts().empty());
}

TEST(KeepingHttp, AGamePostIsKeptFromItsStartAndNeverSentTwiceBesideItself) {
  TempDir dir;
  auto messages = std::make_shared<platform::MemorySink>();
  ScriptedHttp client;
  UnsentScores unsent(dir.file("unsent-scores"), messages);
  // The clock stands still, so no pause ever runs out. A kept post can go again here only because
  // another post was taken by the service.
  KeepingHttp http(client, unsent, messages, {.now = [] { return 0.0; }});

  auto seven = http.postForm("http://a/", scoreForm(7));
  EXPECT_TRUE(http.busy());
  EXPECT_EQ(levels(onDisk(dir.file("unsent-scores"))), std::vector<std::string>{"7"}) << "a game killed now loses nothing";

  auto eight = http.postForm("http://a/", scoreForm(8));
  // Index 1 is level 8, which ends before level 7. A success sets kept posts going, and level 7 is
  // in the file as well; it must be passed over because its first send is still open.
  client.answer(1, 200);
  http.poll();
  EXPECT_TRUE(eight->isDone());
  EXPECT_EQ(eight->status(), 200);
  EXPECT_EQ(levels(onDisk(dir.file("unsent-scores"))), std::vector<std::string>{"7"});
  EXPECT_EQ(client.posts.size(), 2u) << "level 7 is still on its way: not sent again beside it";

  client.answer(0, 503, "HTTP/1.1 503 Service Unavailable");
  http.poll();
  ASSERT_TRUE(seven->isDone());
  EXPECT_EQ(seven->error(), "HTTP/1.1 503 Service Unavailable") << "the game hears the client's own answer";
  EXPECT_EQ(seven->status(), 503);
  EXPECT_FALSE(http.busy());
  EXPECT_EQ(messages->lines(), std::vector<std::string>{
                                   "score for level 7 not sent: HTTP/1.1 503 Service Unavailable; kept to send later"});
  // The failed post is over and kept, but the pause has not passed and nothing new has succeeded,
  // so this poll must not send it.
  http.poll();
  EXPECT_EQ(client.posts.size(), 2u) << "kept until the next post the service takes";

  // This post becomes index 2. Its success is what sends level 7 again, as index 3 and within the
  // same poll.
  http.postForm("http://a/", scoreForm(9));
  client.answer(2, 200);
  http.poll();
  ASSERT_EQ(client.posts.size(), 4u);
  EXPECT_EQ(client.posts[3]->form(), scoreForm(7));
}

TEST(KeepingHttp, EverySendOfAKeptScoreCarriesItsKeptIdAsTheIdempotencyKey) {
  TempDir dir;
  // The service stores the first send of level 12, then fails before its answer goes.
  std::atomic<int> answers = 0;
  // The handler runs on the service's threads, so the counter is atomic. The first request gets
  // 503 and those after it 201.
  TestService service([&answers](const httplib::Request&, httplib::Response& res) {
    res.status = ++answers == 1 ? 503 : 201;
  });
  Game game(dir.file("unsent-scores"));
  auto first = game.http.postForm(service.address(), scoreForm(12));
  ASSERT_TRUE(pollUntil(game.http, [&] { return first->isDone(); }));
  ASSERT_EQ(first->status(), 503);
  // Read while the post is kept: once it gets through it is taken out of the file, and its id
  // could no longer be looked up there.
  const std::vector<KeptPost> kept = onDisk(dir.file("unsent-scores"));
  ASSERT_EQ(kept.size(), 1u);

  // The next post the service takes sends the kept one again.
  game.http.postForm(service.address(), scoreForm(13));
  // The service notes a request before it answers. Waiting for three requests alone could end
  // before the last answer is in and the kept post is removed, so the wait also asks that nothing
  // is being sent again.
  ASSERT_TRUE(pollUntil(game.http, [&] { return service.received().size() == 3 && !game.http.resending(); }));
  auto got = service.received();
  std::vector<std::string> bodies;
  for (const auto& r : got) bodies.push_back(r.body);
  EXPECT_EQ(bodies, (std::vector<std::string>{platform::net::encodeFormBody(scoreForm(12)),
                                              platform::net::encodeFormBody(scoreForm(13)),
                                              platform::net::encodeFormBody(scoreForm(12))}));
  // The same id on both sends lets the service see that they are one score, even when it stored
  // the first one and its answer was lost. A request without the header would fail this check too.
  EXPECT_EQ(got[0].idempotencyKey, kept[0].id) << "the first send";
  EXPECT_EQ(got[2].idempotencyKey, kept[0].id) << "the send again, after the failure";
  ASSERT_TRUE(got[1].idempotencyKey);
  EXPECT_TRUE(std::regex_match(*got[1].idempotencyKey, std::regex("[0-9a-f]{16}"))) << *got[1].idempotencyKey;
  EXPECT_NE(got[1].idempotencyKey, kept[0].id) << "another score, another key";
  EXPECT_TRUE(onDisk(dir.file("unsent-scores")).empty());
}

TEST(KeepingHttp, A4xxIsRefusedAndNotKeptWhileA5xxOrA3xxIsKept) {
  TempDir dir;
  // The path tells the service which status to give: "/404" loses its slash and becomes 404. The
  // same number is used as the level, so each message shows which case it belongs to.
  TestService service(
      [](const httplib::Request& req, httplib::Response& res) { res.status = std::stoi(req.path.substr(1)); });
  Game game(dir.file("unsent-scores"));
  const std::pair<int, const char*> cases[] = {
      {400, "score for level 400 refused by the service: HTTP/1.1 400 Bad Request; not kept"},
      {404, "score for level 404 refused by the service: HTTP/1.1 404 Not Found; not kept"},
      {301, "score for level 301 not sent: HTTP/1.1 301 Moved Permanently; kept to send later"},
      {500, "score for level 500 not sent: HTTP/1.1 500 Internal Server Error; kept to send later"},
      {503, "score for level 503 not sent: HTTP/1.1 503 Service Unavailable; kept to send later"},
  };
  std::vector<std::shared_ptr<HttpRequest>> posts;
  for (const auto& [status, line] : cases)
    posts.push_back(game.http.postForm(service.address("/" + std::to_string(status)), scoreForm(status)));
  ASSERT_TRUE(pollUntil(game.http, [&] { return !game.http.busy(); }));
  std::vector<std::string> expected;
  for (const auto& [status, line] : cases) expected.push_back(line);
  std::vector<std::string> said = game.messages->lines();
  // These posts are on their way together and may end in another order on each run, so the lines
  // are compared sorted. The file is compared as it is, since posts are kept in the order they
  // were made.
  std::sort(said.begin(), said.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(said, expected);
  EXPECT_EQ(levels(onDisk(dir.file("unsent-scores"))), (std::vector<std::string>{"301", "500", "503"}));
  EXPECT_EQ(service.received().size(), std::size(cases));
}

TEST(KeepingHttp, PlayEventsAreKeptAndSentAgainAsScoresAreAsJsonUnderTheirKeptId) {
  TempDir dir;
  // Down for the first send; then a batch it cannot read, then up.
  std::atomic<int> answers = 0;
  TestService service([&answers](const httplib::Request&, httplib::Response& res) {
    // Read once into a local, so that the status is chosen from one value even if another request
    // raises the counter meanwhile. The answers are 503, then 400, then 201 for the rest.
    const int n = ++answers;
    res.status = n == 1 ? 503 : n == 2 ? 400 : 201;
  });
  Game game(dir.file("unsent-scores"));
  auto first = game.http.postJson(service.address("/api/v2/events"), eventsJson({12}));
  ASSERT_TRUE(pollUntil(game.http, [&] { return first->isDone(); }));
  EXPECT_EQ(first->status(), 503);
  const std::vector<KeptPost> kept = onDisk(dir.file("unsent-scores"));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].json, eventsJson({12}));

  // A refused batch is dropped for good and does not set the kept one going; the score posted next
  // does that. So the kept batch arrives fourth, after the score.
  auto refused = game.http.postJson(service.address("/api/v2/events"), eventsJson({13, 14}));
  ASSERT_TRUE(pollUntil(game.http, [&] { return refused->isDone(); }));
  game.http.postForm(service.address(), scoreForm(15));
  ASSERT_TRUE(pollUntil(game.http, [&] { return service.received().size() == 4 && !game.http.resending(); }));
  EXPECT_EQ(game.messages->lines(),
            (std::vector<std::string>{
                "events for level 12 not sent: HTTP/1.1 503 Service Unavailable; kept to send later",
                "events for levels 13 and 14 refused by the service: HTTP/1.1 400 Bad Request; not kept"}));
  auto got = service.received();
  EXPECT_EQ(got[3].path, "/api/v2/events") << "the kept batch, once the score got through";
  EXPECT_EQ(got[3].contentType, "application/json");
  EXPECT_EQ(got[3].body, eventsJson({12}));
  EXPECT_EQ(got[0].idempotencyKey, kept[0].id);
  EXPECT_EQ(got[3].idempotencyKey, kept[0].id);
  EXPECT_TRUE(onDisk(dir.file("unsent-scores")).empty()) << "the 4xx dropped, the 2xx taken out";
}

TEST(KeepingHttp, ATotalTimeoutEndsAPostToAServiceThatNeverAnswersAndKeepsIt) {
  TempDir dir;
  SilentService silent;
  // The connection itself succeeds, because the system accepts it, so the limit on connecting does
  // not apply. The 300 milliseconds for the whole request are what ends the wait.
  Game game(dir.file("unsent-scores"), {.connectTimeoutMs = 5'000, .totalTimeoutMs = 300});
  auto post = game.http.postForm(silent.address(), scoreForm(12));
  ASSERT_TRUE(pollUntil(game.http, [&] { return post->isDone(); })) << "the post never ended";
  EXPECT_TRUE(std::regex_match(post->error(), std::regex("Operation timed out after [0-9]+ milliseconds.*")))
      << post->error();
  // Status 0 means that no answer came at all. Such a post is kept, as the service may never have
  // seen it.
  EXPECT_EQ(post->status(), 0);
  ASSERT_EQ(game.messages->lines().size(), 1u);
  EXPECT_TRUE(std::regex_match(game.messages->lines()[0],
                               std::regex("score for level 12 not sent: Operation timed out after [0-9]+ "
                                          "milliseconds.*; kept to send later")))
      << game.messages->lines()[0];
  EXPECT_EQ(levels(onDisk(dir.file("unsent-scores"))), std::vector<std::string>{"12"});
}

TEST(KeepingHttp, AtTheEndAPostOnItsWayGetsItsTimeAndIsKeptIfThatIsNotEnough) {
  TempDir dir;
  SilentService silent;
  TestService service;
  Game game(dir.file("unsent-scores"));
  auto answered = game.http.postForm(service.address(), scoreForm(1));
  auto unanswered = game.http.postForm(silent.address(), scoreForm(2));
  // No pollUntil() here: finishInFlight() has to move both posts on by itself and leave both done
  // when it returns. The answered one ends as usual, the other with an error and its place in the
  // file.
  game.http.finishInFlight(1);
  ASSERT_TRUE(answered->isDone());
  EXPECT_EQ(answered->status(), 200);
  ASSERT_TRUE(unanswered->isDone());
  EXPECT_EQ(
      game.messages->lines(),
      std::vector<std::string>{"score for level 2 not sent: no answer before the game closed; kept to send later"});
  EXPECT_EQ(levels(onDisk(dir.file("unsent-scores"))), std::vector<std::string>{"2"});
  EXPECT_EQ(service.received().size(), 1u);
}

TEST(KeepingHttp, ARefusedConnectionIsKeptAndTheNextStartSendsItOnceWithItsFieldsAsTheyWere) {
  TempDir dir;
  // The port is free now and used for a real service further down, so that the kept address
  // becomes reachable. If another program took it in between, the service would throw and the test
  // would fail.
  const int port = closedPort();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/v2//kelvark/scores";
  const Form form = scoreForm(12, "Zoë & Jo + 1=2 100% 名前");
  {
    Game game(dir.file("unsent-scores"));
    auto post = game.http.postForm(url, form);
    ASSERT_TRUE(pollUntil(game.http, [&] { return post->isDone(); }));
    // Without its first letter the word matches however the client's message writes it,
    // "Connection" or "connect".
    EXPECT_NE(post->error().find("onnect"), std::string::npos) << post->error();
    ASSERT_EQ(game.messages->lines().size(), 1u);
    EXPECT_TRUE(game.messages->lines()[0].ends_with("; kept to send later")) << game.messages->lines()[0];
  }
  const std::vector<KeptPost> kept = onDisk(dir.file("unsent-scores"));
  ASSERT_EQ(kept.size(), 1u);
  TestService service(TestService::saved, port);
  {
    Game next(dir.file("unsent-scores"));
    ASSERT_TRUE(pollUntil(next.http, [&] { return next.unsent.posts().empty(); }));
    // More polls after the store is empty give a mistaken second send the chance to show up at the
    // service.
    for (int i = 0; i < 50; ++i) next.http.poll();
    EXPECT_TRUE(next.messages->lines().empty());
  }
  // A third start reads the file after the second has emptied it, and must find nothing to send.
  Game third(dir.file("unsent-scores"));
  for (int i = 0; i < 50; ++i) third.http.poll();
  auto got = service.received();
  ASSERT_EQ(got.size(), 1u) << "sent exactly once";
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].path, "/api/v2//kelvark/scores");
  EXPECT_EQ(got[0].contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(got[0].body, platform::net::encodeFormBody(form));
  EXPECT_EQ(got[0].idempotencyKey, kept[0].id) << "the key the first run made for it";
  EXPECT_TRUE(onDisk(dir.file("unsent-scores")).empty());
}

// ---- replay ----

// XDG_STATE_HOME set to a folder of the test's own while it runs.
struct StateHome {
  // Built before the constructor's body uses it and removed after the destructor's body has put
  // the variable back, so the variable never names a folder that is already gone.
  TempDir dir;
  std::optional<std::string> before;
  StateHome() {
    // The value is copied, since the text getenv() points to may change once setenv() is called.
    // No value means the variable was unset, which is different from being empty.
    if (const char* value = std::getenv("XDG_STATE_HOME")) before = value;
    ::setenv("XDG_STATE_HOME", dir.path.c_str(), 1);
  }
  ~StateHome() {
    // An unset variable is unset again, not set to empty. The environment belongs to the whole
    // process, so two of these must not be alive on different threads at once.
    if (before)
      ::setenv("XDG_STATE_HOME", before->c_str(), 1);
    else
      ::unsetenv("XDG_STATE_HOME");
  }
  std::string unsent() const { return (dir.path / "xmarks" / app::kUnsentScoresFile).string(); }
};

struct ReplayRun {
  int status;
  std::string out, err;
};

// Level 1 won with R, L, R; its score posted to `scoreUrl`, for real when `forReal`.
ReplayRun winLevelOne(const std::string& scoreUrl, bool forReal) {
  // The options are the same for each call, so every run plays the same game. The tests below
  // count on this when they compare the output and the posted fields of separate runs.
  app::ReplayOptions options{1, "RLR", 11};
  options.settings.scoreUrl = scoreUrl;
  options.postForReal = forReal;
  std::ostringstream out, err;
  int status = app::runReplay(options, out, err);
  return {status, out.str(), err.str()};
}

TEST(ReplayPostingForReal, ThePostsLinesFollowTheRunsOwnLinesUnchanged) {
  StateHome home;
  TestService service;
  // An address is set but the run is not told to post for real, so nothing may reach the service.
  // Its output is then the measure for the real run, which may add just the one line about the
  // post.
  ReplayRun standIn = winLevelOne(service.address(), false);
  ASSERT_EQ(standIn.status, 0) << standIn.err;
  EXPECT_EQ(standIn.out.find("post"), std::string::npos) << "no post lines without a given address";
  EXPECT_TRUE(service.received().empty());

  ReplayRun real = winLevelOne(service.address(), true);
  ASSERT_EQ(real.status, 0) << real.err;
  EXPECT_EQ(real.out, standIn.out + "post 200\n");
  EXPECT_EQ(real.err, "");
  auto got = service.received("/api/v2//kelvark/scores");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "/api/v2//kelvark/scores");
  // The & on both sides makes this the whole field; without the second one, level=10 or level=12
  // would match as well.
  EXPECT_NE(got[0].body.find("&level=1&"), std::string::npos) << got[0].body;
}

TEST(ReplayPostingForReal, AFailedPostIsSaidAndKeptAndTheNextRunSendsItOnce) {
  StateHome home;
  const int port = closedPort();
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/api/v2/";
  ReplayRun refused = winLevelOne(address, true);
  ASSERT_EQ(refused.status, 0) << refused.err;
  // The line about the post has to be the last one, with the run's own lines before it. The
  // wording of the error is left open except for the part about connecting.
  EXPECT_TRUE(std::regex_search(refused.out, std::regex("\nlevel 2\n(.*\n)*post failed: [^\n]*onnect[^\n]*\n$")))
      << refused.out;
  // The score's line, and one for each batch of the run's play events (level 2 opens after the win).
  EXPECT_TRUE(std::regex_match(refused.err, std::regex("score for level 1 not sent: [^\n]+; kept to send later\n"
                                                       "(events for level [12] not sent: [^\n]+; kept to send later\n)+")))
      << refused.err;
  // The file holds the batches of play events as well, but those have no form fields, so the score
  // is the single level listed.
  EXPECT_EQ(levels(onDisk(home.unsent())), std::vector<std::string>{"1"});

  TestService service(TestService::saved, port);
  ReplayRun sent = winLevelOne(address, true);
  ASSERT_EQ(sent.status, 0) << sent.err;
  // Cutting the first run's output at its last "post failed: " leaves the lines of the game
  // itself. The second run must print the same ones and then its own result.
  const std::string runLines = refused.out.substr(0, refused.out.rfind("post failed: "));
  EXPECT_EQ(sent.out, runLines + "post 200\n") << "one post line, the run's own: a kept score sent again has none";
  EXPECT_EQ(sent.err, "");
  // By now nothing is kept, so this run adds one score. The three are the kept one, the second
  // run's own and this run's own; a fourth would mean the kept score went out twice.
  winLevelOne(address, true);
  auto got = service.received("/api/v2//kelvark/scores");
  ASSERT_EQ(got.size(), 3u) << "the kept one once, and each run's own";
  // One seed, one game: the kept score and the next runs' own are the same fields.
  EXPECT_EQ(got[0].body, got[1].body);
  EXPECT_EQ(got[1].body, got[2].body);
  EXPECT_TRUE(onDisk(home.unsent()).empty());
}

TEST(Replay, OnlyAGivenScoreAddressPostsForReal) {
  // The third map has the variable with an empty value, which must count the same as not having
  // it. These maps stand outside the table because its rows hold references to them, so they have
  // to outlive it.
  const std::map<std::string, std::string> none, set{{"XMARKS_SCORE_URL", "http://a/"}},
      empty{{"XMARKS_SCORE_URL", ""}};
  const struct {
    const char* name;
    app::SettingOptions given;
    const std::map<std::string, std::string>& environment;
    bool forReal;
  } cases[] = {
      {"the default", {}, none, false},
      {"an empty variable", {}, empty, false},
      {"the variable", {}, set, true},
      {"the command line", {.scoreUrl = "http://b/"}, none, true},
  };
  for (const auto& c : cases) {
    // Plays the part of the process's environment, so the test need not change the real one. A
    // missing name gives no value and an empty one gives an empty string, which keeps the two
    // cases apart.
    auto environment = [&](const char* name) -> std::optional<std::string> {
      auto it = c.environment.find(name);
      return it == c.environment.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(app::scoreUrlGiven(c.given, environment), c.forReal) << c.name;
  }
}

}  // namespace
