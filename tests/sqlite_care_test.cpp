// Looking after the SQLite file: a damaged one is refused with the way out, and nothing more
// is acknowledged once a write failed on it; a backup taken while posts arrive holds every
// post acknowledged before it; a recovery brings back what can be read; and a forgotten
// player is in no byte of the file, its journal or its free pages.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/score_store.hpp"
#include "server_program.hpp"
#include "temp_dir.hpp"

namespace {

using server::Score;
using server::ScorePost;
using server::ScoreStore;
using server::StoreError;

constexpr std::int64_t kNow = 1'700'000'000'000;  // a moment in November 2023

ScorePost post(std::string name, std::string udid, int level = 1) {
  return {server::kDefaultClassCode, Score{std::move(name), std::move(udid), 7, level, 2, 1, 12.5}, std::nullopt};
}

// Posts `posts` from 16 threads at once, so that they share commits.
void postAll(ScoreStore& store, const std::vector<ScorePost>& posts) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next++) < posts.size();) store.add(posts[i], kNow);
    });
  for (auto& thread : threads) thread.join();
}

// A child's play on a level: a batch of an opened level, two ended attempts and a win.
server::EventsPost play(const std::string& code, std::string name, std::string udid, std::int64_t at,
                        std::optional<std::string> key = std::nullopt) {
  auto event = [&](server::PlayEvent::Kind kind, std::int64_t later) {
    server::PlayEvent e;
    e.kind = kind;
    e.atMs = at + later;
    e.level = "AAgBBAQ-twelve";
    e.number = 12;
    return e;
  };
  using K = server::PlayEvent::Kind;
  server::PlayEvent zombie = event(K::Ended, 2000);
  zombie.reason = server::PlayEvent::Reason::Tile, zombie.tile = "Zombie", zombie.cell = 42;
  server::PlayEvent chest = event(K::Ended, 3000);
  chest.reason = server::PlayEvent::Reason::Chest;
  server::PlayEvent won = event(K::Won, 9000);
  won.presses = 7, won.seconds = 6.5, won.fewest = 5;
  return {code, {std::move(name), std::move(udid), {event(K::Opened, 0), zombie, chest, won}}, std::move(key)};
}

// What a class's pages show, to be compared whole.
struct Pages {
  std::vector<server::ClassPlayer> players;
  std::vector<server::ClassLevel> levels;
  std::vector<server::LevelProgress> progress;
  std::vector<server::EndingCell> endings;
  std::vector<server::StoredEvent> events;
  explicit Pages(ScoreStore& store, const std::string& code, const std::string& name)
      : players(store.players(code, "", 1000)),
        levels(store.classLevels(code)),
        progress(store.levelProgress(code, "AAgBBAQ-twelve")),
        endings(store.endings(code, "AAgBBAQ-twelve")),
        events(store.events(code, name, "AAgBBAQ-twelve", 1000)) {}
};
void expectSamePages(const Pages& got, const Pages& want) {
  EXPECT_EQ(got.players, want.players);
  EXPECT_EQ(got.levels, want.levels);
  EXPECT_EQ(got.progress, want.progress);
  EXPECT_EQ(got.endings, want.endings);
  ASSERT_EQ(got.events.size(), want.events.size());
  for (std::size_t i = 0; i < got.events.size(); ++i) {
    EXPECT_EQ(got.events[i].id, want.events[i].id);
    EXPECT_EQ(got.events[i].receivedAtMs, want.events[i].receivedAtMs);
    EXPECT_EQ(got.events[i].udid, want.events[i].udid);
    EXPECT_EQ(got.events[i].event, want.events[i].event);
  }
}

// `count` players of one post each, told apart by their device ids.
std::vector<ScorePost> crowd(int count, const std::string& prefix = "device-") {
  std::vector<ScorePost> posts;
  for (int i = 0; i < count; ++i) posts.push_back(post("Player " + std::to_string(i), prefix + std::to_string(100000 + i)));
  return posts;
}

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t occurrences(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

// Overwrites the middle third of a file's pages with noise, as a failing disk would.
void damageMiddlePages(const std::string& path) {
  constexpr std::size_t kPage = 4096;
  const std::size_t pages = std::filesystem::file_size(path) / kPage;
  ASSERT_GE(pages, 30u) << "too small a file to damage its middle";
  std::mt19937 noise(7);
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  for (std::size_t page = pages / 3; page < 2 * pages / 3; ++page) {
    std::string bytes(kPage, '\0');
    for (char& byte : bytes) byte = static_cast<char>(noise());
    file.seekp(static_cast<std::streamoff>(page * kPage));
    file.write(bytes.data(), kPage);
  }
}

// A closed file of `count` scores, everything in the file itself (the journal emptied).
std::string fileOfScores(const TempDir& dir, int count) {
  const std::string path = dir.file("scores.sqlite");
  postAll(*server::openSqliteStore(path), crowd(count));
  return path;
}

void expectTheWayOut(const std::string& line, const std::string& path) {
  EXPECT_NE(line.find(path), std::string::npos) << line;
  EXPECT_NE(line.find("xmarks-server recover"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

// The posts a crowd has had acknowledged so far, as its threads add them.
class Acknowledged {
 public:
  void add(const std::string& udid) {
    std::lock_guard lock(mutex_);
    udids_.insert(udid);
  }
  std::set<std::string> sofar() {
    std::lock_guard lock(mutex_);
    return udids_;
  }

 private:
  std::mutex mutex_;
  std::set<std::string> udids_;
};

TEST(SqliteCare, ADamagedFileIsRefusedAtOpeningWithItsNameAndTheWayOut) {
  TempDir dir("damaged");
  const std::string path = fileOfScores(dir, 3000);
  damageMiddlePages(path);
  try {
    server::openSqliteStore(path);
    FAIL() << "opened a damaged file";
  } catch (const StoreError& error) {
    expectTheWayOut(error.what(), path);
  }
}

// The disk goes bad under a running server: the post that meets the damage fails, and no
// post after it is answered as kept, even one that would not touch a damaged page.
TEST(SqliteCare, AfterAWriteFailsNoPostIsAcknowledgedOnAFileThatDoesNotReadBack) {
  TempDir dir("damaged");
  const std::string path = fileOfScores(dir, 3000);
  auto store = server::openSqliteStore(path);
  damageMiddlePages(path);
  int failedAt = -1;
  for (int i = 0; i < 500 && failedAt < 0; ++i) {
    // Beside the crowd's own rows in every index, wherever those now lie in the file.
    const std::string beside = std::to_string(100000 + i * 7 % 3000);
    try {
      store->add(post("Player " + beside + " late", "device-" + beside + "-late"), kNow);
    } catch (const StoreError&) {
      failedAt = i;
    }
  }
  ASSERT_GE(failedAt, 0) << "no post met the damaged pages";
  for (const char* udid : {"late-000000", "zzzz-zzzz-zzzz"}) {
    try {
      store->add(post("After", udid), kNow);
      ADD_FAILURE() << "a post was acknowledged on a damaged file: " << udid;
    } catch (const StoreError& error) {
      expectTheWayOut(error.what(), path);
    }
  }
  EXPECT_THROW(store->check(), StoreError);
}

TEST(SqliteCare, ABackupTakenWhilePostsArriveHoldsEveryPostAcknowledgedBeforeIt) {
  TempDir dir("backup");
  const std::string path = dir.file("scores.sqlite");
  auto store = server::openSqliteStore(path);
  postAll(*store, crowd(2000, "early-"));
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(store->addEvents(play(server::kDefaultClassCode, "Child " + std::to_string(i % 7),
                                      "device-play-" + std::to_string(i), kNow + i * 10'000),
                                 kNow));
  const Pages played(*store, server::kDefaultClassCode, "Child 3");

  Acknowledged acknowledged;
  std::atomic<bool> stop{false};
  std::vector<std::thread> posting;
  for (int t = 0; t < 8; ++t)
    posting.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        const std::string udid = "during-" + std::to_string(t) + "-" + std::to_string(i);
        if (store->add(post("Busy", udid), kNow)) acknowledged.add(udid);
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::set<std::string> before = acknowledged.sofar();
  const std::string copy = dir.file("copy/backup.sqlite");
  std::filesystem::create_directories(dir.path / "copy");
  server::backupSqlite(path, copy);
  stop = true;
  for (auto& thread : posting) thread.join();
  ASSERT_GT(before.size(), 0u) << "no post was acknowledged before the backup";

  auto backup = server::openSqliteStore(copy);
  std::set<std::string> kept;
  for (const auto& row : backup->scores({})) kept.insert(row.score.udid);
  for (const auto& udid : before) EXPECT_EQ(kept.count(udid), 1u) << udid;
  EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [](const std::string& u) { return u.starts_with("early-"); }), 2000);
  expectSamePages(Pages(*backup, server::kDefaultClassCode, "Child 3"), played);
  EXPECT_THROW(server::backupSqlite(path, copy), StoreError) << "a backup never writes over a file";
}

TEST(SqliteCare, ARecoveryBringsBackTheReadableRowsOfADamagedFileAndLeavesItAsItWas) {
  TempDir dir("recover");
  constexpr int kPosted = 3000;
  const std::string path = fileOfScores(dir, kPosted);
  std::optional<Pages> played;
  {
    auto store = server::openSqliteStore(path);
    store->addClass({"K7MP4QX", "5B", false, kNow});
    store->add({"K7MP4QX", post("In a class", "class-device-1").score, "key-1"}, kNow);
    store->addTeacher("ann", "hash-of-ann");
    for (int i = 0; i < 12; ++i)
      ASSERT_TRUE(store->addEvents(
          play("K7MP4QX", "Child " + std::to_string(i % 5), "device-play-" + std::to_string(i % 3), kNow + i * 10'000,
               "batch-" + std::to_string(i)),
          kNow + i));
    played.emplace(*store, "K7MP4QX", "Child 2");
  }
  damageMiddlePages(path);
  const std::string damaged = bytesOf(path);

  const std::string to = dir.file("recovered.sqlite");
  const std::int64_t recovered = server::recoverSqlite(path, to);
  EXPECT_EQ(bytesOf(path), damaged) << "the damaged file is left as it was";
  EXPECT_GE(recovered, kPosted / 2) << "a third of the pages were damaged, not half the rows";
  EXPECT_LE(recovered, kPosted + 1);

  auto store = server::openSqliteStore(to);
  const auto rows = store->scores({});
  EXPECT_EQ(static_cast<std::int64_t>(rows.size()), recovered);
  std::set<std::string> posted;
  for (const auto& p : crowd(kPosted)) posted.insert(p.score.udid);
  posted.insert("class-device-1");
  std::set<std::string> seen;
  for (const auto& row : rows) {
    EXPECT_EQ(posted.count(row.score.udid), 1u) << "a row that was never posted: " << row.score.udid;
    EXPECT_TRUE(seen.insert(row.score.udid).second) << "recovered twice: " << row.score.udid;
  }
  // The last rows and the classes sit at the end of the file, which is sound.
  ASSERT_TRUE(store->findClass("K7MP4QX"));
  EXPECT_EQ(store->findClass("K7MP4QX")->name, "5B");
  EXPECT_EQ(store->passwordHash("ann"), "hash-of-ann") << "a teacher keeps her password";
  EXPECT_FALSE(store->add({"K7MP4QX", post("In a class", "class-device-1").score, "key-1"}, kNow + 1))
      << "a recovered key is still known";
  // The play sits at the end of the file too: the same pages, made again from its events.
  expectSamePages(Pages(*store, "K7MP4QX", "Child 2"), *played);
  EXPECT_FALSE(store->addEvents(play("K7MP4QX", "Child 0", "device-play-0", kNow, "batch-0"), kNow))
      << "a batch's recovered key is still known";
  EXPECT_THROW(server::recoverSqlite(path, to), StoreError) << "a recovery never writes over a file";
}

// A server that stopped without closing its file (a power cut) leaves its latest posts in
// the journal beside it: a recovery reads them there, and leaves both files as they were.
TEST(SqliteCare, ARecoveryReadsThePostsStillInTheJournalOfAServerThatDidNotClose) {
  TempDir dir("recover");
  const std::string path = fileOfScores(dir, 500);
  const std::string crashed = dir.file("crashed.sqlite");
  {
    auto store = server::openSqliteStore(path);
    for (const auto& p : crowd(20, "late-")) ASSERT_TRUE(store->add(p, kNow));
    // The files as a power cut would leave them, with the store still open.
    std::filesystem::copy_file(path, crashed);
    std::filesystem::copy_file(path + "-wal", crashed + "-wal");
  }
  ASSERT_GT(std::filesystem::file_size(crashed + "-wal"), 0u) << "the late posts are in the journal";
  const std::string file = bytesOf(crashed), journal = bytesOf(crashed + "-wal");

  const std::string to = dir.file("recovered.sqlite");
  EXPECT_EQ(server::recoverSqlite(crashed, to), 520);
  EXPECT_EQ(bytesOf(crashed), file);
  EXPECT_EQ(bytesOf(crashed + "-wal"), journal);
  EXPECT_FALSE(std::filesystem::exists(to + ".reading")) << "the copy it read from is gone";
}

// A parent asks for a child's scores to go: afterwards neither the name nor the device id is
// in any byte of the database, its journal or its shared memory file, and everyone else's
// rows are still there.
TEST(SqliteCare, AForgottenPlayerIsInNoByteOfTheFileOrItsJournal) {
  const struct {
    int forgotten;
    int others;
  } cases[] = {{20, 200}, {2000, 2000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.forgotten) + " rows forgotten among " + std::to_string(c.others));
    TempDir dir("forget");
    const std::string path = dir.file("scores.sqlite");
    const std::string name = "Zoe Forgotten", udid = "forget-me-device-77";
    auto store = server::openSqliteStore(path);
    std::vector<ScorePost> posts = crowd(c.others);
    for (int level = 1; level <= c.forgotten; ++level) posts.push_back(post(name, udid, level));
    std::shuffle(posts.begin(), posts.end(), std::mt19937(11));
    postAll(*store, posts);
    // Her play and another child's, in one class, hers first and last.
    for (int i = 0; i < c.forgotten / 4 + 2; ++i) {
      ASSERT_TRUE(store->addEvents(play(server::kDefaultClassCode, name, udid, kNow + i * 10'000), kNow));
      ASSERT_TRUE(store->addEvents(play(server::kDefaultClassCode, "Player 1", "device-100001", kNow + i * 10'000), kNow));
    }
    ASSERT_TRUE(store->addEvents(play(server::kDefaultClassCode, name, udid, kNow + 99'000'000), kNow));
    const Pages others(*store, server::kDefaultClassCode, "Player 1");

    server::ScoreFilter filter;
    filter.name = name;
    EXPECT_EQ(store->forget(filter), c.forgotten);
    std::string everything;
    for (const char* suffix : {"", "-wal", "-shm"}) everything += bytesOf(path + suffix);
    EXPECT_EQ(occurrences(everything, name), 0u);
    EXPECT_EQ(occurrences(everything, udid), 0u);
    EXPECT_GE(occurrences(everything, "Player 1"), 1u) << "the others' rows stay";
    EXPECT_EQ(store->countScores({}), c.others);
    Pages left(*store, server::kDefaultClassCode, "Player 1");
    EXPECT_EQ(left.events.size(), others.events.size()) << "the other child's play stays";
    EXPECT_EQ(left.players.size(), 1u);
    EXPECT_EQ(store->events(server::kDefaultClassCode, name, "AAgBBAQ-twelve", 10).size(), 0u);
  }
}

// The server as the teacher runs it, on a file whose disk fails under it: the pages that
// cannot be read say so, no post is answered 201 onto it any more, and the server will not
// start on it again but names the way out.
TEST(SqliteCare, AServerWhoseFileIsDamagedUnderItAcknowledgesNoMorePostsAndWillNotStartOnIt) {
  TempDir dir("damaged-live");
  const std::string path = fileOfScores(dir, 3000);
  const int port = server_program::freePort();
  const pid_t server = server_program::startServer(path, port);
  ASSERT_GT(server, 0);
  damageMiddlePages(path);
  httplib::Client client("127.0.0.1", port);
  const auto postOf = [&](const std::string& udid) {
    return client.Post("/api/v2//kelvark/scores",
                       "name=Late&udid=" + udid + "&steps=3&level=1&redos=0&obstades=0&duration=2",
                       "application/x-www-form-urlencoded");
  };
  // The writer's own pages may still be whole in its memory: a post may go in before anything
  // has read the damage. Once a page of it has been read, none is acknowledged.
  ASSERT_TRUE(postOf("device-late-01"));
  const auto read = client.Get("/api/v2/scores");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 503) << read->body.substr(0, 200);
  const auto post = postOf("device-late-02");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 503) << post->body;
  expectTheWayOut(post->body.substr(0, post->body.find_last_not_of('\n') + 1), path);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);

  const auto [out, status] = server_program::run(std::string(XMARKS_SERVER) + " --port " +
                                                 std::to_string(server_program::freePort()) + " --db '" + path + "' 2>&1");
  EXPECT_EQ(status, 1);
  expectTheWayOut(out.substr(0, out.find_last_not_of('\n') + 1), path);
}

// `xmarks-server backup` beside a server taking a crowd's posts: the copy holds every post the
// server had acknowledged when the backup began.
TEST(SqliteCare, TheBackupCommandBesideAServerUnderLoadHoldsEveryPostAcknowledgedBeforeIt) {
  TempDir dir("backup-live");
  const std::string path = dir.file("scores.sqlite");
  const int port = server_program::freePort();
  const pid_t server = server_program::startServer(path, port);
  ASSERT_GT(server, 0);
  Acknowledged acknowledged;
  std::atomic<bool> stop = false;
  std::vector<std::thread> posters;
  for (int t = 0; t < 8; ++t)
    posters.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      for (int i = 0; !stop; ++i) {
        const std::string udid = "device-" + std::to_string(t) + "-" + std::to_string(i);
        auto r = client.Post("/api/v2//kelvark/scores",
                             "name=Crowd&udid=" + udid + "&steps=3&level=1&redos=0&obstades=0&duration=2",
                             "application/x-www-form-urlencoded");
        if (r && r->status == 201) acknowledged.add(udid);
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::set<std::string> before = acknowledged.sofar();
  const std::string copy = dir.file("copy.sqlite");
  const auto [out, status] =
      server_program::run(std::string(XMARKS_SERVER) + " backup --db '" + path + "' '" + copy + "' 2>&1");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop = true;
  for (std::thread& t : posters) t.join();
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  EXPECT_EQ(status, 0) << out;
  ASSERT_GT(before.size(), 100u) << "too few posts before the backup to prove anything";
  std::set<std::string> copied;
  for (const auto& row : server::openSqliteStore(copy)->scores({})) copied.insert(row.score.udid);
  for (const std::string& udid : before) EXPECT_EQ(copied.count(udid), 1u) << udid;
}

}  // namespace
