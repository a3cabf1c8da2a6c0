/*
 * Runs the SQLite store behind server::ScoreStore through adding, filtering and forgetting scores,
 * from several threads too, and through opening files of older and newer schemas and places that
 * cannot hold a store. The time of a post is an argument and not read from a clock, so the
 * ten-minute rule for repeats can be checked to the millisecond. Stores on ":memory:" serve tests
 * in which nothing has to outlive the store. Tests that look into a file or reopen it first let
 * the earlier store go out of scope, which closes it. The end of the file runs the shared
 * PlayStore cases on this store.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <fstream>
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/score_store.hpp"
#include "store_cases.hpp"
#include "temp_dir.hpp"

namespace {

using server::Score;
using server::ScoreFilter;
using server::StoredScore;

constexpr std::int64_t kNow = 1'700'000'000'000;  // a moment in November 2023
// The span within which an equal score counts as a repeat, in milliseconds: 10 * 60 * 1000. At
// exactly this distance it is a new score again.
constexpr std::int64_t kTenMinutes = 600'000;

// Level comes before steps in these parameters but after it in Score's braces, so take care with
// the order in calls. The defaults are also the values written out in the first schema's INSERT
// for Ada; change one and that test no longer finds its row.
Score score(std::string name = "Ada", std::string udid = "device-0001", int level = 1, int steps = 7) {
  return Score{std::move(name), std::move(udid), steps, level, 2, 1, 12.5};
}

// A score posted to the default class without a key, as every game before classes did.
bool post(server::ScoreStore& store, const Score& score, std::int64_t at) {
  // True means the score was stored, false that it was taken for a repeat. Without a key, only the
  // values and the time can tell a repeat.
  return store.add({server::kDefaultClassCode, score, std::nullopt}, at);
}

ScoreFilter filter(std::optional<int> level, std::optional<std::string> name = {},
                   std::optional<std::string> udid = {}) {
  // Whatever is given has to match together: filter(2, "Ada") picks Ada's scores of level 2. An
  // empty optional leaves its value free, so filter({}) picks every score.
  return ScoreFilter{level, std::move(name), std::move(udid), {}, {}};
}
ScoreFilter named(std::string name) { return filter({}, std::move(name)); }
ScoreFilter device(std::string udid) { return filter({}, {}, std::move(udid)); }

// The row ids of `rows`, in their order.
std::vector<std::int64_t> ids(const std::vector<StoredScore>& rows) {
  std::vector<std::int64_t> out;
  for (const auto& row : rows) out.push_back(row.id);
  return out;
}

// The schema version a closed file says it is (the header's user_version, big-endian at 60),
// and the same to write over it.
std::uint32_t fileVersion(const std::string& path) {
  // Call this only once the store is closed, as a write-ahead log can hold a newer header than the
  // file itself. If the file is missing or too short, the bytes not read stay zero.
  std::ifstream in(path, std::ios::binary);
  in.seekg(60);
  unsigned char b[4] = {};
  in.read(reinterpret_cast<char*>(b), 4);
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}
void setFileVersion(const std::string& path, std::uint32_t version) {
  // Opening for both reading and writing keeps the rest of the file; with std::ios::out alone it
  // would be emptied. Version 7 is written as the bytes 0, 0, 0, 7.
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(60);
  const char b[4] = {char(version >> 24), char(version >> 16), char(version >> 8), char(version)};
  out.write(b, 4);
}

TEST(SqliteStore, KeepsEveryValueAsItCameWhateverTheName) {
  // The names would break a statement pasted together from text, or match more than themselves as
  // a LIKE pattern. The numbers go up to the greatest 32-bit int, far over the form's bounds, so
  // the store must not lean on those bounds; the long durations would show any rounding on the way
  // in or out.
  const std::vector<Score> cases = {
      {"O'Brien \"the\" 100%", "device-0001", 1, 2, 0, 0, 0.0},
      {"Robert'); DROP TABLE scores;--", "device-0002", 999999, 120, 50, 40, 3599.999},
      {"_%\\*?", "ABCDEFGH", 0, 1, 0, 0, 1e-9},
      {"Zoë 🦊👩‍👩‍👧", "zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz", 12, 3, 4, 5, 12.345678901234567},
      {"\u202Eabc\u202C שלום\u200F", std::string(64, '9'), 2147483647, 2147483647, 2147483647, 2147483647, 1e300},
  };
  auto store = server::openSqliteStore(":memory:");
  for (std::size_t i = 0; i < cases.size(); ++i) ASSERT_TRUE(post(*store, cases[i], kNow + std::int64_t(i)));

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto rows = store->scores(named(cases[i].name));
    ASSERT_EQ(rows.size(), 1u) << "a name is matched as it is, never as a pattern";
    EXPECT_EQ(rows[0].score, cases[i]);
    EXPECT_EQ(rows[0].receivedAtMs, kNow + std::int64_t(i));
  }
  EXPECT_EQ(store->scores({}).size(), cases.size()) << "the scores table is still there";
}

TEST(SqliteStore, ARepeatWithinTenMinutesIsStoredOnceAndEveryOtherScoreIsKept) {
  struct Case {
    const char* what;
    std::int64_t later;
    Score second;
    bool stored;
  };
  auto with = [](auto change) {
    Score s = score();
    change(s);
    return s;
  };
  // The first five rows change only the time: 599999 ms after the first post is still a repeat,
  // 600000 ms is not. The others keep the time and change one value each, covering every field of
  // Score, so leaving a field out of the comparison makes its row fail.
  const std::vector<Case> cases = {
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
      {"another duration", 0, with([](Score& s) { s.duration += 0.001; }), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh store for each case, so that a score kept by one row cannot make a later one a
    // repeat.
    auto store = server::openSqliteStore(":memory:");
    ASSERT_TRUE(post(*store, score(), kNow));
    EXPECT_EQ(post(*store, c.second, kNow + c.later), c.stored);
    EXPECT_EQ(store->scores({}).size(), c.stored ? 2u : 1u);
  }
}

TEST(SqliteStore, TwoIdenticalPostsAtTheSameMomentAreStoredOnce) {
  TempDir dir("scores");
  // The store is declared after `dir` and so destroyed before it, which closes the file while its
  // folder still belongs to the test.
  auto store = server::openSqliteStore(dir.file("scores.db"));
  for (int round = 0; round < 40; ++round) {
    // Every round has a device of its own, from device-1000 to device-1039. With the same device,
    // the score of the first round would make both posts of the next ones repeats.
    Score s = score("Ada", "device-" + std::to_string(1000 + round));
    // The latch holds both threads until each is ready, so that their posts are likely to overlap.
    // A store that looked for a repeat and inserted in two separate steps could then keep both.
    // Such a race does not show every time, hence the many rounds.
    std::latch start(2);
    // Each thread writes only its own element and the test reads them after the joins, so no lock
    // is needed.
    bool stored[2] = {};
    auto postOne = [&](int i) {
      start.arrive_and_wait();
      stored[i] = post(*store, s, kNow);
    };
    std::thread a(postOne, 0), b(postOne, 1);
    a.join();
    b.join();
    EXPECT_NE(stored[0], stored[1]) << "round " << round << ": exactly one of the two stores it";
    EXPECT_EQ(store->scores(device(s.udid)).size(), 1u) << "round " << round;
  }
}

TEST(SqliteStore, ManyThreadsPostingAtOnceAreAllStored) {
  constexpr int kThreads = 32, kPosts = 50;
  TempDir dir("scores");
  auto store = server::openSqliteStore(dir.file("scores.db"));
  std::latch start(kThreads);
  // One counter for each thread, so that counting needs no lock. The checks wait for the joins, as
  // gtest output from inside the threads would be mixed up.
  std::vector<int> refused(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int p = 0; p < kPosts; ++p) {
        // The posts of a thread are only a millisecond apart, so it is `p` as the number of steps
        // that keeps them from being repeats of one another.
        if (!post(*store, score("Player " + std::to_string(t), "device-" + std::to_string(1000 + t), 1, p), kNow + p)) {
          ++refused[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(refused[t], 0) << "thread " << t;

  auto rows = store->scores({});
  ASSERT_EQ(rows.size(), std::size_t{kThreads * kPosts});
  // Device and steps together name one post, so 32 * 50 = 1600 different pairs among 1600 rows
  // mean that none was lost, doubled or mixed with another thread's.
  std::set<std::pair<std::string, int>> posted;
  std::set<std::int64_t> rowIds;
  for (const auto& row : rows) {
    posted.emplace(row.score.udid, row.score.steps);
    rowIds.insert(row.id);
  }
  EXPECT_EQ(posted.size(), rows.size());
  EXPECT_EQ(rowIds.size(), rows.size());
}

TEST(SqliteStore, FiltersPickTheirRowsNewestFirst) {
  auto store = server::openSqliteStore(":memory:");
  // ids 1..5 in this order; 4 and 5 came at the same moment, so the later id goes first.
  ASSERT_TRUE(post(*store, score("Ada", "device-aaaa", 1), kNow));
  // The second post is the newest, so the order of arrival differs from that of the ids: sorting
  // by id alone would give 5, 4, 3, 2, 1 instead of 2, 5, 4, 3, 1.
  ASSERT_TRUE(post(*store, score("Bea", "device-bbbb", 1), kNow + 30));
  ASSERT_TRUE(post(*store, score("Ada", "device-aaaa", 2), kNow + 10));
  ASSERT_TRUE(post(*store, score("Ada", "device-cccc", 2), kNow + 20));
  ASSERT_TRUE(post(*store, score("Bea", "device-bbbb", 2), kNow + 20));

  const std::vector<std::pair<ScoreFilter, std::vector<std::int64_t>>> cases = {
      {filter({}), {2, 5, 4, 3, 1}},
      {filter(2), {5, 4, 3}},
      {named("Ada"), {4, 3, 1}},
      {device("device-aaaa"), {3, 1}},
      {filter(2, "Ada"), {4, 3}},
      {filter(1, "Ada", "device-aaaa"), {1}},
      {filter(3), {}},
      {named("ada"), {}},
  };
  // The cases are told apart by their index; the last, named("ada"), finds nothing because names
  // are matched with their case.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(ids(store->scores(cases[i].first)), cases[i].second) << "case " << i;
  }
}

TEST(SqliteStore, ForgetsAPlayerByNameOrByDevice) {
  TempDir dir("scores");
  const std::string path = dir.file("scores.db");
  {
    auto store = server::openSqliteStore(path);
    for (int level = 1; level <= 3; ++level) {
      ASSERT_TRUE(post(*store, score("Ada", "device-aaaa", level), kNow));
      ASSERT_TRUE(post(*store, score("Ada", "device-cccc", level), kNow));
      ASSERT_TRUE(post(*store, score("Bea", "device-bbbb", level), kNow));
    }
    // The result is the number of scores removed. Forgetting device-cccc takes three of Ada's six,
    // one for each level, so forgetting her by name finds the other three, and asking again finds
    // none. Bea's three must come through all of it.
    EXPECT_EQ(store->forget(device("device-cccc")), 3);
    EXPECT_EQ(store->scores(named("Ada")).size(), 3u);
    EXPECT_EQ(store->forget(named("Ada")), 3);
    EXPECT_EQ(store->forget(named("Ada")), 0);
    EXPECT_EQ(store->scores(named("Ada")).size(), 0u);
  }
  auto reopened = server::openSqliteStore(path);
  auto rows = reopened->scores({});
  ASSERT_EQ(rows.size(), 3u) << "what was forgotten stays forgotten";
  for (const auto& row : rows) EXPECT_EQ(row.score.name, "Bea");
}

TEST(SqliteStore, AReopenedFileKeepsItsScoresAndItsSchema) {
  TempDir dir("scores");
  const std::string path = dir.file("nested/folders/scores.db");
  std::vector<StoredScore> before;
  {
    auto store = server::openSqliteStore(path);
    ASSERT_TRUE(post(*store, score("Ada"), kNow));
    ASSERT_TRUE(post(*store, score("Bea"), kNow + 1));
    before = store->scores({});
  }
  // 6 is the version openSqliteStore leaves in a new file and in one brought up from version 1 or
  // 2. When the schema moves on, this number changes here and in the tests below, and the newer
  // file's 7 has to stay above it.
  EXPECT_EQ(fileVersion(path), 6u);
  {
    auto store = server::openSqliteStore(path);
    auto after = store->scores({});
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].id, before[i].id);
      EXPECT_EQ(after[i].receivedAtMs, before[i].receivedAtMs);
      EXPECT_EQ(after[i].score, before[i].score);
    }
    EXPECT_FALSE(post(*store, score("Bea"), kNow + 2)) << "a repeat is still one after the reopening";
    ASSERT_TRUE(post(*store, score("Cy"), kNow + 3));
    // before[0] is Bea, the newest and so the highest id of the first opening; a score added after
    // reopening must go on above it.
    EXPECT_GT(store->scores(named("Cy")).at(0).id, before[0].id);
  }
  EXPECT_EQ(fileVersion(path), 6u);
}

// A file as the first xmarks-server made it, before classes: its scores are the default
// class's, and they still count for the repeat check.
TEST(SqliteStore, AFileOfTheFirstSchemaOpensWithItsScoresInTheDefaultClass) {
  TempDir dir("scores");
  const std::string path = dir.file("scores.db");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The file is written as plain SQL and not through the store, so it stays of the first schema
    // when the store changes. 1700000000000 is kNow, which puts the old rows within ten minutes of
    // the posts below.
    const char* first =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE scores (id INTEGER PRIMARY KEY, received_at_ms INTEGER NOT NULL, name TEXT NOT NULL,"
        " udid TEXT NOT NULL, steps INTEGER NOT NULL, level INTEGER NOT NULL, redos INTEGER NOT NULL,"
        " obstades INTEGER NOT NULL, duration REAL NOT NULL);"
        "CREATE INDEX scores_by_level ON scores (level);"
        "CREATE INDEX scores_by_name ON scores (name);"
        "CREATE INDEX scores_by_udid ON scores (udid, received_at_ms);"
        "CREATE INDEX scores_by_received_at ON scores (received_at_ms);"
        "INSERT INTO scores VALUES (1, 1700000000000, 'Ada', 'device-0001', 7, 1, 2, 1, 12.5);"
        "INSERT INTO scores VALUES (2, 1700000000001, 'Bea', 'device-0002', 7, 1, 2, 1, 12.5);"
        "PRAGMA user_version = 1;";
    ASSERT_EQ(sqlite3_exec(db, first, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  {
    auto store = server::openSqliteStore(path);
    const auto rows = store->scores({});
    ASSERT_EQ(rows.size(), 2u);
    // Rows come newest first, so Ada, who came a millisecond before Bea, is the second one.
    EXPECT_EQ(rows[1].score, score("Ada"));
    EXPECT_EQ(rows[0].score, score("Bea", "device-0002"));
    for (const auto& row : rows) EXPECT_EQ(row.classCode, server::kDefaultClassCode);
    EXPECT_FALSE(post(*store, score("Ada"), kNow + 60'000)) << "an old row is still a repeat's first";
    EXPECT_TRUE(post(*store, score("Cy"), kNow + 60'000));
    ScoreFilter ofDefault;
    ofDefault.classCode = server::kDefaultClassCode;
    // The two old rows and Cy make 3; Ada's refused repeat adds nothing.
    EXPECT_EQ(store->countScores(ofDefault), 3);
  }
  EXPECT_EQ(fileVersion(path), 6u);
}

// A file as the server before the children's play left it, with classes and their scores:
// it opens brought up to date, and keeps play from then on.
TEST(SqliteStore, AFileOfTheSecondSchemaOpensWithItsScoresAndKeepsPlayFromThenOn) {
  TempDir dir("scores");
  const std::string path = dir.file("scores.db");
  {
    auto store = server::openSqliteStore(path);
    // The class is added before any score is posted to it. Bea's score goes to the default class,
    // so the file holds scores of two classes when it is cut back.
    store->addClass({"K7MP4QX", "5B", false, kNow});
    ASSERT_TRUE(store->add({"K7MP4QX", score(), "key-1"}, kNow));
    ASSERT_TRUE(post(*store, score("Bea"), kNow + 1));
  }
  {
    // Everything the second schema did not have goes.
    const std::set<std::string> second = {
        "scores", "scores_by_level", "scores_by_name", "scores_by_received_at", "scores_by_key", "scores_repeat",
        "scores_by_class", "classes", "teachers", "grants", "grants_by_class", "sessions", "sessions_by_teacher",
        "sessions_by_expiry", "sign_in_failures", "sign_in_failures_by_key", "sign_in_failures_by_time"};
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Whatever is not in `second` is collected from the file itself, so tables and indexes added
    // by later schemas are dropped without being listed here.
    std::vector<std::pair<std::string, std::string>> later;
    sqlite3_stmt* query = nullptr;
    // Names starting with sqlite_ belong to SQLite and cannot be dropped. Sorting by type
    // downwards puts tables before indexes; dropping a table takes its indexes along, which is why
    // the drops below say IF EXISTS.
    sqlite3_prepare_v2(db, "SELECT type, name FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' ORDER BY type DESC",
                       -1, &query, nullptr);
    while (sqlite3_step(query) == SQLITE_ROW) {
      const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
      const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(query, 1));
      if (!second.count(name)) later.emplace_back(type, name);
    }
    // The query must be finished before the drops, as SQLite does not drop a table while a
    // statement is still reading.
    sqlite3_finalize(query);
    ASSERT_FALSE(later.empty());
    for (const auto& [type, name] : later) {
      const std::string drop = "DROP " + type + " IF EXISTS \"" + name + "\"";
      ASSERT_EQ(sqlite3_exec(db, drop.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    }
    // The version is what tells the store which steps are still to be taken; left at 6, the file
    // would pass for an up-to-date one without its tables.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 2", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  ASSERT_EQ(fileVersion(path), 2u);
  {
    auto store = server::openSqliteStore(path);
    EXPECT_EQ(store->countScores({}), 2);
    EXPECT_FALSE(store->add({"K7MP4QX", score(), "key-1"}, kNow + 2)) << "a key from before is still known";
    server::PlayEvent opened;
    opened.atMs = kNow;
    opened.level = "AAgBBAQ-twelve";
    opened.number = 12;
    // The event comes from the same name and device as the score with key-1, so the class counts
    // one player. Bea is not among them, as her score is in the default class.
    EXPECT_TRUE(store->addEvents({"K7MP4QX", {"Ada", "device-0001", {opened}}, "batch-1"}, kNow));
    EXPECT_EQ(store->countPlayers("K7MP4QX"), 1);
    EXPECT_EQ(store->bestOfLevel("K7MP4QX", 1, 10).size(), 1u);
    EXPECT_TRUE(store->setPack("K7MP4QX", {"Week 3", {"AAgBBAQ"}})) << "a class holds a pack from then on";
  }
  EXPECT_EQ(fileVersion(path), 6u);
}

TEST(SqliteStore, AFileFromANewerServerIsRefusedWithItsVersion) {
  TempDir dir("scores");
  const std::string path = dir.file("scores.db");
  // The store is a temporary that goes at the end of this statement, so the file is closed before
  // setFileVersion writes into it.
  post(*server::openSqliteStore(path), score(), kNow);
  setFileVersion(path, 7);
  try {
    server::openSqliteStore(path);
    FAIL() << "opened a file of a newer schema";
  } catch (const server::StoreError& error) {
    std::string line = error.what();
    EXPECT_NE(line.find(path), std::string::npos) << line;
    EXPECT_NE(line.find("version 7"), std::string::npos) << line;
  }
}

TEST(SqliteStore, AnUnusablePlaceIsAStoreErrorNamingIt) {
  TempDir dir("scores");
  dir.write("notes.txt", "These are the notes of a teacher, not a database of scores.\n");
  dir.write("plain", "a file, not a folder");
  std::filesystem::create_directories(dir.path / "folder");
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a file that is not a database", dir.file("notes.txt")},
      {"a folder", dir.file("folder")},
      {"under a file, as if it were a folder", dir.file("plain/scores/scores.db")},
  };
  for (const auto& [what, path] : cases) {
    SCOPED_TRACE(what);
    try {
      server::openSqliteStore(path);
      // ADD_FAILURE lets the loop go on to the other places, where FAIL would leave the test at
      // the first.
      ADD_FAILURE() << "opened " << path;
    } catch (const server::StoreError& error) {
      std::string line = error.what();
      EXPECT_NE(line.find(path), std::string::npos) << line;
      EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
  }
  // The refused text file must still hold its words: trying to open it as a store may not write a
  // header over them.
  std::ifstream kept(dir.file("notes.txt"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}),
            "These are the notes of a teacher, not a database of scores.\n");
}

}  // namespace

namespace store_cases {
namespace {

// The play cases on a file of each test's own.
struct SqliteFile : Place {
  // The folder belongs to the place and not to a store, so each open() reaches the same file, and
  // a case that closes its store can open it again and find what was kept.
  TempDir dir{"play"};
  std::unique_ptr<server::ScoreStore> open() override { return server::openSqliteStore(dir.file("scores.sqlite")); }
};

// The lambda makes a new SqliteFile on each call, and with it a new folder, so no case sees the
// rows of another.
INSTANTIATE_TEST_SUITE_P(Sqlite, PlayStore,
                         ::testing::Values(Backend{"File", [] { return std::make_unique<SqliteFile>(); }}),
                         backendName);

}  // namespace
}  // namespace store_cases
