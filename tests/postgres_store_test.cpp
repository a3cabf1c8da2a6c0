#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/score_store.hpp"
#include "postgres_cluster.hpp"
#include "server_program.hpp"
#include "store_cases.hpp"

namespace {

using server::Score;
using server::ScoreFilter;
using server::StoredScore;
using pg_test::runSql;
using pg_test::withDatabase;

constexpr std::int64_t kNow = 1'700'000'000'000;  // a moment in November 2023
constexpr std::int64_t kTenMinutes = 600'000;

// `address`'s password, or "" when it has none.
std::string passwordOf(const std::string& address) {
  const auto user = address.find("://") + 3;
  const auto at = address.find_first_of("@/", user);
  if (at == std::string::npos || address[at] != '@') return "";
  const auto colon = address.find(':', user);
  return colon < at ? address.substr(colon + 1, at - colon - 1) : "";
}

Score score(std::string name = "Ada", std::string udid = "device-0001", int level = 1, int steps = 7) {
  return Score{std::move(name), std::move(udid), steps, level, 2, 1, 12.5};
}

// A score posted to the default class without a key, as every game before classes did.
bool post(server::ScoreStore& store, const Score& score, std::int64_t at) {
  return store.add({server::kDefaultClassCode, score, std::nullopt}, at);
}

ScoreFilter filter(std::optional<int> level, std::optional<std::string> name = {},
                   std::optional<std::string> udid = {}) {
  return ScoreFilter{level, std::move(name), std::move(udid), {}, {}};
}

// Each test on a database of its own, made on the cluster and dropped afterwards.
struct PostgresStore : ::testing::Test {
  pg_test::TestDatabase database;
  std::string base;
  std::string address;

  void SetUp() override {
    database.make();
    if (IsSkipped() || HasFatalFailure()) return;
    base = database.base();
    address = database.address();
  }
  void TearDown() override { database.drop(); }

  // Five rows, a to e, told apart by their steps (0 to 4); d came at the same moment as b,
  // after it.
  void addFive(server::ScoreStore& store) {
    const struct {
      const char* name;
      const char* udid;
      int level;
      std::int64_t at;
    } rows[] = {{"Ada", "device-A", 1, 1000},
                {"Ada", "device-A", 2, 3000},
                {"Bob", "device-B", 1, 2000},
                {"Bob", "device-C", 1, 3000},
                {"Cyd", "device-C", 3, 500}};
    int steps = 0;
    for (const auto& row : rows) ASSERT_TRUE(post(store, score(row.name, row.udid, row.level, steps++), kNow + row.at));
  }
  // Which of the five rows, in their order: "dbcae".
  static std::string letters(const std::vector<StoredScore>& rows) {
    std::string out;
    for (const auto& row : rows) out += static_cast<char>('a' + row.score.steps);
    return out;
  }
};

TEST_F(PostgresStore, KeepsEveryValueAsItCameWhateverTheName) {
  std::string longest;
  for (int i = 0; i < 32; ++i) longest += "é";
  longest += std::string(32, 'x');
  const struct {
    const char* what;
    Score score;
  } cases[] = {
      {"quotes and backslashes", {R"(O'Brien "Bob" \ \\ '')", "quote-0001", 0, 0, 0, 0, 0}},
      {"SQL in the name", {"100% _sure_; DROP TABLE scores; --", "percent-01", 3, 1, 0, 2, 0.1}},
      {"emoji", {"Zoë 🦀🎉 ✗", "emoji-0001", std::numeric_limits<int>::max(), 97, 5, 9, 12345.678901234567}},
      {"a right-to-left mark", {"\u200F" "שלום abc\u200E", "rtl-00001", 40, 12, 1, 3, 1e-9}},
      {"64 characters", {longest, "sixty-four-" + std::string(53, 'Z'), 1, 2, 3, 4, 86400.5}},
      {"64 letters", {std::string(64, 'W'), "ABCDEFGH", 9, 8, 7, 6, 1e300}},
  };
  auto store = server::openPostgresStore(address);
  std::int64_t at = kNow;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(post(*store, c.score, ++at));
    const auto rows = store->scores(filter({}, c.score.name));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].score, c.score);
    EXPECT_EQ(rows[0].receivedAtMs, at);
    EXPECT_EQ(store->scores(filter({}, {}, c.score.udid)).size(), 1u);
  }
}

TEST_F(PostgresStore, ARepeatWithinTenMinutesIsStoredOnceAndEveryOtherScoreIsKept) {
  auto with = [](auto change) {
    Score s = score();
    change(s);
    return s;
  };
  const struct {
    const char* what;
    std::int64_t later;
    Score second;
    bool stored;
  } cases[] = {
      {"the same moment", 0, score(), false},
      {"a minute later", 60'000, score(), false},
      {"just under ten minutes", kTenMinutes - 1, score(), false},
      {"ten minutes to the millisecond", kTenMinutes, score(), true},
      {"an hour later", 6 * kTenMinutes, score(), true},
      {"another name", 0, with([](Score& s) { s.name = "Bea"; }), true},
      {"another device", 0, with([](Score& s) { s.udid = "device-0002"; }), true},
      {"other steps", 0, with([](Score& s) { s.steps += 1; }), true},
      {"another level", 0, with([](Score& s) { s.level += 1; }), true},
      {"other redos", 0, with([](Score& s) { s.redos += 1; }), true},
      {"other obstacles", 0, with([](Score& s) { s.obstades += 1; }), true},
      {"a duration one step of a double away", 0, with([](Score& s) { s.duration = std::nextafter(s.duration, 99.0); }),
       true},
  };
  auto store = server::openPostgresStore(address);
  std::int64_t start = kNow;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case an hour after the last, out of the others' ten minutes.
    start += 12 * kTenMinutes;
    ASSERT_TRUE(post(*store, score(), start));
    EXPECT_EQ(post(*store, c.second, start + c.later), c.stored);
    const auto rows = store->scores({});
    EXPECT_EQ(rows.size() >= 2 && rows[1].receivedAtMs == start, c.stored);
  }
}

TEST_F(PostgresStore, TwoIdenticalPostsAtTheSameMomentOnTwoServersAreStoredOnce) {
  auto first = server::openPostgresStore(address);
  auto second = server::openPostgresStore(address);
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    std::latch go(2);
    bool stored[2] = {};
    auto postOne = [&](server::ScoreStore& store, bool& answer) {
      go.arrive_and_wait();
      answer = post(store, score("Ada", "device-0001", round), kNow);
    };
    std::thread a(postOne, std::ref(*first), std::ref(stored[0]));
    std::thread b(postOne, std::ref(*second), std::ref(stored[1]));
    a.join();
    b.join();
    EXPECT_NE(stored[0], stored[1]) << "round " << round;
  }
  EXPECT_EQ(first->scores({}).size(), static_cast<std::size_t>(kRounds));
}

TEST_F(PostgresStore, ManyThreadsPostingAtOnceAreAllStored) {
  constexpr int kThreads = 16;
  constexpr int kPosts = 50;
  auto store = server::openPostgresStore(address);
  std::latch go(kThreads);
  std::atomic<int> stored = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      go.arrive_and_wait();
      for (int i = 0; i < kPosts; ++i) stored += post(*store, score("Ada", "device-0001", t, i), kNow + i);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(stored, kThreads * kPosts);
  std::set<std::pair<int, int>> seen;
  for (const auto& row : store->scores({})) seen.insert({row.score.level, row.score.steps});
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPosts));
  EXPECT_EQ(store->scores(filter(kThreads - 1)).size(), static_cast<std::size_t>(kPosts));
}

TEST_F(PostgresStore, FiltersPickTheirRowsNewestFirst) {
  auto store = server::openPostgresStore(address);
  addFive(*store);
  const struct {
    ScoreFilter filter;
    const char* rows;
  } cases[] = {
      {filter({}), "dbcae"},
      {filter(1), "dca"},
      {filter({}, "Ada"), "ba"},
      {filter({}, {}, "device-C"), "de"},
      {filter(1, "Bob"), "dc"},
      {filter(1, "Bob", "device-B"), "c"},
      {filter({}, "Ada", "device-B"), ""},
      {filter(9), ""},
      {filter({}, "ada"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(letters(store->scores(c.filter)), c.rows) << "want " << c.rows;
}

TEST_F(PostgresStore, ForgetsAPlayerByNameOrByDevice) {
  auto store = server::openPostgresStore(address);
  addFive(*store);
  const struct {
    ScoreFilter filter;
    std::int64_t gone;
    const char* left;
  } steps[] = {
      {filter({}, "Ada"), 2, "dce"},
      {filter({}, "Ada"), 0, "dce"},
      {filter({}, {}, "device-C"), 2, "c"},
      {filter({}, "Bob", "device-A"), 0, "c"},
      {filter({}, {}, "device-B"), 1, ""},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(store->forget(step.filter), step.gone);
    EXPECT_EQ(letters(store->scores({})), step.left);
  }
  EXPECT_THROW(store->forget(filter(1)), std::invalid_argument);
}

TEST_F(PostgresStore, ServersOpeningOneDatabaseAtOnceMigrateItOnceAndShareItsRows) {
  constexpr int kServers = 6;
  std::vector<std::unique_ptr<server::ScoreStore>> stores(kServers);
  std::vector<std::string> errors(kServers);
  std::latch go(kServers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kServers; ++i) {
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      try {
        stores[i] = server::openPostgresStore(address);
        post(*stores[i], score("Ada", "device-0001", i), kNow);
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kServers; ++i) {
    ASSERT_EQ(errors[i], "") << "server " << i;
    EXPECT_EQ(stores[i]->scores({}).size(), static_cast<std::size_t>(kServers)) << "server " << i;
  }
  // A server started later finds the schema as it is and the rows there.
  EXPECT_EQ(server::openPostgresStore(address)->scores({}).size(), static_cast<std::size_t>(kServers));
  std::string versions;
  ASSERT_EQ(runSql(address, "SELECT count(*) || ' ' || max(version) FROM schema_version", &versions), "");
  EXPECT_EQ(versions, "4 4");
}

// A database as the first xmarks-server made it, before classes: its scores are the default
// class's, and they still count for the repeat check.
TEST_F(PostgresStore, ADatabaseOfTheFirstSchemaOpensWithItsScoresInTheDefaultClass) {
  ASSERT_EQ(runSql(address,
                   "CREATE TABLE schema_version (version INT PRIMARY KEY, migrated_at_ms BIGINT NOT NULL);"
                   "INSERT INTO schema_version VALUES (1, 0);"
                   "CREATE TABLE scores (id BIGSERIAL PRIMARY KEY, received_at_ms BIGINT NOT NULL, name TEXT NOT NULL,"
                   " udid TEXT NOT NULL, steps INT NOT NULL, level INT NOT NULL, redos INT NOT NULL,"
                   " obstades INT NOT NULL, duration DOUBLE PRECISION NOT NULL);"
                   "CREATE INDEX scores_by_level ON scores (level);"
                   "CREATE INDEX scores_by_name ON scores (name);"
                   "CREATE INDEX scores_by_udid ON scores (udid);"
                   "CREATE INDEX scores_by_received_at ON scores (received_at_ms);"
                   "INSERT INTO scores (received_at_ms, name, udid, steps, level, redos, obstades, duration)"
                   " VALUES (1700000000000, 'Ada', 'device-0001', 7, 1, 2, 1, 12.5);"),
            "");
  auto store = server::openPostgresStore(address);
  const auto rows = store->scores({});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].score, score());
  EXPECT_EQ(rows[0].classCode, server::kDefaultClassCode);
  EXPECT_FALSE(post(*store, score(), kNow + 60'000)) << "an old row is still a repeat's first";
  store->addClass({"K7MP4QX", "5B", false, kNow});
  EXPECT_TRUE(store->add({"K7MP4QX", score(), std::nullopt}, kNow)) << "a new class's ids follow the default's";
  EXPECT_EQ(store->scores({}).size(), 2u);
}

// What an unusable address gives: a StoreError of one line that does not show the password.
void expectStoreErrorWithout(const std::string& address, const std::string& password) {
  SCOPED_TRACE(address);
  try {
    server::openPostgresStore(address);
    ADD_FAILURE() << "opened";
  } catch (const server::StoreError& e) {
    const std::string message = e.what();
    EXPECT_NE(message, "");
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_EQ(message.find(password), std::string::npos) << message;
  }
}

TEST(PostgresAddress, AnUnusableOneIsAStoreErrorWithoutItsPassword) {
  for (const char* address : {
           "postgresql://xmarks:hunter2-secret@127.0.0.1:1/xmarks",
           "postgresql://xmarks:hunter2%zz-secret@127.0.0.1:1/xmarks",
           "postgresql://xmarks:hunter2-secret@127.0.0.1:1/xmarks?sslmode=sometimes",
           "mysql://xmarks:hunter2-secret@127.0.0.1:1/xmarks",
       })
    expectStoreErrorWithout(address, "hunter2");
}

TEST_F(PostgresStore, AWrongPasswordOrDatabaseIsAStoreErrorWithoutThePassword) {
  const std::string password = passwordOf(base);
  expectStoreErrorWithout(withDatabase(base, "no_such_database"), password.empty() ? "no password" : password);
  if (password.empty()) return;
  std::string wrong = base;
  wrong.replace(wrong.find(password), password.size(), "hunter2-wrong");
  expectStoreErrorWithout(wrong, "hunter2");
}

// xmarks-server itself on the database: posts through HTTP are kept, and forget takes a
// player's rows away, as on SQLite.
TEST_F(PostgresStore, TheServerKeepsPostsThereAndForgetsAPlayer) {
  const int port = server_program::freePort();
  const pid_t running = server_program::startServer(address, port);
  ASSERT_GT(running, 0) << "xmarks-server did not start on PostgreSQL";
  httplib::Client client("127.0.0.1", port);
  for (const char* who : {"name=Ada&udid=device-ada-1", "name=Ada&udid=device-ada-1", "name=Ben&udid=device-ben-1"}) {
    auto r = client.Post("/api/v2//kelvark/scores", std::string(who) + "&steps=3&level=1&duration=2&redos=0&obstades=0",
                         "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 201);
  }
  kill(running, SIGTERM);
  waitpid(running, nullptr, 0);
  auto store = server::openPostgresStore(address);
  EXPECT_EQ(store->scores({}).size(), 2u) << "the repeat is kept once";
  EXPECT_EQ(server_program::forget(address, "--name", "Ada"), std::pair(std::string("1 score forgotten\n"), 0));
  const auto left = store->scores({});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].score.name, "Ben");
}

// The children's play, as a game sends it: one event of `kind` on level `level`.
server::PlayEvent playEvent(server::PlayEvent::Kind kind, const std::string& level, std::int64_t at) {
  server::PlayEvent e;
  e.kind = kind;
  e.atMs = at;
  e.level = level;
  e.number = 1;
  if (kind == server::PlayEvent::Kind::Ended) {
    e.reason = server::PlayEvent::Reason::Tile;
    e.tile = "Zombie";
    e.cell = 42;
  }
  if (kind == server::PlayEvent::Kind::Hint) e.followed = true;
  return e;
}

server::EventsPost batch(const std::string& code, const std::string& name, std::vector<server::PlayEvent> events,
                         std::optional<std::string> key = std::nullopt) {
  return {code, {name, "device-" + name + "-1", std::move(events)}, std::move(key)};
}

// The class codes a watcher was told, for a test to wait on.
class Heard {
 public:
  std::function<void(const std::string&)> watcher() {
    return [this](const std::string& code) {
      {
        std::lock_guard lock(mutex_);
        ++times_[code];
      }
      told_.notify_all();
    };
  }
  // Whether `code` is told `times` times or more within `longest`.
  bool within(std::chrono::milliseconds longest, const std::string& code, int times = 1) {
    std::unique_lock lock(mutex_);
    return told_.wait_for(lock, longest, [&] { return times_[code] >= times; });
  }
  int times(const std::string& code) {
    std::lock_guard lock(mutex_);
    return times_[code];
  }

 private:
  std::mutex mutex_;
  std::condition_variable told_;
  std::map<std::string, int> times_;
};

// Two servers on one database, each with connections of its own, the second watching.
struct TwoServers {
  explicit TwoServers(const std::string& address)
      : one(server::openPostgresStore(address)), other(server::openPostgresStore(address)) {
    one->addClass({"K7MP4QX", "5B", false, kNow});
    other->watch(heard.watcher());
  }
  Heard heard;
  std::unique_ptr<server::ScoreStore> one, other;
};

// What one server commits, the other's watcher is told, from PostgreSQL's notifications.
TEST_F(PostgresStore, AServersWatcherIsToldWhatAnotherServerCommits) {
  using K = server::PlayEvent::Kind;
  TwoServers servers(address);
  auto& [heard, one, other] = servers;
  const auto events = batch("K7MP4QX", "Ann", {playEvent(K::Opened, "L1", kNow)}, "batch-1");
  ASSERT_TRUE(one->addEvents(events, kNow));
  EXPECT_TRUE(heard.within(std::chrono::seconds(2), "K7MP4QX")) << "a batch of events";
  ASSERT_TRUE(one->add({"K7MP4QX", score(), "win-1"}, kNow));
  EXPECT_TRUE(heard.within(std::chrono::seconds(2), "K7MP4QX", 2)) << "a score";
  EXPECT_FALSE(one->add({"K7MP4QX", score(), "win-1"}, kNow));
  EXPECT_FALSE(one->addEvents(events, kNow));
  // Told in the order of the commits: once this is heard, the repeats' would have been.
  ASSERT_TRUE(post(*one, score(), kNow));
  ASSERT_TRUE(heard.within(std::chrono::seconds(2), server::kDefaultClassCode));
  EXPECT_EQ(heard.times("K7MP4QX"), 2) << "what kept nothing is not told";
}

// The listener's connection killed under it: it connects again, tells every class (what
// changed meanwhile was not heard), and hears what comes after.
TEST_F(PostgresStore, AWatcherIsToldAgainWhenItsConnectionIsLostAndMadeAgain) {
  using K = server::PlayEvent::Kind;
  TwoServers servers(address);
  auto& [heard, one, other] = servers;
  std::string killed;
  ASSERT_EQ(runSql(address,
                   "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = current_database() "
                   "AND query LIKE 'LISTEN %'",
                   &killed),
            "");
  ASSERT_EQ(killed, "1");
  EXPECT_TRUE(heard.within(std::chrono::seconds(10), server::kDefaultClassCode)) << "every class, once connected again";
  ASSERT_TRUE(heard.within(std::chrono::seconds(10), "K7MP4QX"));
  const int before = heard.times("K7MP4QX");
  ASSERT_TRUE(one->addEvents(batch("K7MP4QX", "Ann", {playEvent(K::Opened, "L1", kNow)}), kNow));
  EXPECT_TRUE(heard.within(std::chrono::seconds(2), "K7MP4QX", before + 1)) << "listening again";
}

// A batch's values go to PostgreSQL as arrays, one a column: whatever a name or a pack holds,
// each comes back as it was, and a name is a name, never an array's NULL.
TEST_F(PostgresStore, KeepsEveryEventValueAsItCameWhateverTheText) {
  using K = server::PlayEvent::Kind;
  const std::string texts[] = {
      R"(O'Brien "Bob" \ \\ '')", "NULL", "null", "a,b", "{Ann}", "{\"x\",NULL}", "", " spaced ",
      "Zoë 🦀🎉 ✗", "\u200F" "שלום abc\u200E", "100% _sure_; DROP TABLE events; --",
  };
  auto store = server::openPostgresStore(address);
  store->addClass({"K7MP4QX", "5B", false, kNow});
  std::int64_t at = kNow;
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    std::vector<server::PlayEvent> events = {playEvent(K::Opened, "L1", ++at), playEvent(K::Ended, "L1", ++at),
                                             playEvent(K::Hint, "L1", ++at), playEvent(K::Won, "L1", ++at)};
    for (auto& e : events) e.pack = text;
    events[2].followed = std::nullopt;
    events[3].presses = std::numeric_limits<int>::max();
    events[3].seconds = 0.1 + 0.2;
    events[3].fewest = 1;
    ASSERT_TRUE(store->addEvents(batch("K7MP4QX", text, events), kNow));
    const auto kept = store->events("K7MP4QX", text, "L1", std::numeric_limits<std::size_t>::max());
    ASSERT_EQ(kept.size(), events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(kept[i].event, events[events.size() - 1 - i]) << i;
      EXPECT_EQ(kept[i].name, text);
    }
    const auto rows = store->progress("K7MP4QX", {text, "someone else"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, text);
    EXPECT_EQ(rows[0].level.pack, text);
    EXPECT_EQ(rows[0].bestSeconds, 0.1 + 0.2);
  }
  const int children = static_cast<int>(std::size(texts));
  EXPECT_EQ(store->countPlayers("K7MP4QX"), children);
  EXPECT_EQ(store->endings("K7MP4QX", "L1"), (std::vector<server::EndingCell>{{42, "Zombie", children}}));
}

// The scores as data newest first, a page at a time: each page the ids before the last page's
// end, from the newest, until none is left; a class's alone when the filter names it.
TEST_F(PostgresStore, ScoresReadNewestFirstAPageAtATimeAreEveryRowOnceFromTheNewest) {
  auto store = server::openPostgresStore(address);
  store->addClass({"K7MP4QX", "5B", false, kNow});
  for (int i = 0; i < 11; ++i)
    ASSERT_TRUE(store->add({i % 3 ? "K7MP4QX" : server::kDefaultClassCode, score("Ada", "device-0001", 1, i),
                            "key-" + std::to_string(i)},
                           kNow - i));
  ScoreFilter ofClass;
  ofClass.classCode = "K7MP4QX";
  for (const ScoreFilter& f : {ScoreFilter{}, ofClass}) {
    std::vector<std::int64_t> want;
    for (const auto& row : store->scores(f)) want.push_back(row.id);
    std::sort(want.rbegin(), want.rend());
    for (const std::size_t size : {std::size_t{1}, std::size_t{4}, std::size_t{100}}) {
      std::vector<std::int64_t> read;
      for (std::int64_t before = 0;;) {
        const auto page = store->scoresPage(f, {before, size, true});
        ASSERT_LE(page.size(), size);
        if (page.empty()) break;
        for (const auto& row : page) read.push_back(row.id);
        before = page.back().id;
      }
      EXPECT_EQ(read, want) << "pages of " << size << (f.classCode ? " of a class" : "");
    }
  }
}

// Several children's batches, each sent through two servers at once by several threads
// (a game sending again what it could not confirm), their levels in either order: each batch
// is kept once, every child's count and every level's count holds every batch, and no two
// batches lock each other out.
TEST_F(PostgresStore, BatchesOfManyChildrenOnTwoServersAtOnceAreEachKeptOnceAndCountedOnce) {
  using K = server::PlayEvent::Kind;
  constexpr int kRounds = 12, kThreads = 8;
  const std::vector<std::string> children = {"Ann", "Bo", "Cy", "Dee"};
  std::vector<std::unique_ptr<server::ScoreStore>> servers;
  for (int i = 0; i < 2; ++i) servers.push_back(server::openPostgresStore(address));
  servers[0]->addClass({"K7MP4QX", "5B", false, kNow});
  std::vector<server::EventsPost> posts;
  for (int round = 0; round < kRounds; ++round)
    for (std::size_t child = 0; child < children.size(); ++child) {
      const std::int64_t at = kNow + round * 10'000;
      std::vector<server::PlayEvent> events = {playEvent(K::Ended, "LA", at), playEvent(K::Retry, "LA", at + 1),
                                               playEvent(K::Hint, "LB", at + 2)};
      if (child % 2) std::reverse(events.begin(), events.end());
      posts.push_back(batch("K7MP4QX", children[child], events, children[child] + "-" + std::to_string(round)));
    }
  std::atomic<int> stored = 0;
  std::vector<std::string> errors(kThreads);
  std::latch go(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      go.arrive_and_wait();
      try {
        for (std::size_t i = 0; i < posts.size(); ++i)
          stored += servers[t % 2]->addEvents(posts[(i + t * 7) % posts.size()], kNow);
      } catch (const std::exception& e) {
        errors[t] = e.what();
      }
    });
  for (auto& thread : threads) thread.join();
  for (const auto& error : errors) ASSERT_EQ(error, "");
  EXPECT_EQ(stored, kRounds * static_cast<int>(children.size()));

  const int all = kRounds * static_cast<int>(children.size());
  const auto rows = servers[1]->progress("K7MP4QX", children);
  ASSERT_EQ(rows.size(), 2 * children.size());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name + " on " + row.level.code);
    EXPECT_EQ(row.attempts, row.level.code == "LA" ? 2 * kRounds : 0);
    EXPECT_EQ(row.failures, row.level.code == "LA" ? kRounds : 0);
    EXPECT_EQ(row.hintsFollowed, row.level.code == "LB" ? kRounds : 0);
  }
  const auto levels = servers[1]->classLevels("K7MP4QX");
  ASSERT_EQ(levels.size(), 2u);
  for (const auto& level : levels) {
    SCOPED_TRACE(level.level.code);
    EXPECT_EQ(level.players, static_cast<int>(children.size()));
    EXPECT_EQ(level.attempts, level.level.code == "LA" ? 2 * all : 0);
    EXPECT_EQ(level.hints, level.level.code == "LB" ? all : 0);
  }
  EXPECT_EQ(servers[1]->endings("K7MP4QX", "LA"), (std::vector<server::EndingCell>{{42, "Zombie", all}}));
  EXPECT_EQ(servers[1]->countPlayers("K7MP4QX"), static_cast<std::int64_t>(children.size()));
  EXPECT_EQ(servers[1]->events("K7MP4QX", "Bo", "LA", 1000).size(), std::size_t{2 * kRounds});
}

// A database as the server before the children's play left it (schema version 2): brought up,
// its scores where they were, and it keeps play events.
TEST_F(PostgresStore, ADatabaseOfTheSecondSchemaIsBroughtUpWithItsScores) {
  {
    auto store = server::openPostgresStore(address);
    store->addClass({"K7MP4QX", "5B", false, kNow});
    ASSERT_TRUE(store->add({"K7MP4QX", score(), "win-1"}, kNow));
  }
  // What versions 3 and 4 added, taken away again.
  ASSERT_EQ(runSql(address,
                   "DROP TABLE class_packs;"
                   "DELETE FROM schema_version WHERE version = 4;"
                   "DROP TABLE events, event_keys, players, progress, class_levels, endings;"
                   "DROP INDEX scores_by_class_id, scores_best, scores_by_class, scores_by_received_at;"
                   "CREATE INDEX scores_by_class ON scores (class_id, received_at_ms);"
                   "CREATE INDEX scores_by_received_at ON scores (received_at_ms);"
                   "DELETE FROM schema_version WHERE version = 3;"),
            "");
  auto store = server::openPostgresStore(address);
  std::string version;
  ASSERT_EQ(runSql(address, "SELECT max(version) FROM schema_version", &version), "");
  EXPECT_EQ(version, "4");
  const auto rows = store->scores({});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].classCode, "K7MP4QX");
  EXPECT_FALSE(store->add({"K7MP4QX", score(), "win-1"}, kNow)) << "its key still holds";
  ASSERT_TRUE(store->addEvents(batch("K7MP4QX", "Ada", {playEvent(server::PlayEvent::Kind::Opened, "L1", kNow)}), kNow));
  EXPECT_EQ(store->countPlayers("K7MP4QX"), 1);
  EXPECT_EQ(store->bestOfLevel("K7MP4QX", score().level, 10).size(), 1u);
  EXPECT_TRUE(store->setPack("K7MP4QX", {"Week 3", {"AAgBBAQ"}})) << "a class holds a pack from then on";
}

}  // namespace

namespace store_cases {
namespace {

// The play cases on a database of each test's own; every open() a new store on it, as another
// server would be.
struct PostgresDatabase : Place {
  pg_test::TestDatabase database;
  PostgresDatabase() { database.make(); }
  ~PostgresDatabase() override { database.drop(); }
  std::unique_ptr<server::ScoreStore> open() override { return server::openPostgresStore(database.address()); }
};

INSTANTIATE_TEST_SUITE_P(Postgres, PlayStore,
                         ::testing::Values(Backend{"Database", [] { return std::make_unique<PostgresDatabase>(); }}),
                         backendName);

}  // namespace
}  // namespace store_cases
