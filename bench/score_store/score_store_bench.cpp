// What keeping a score costs the server: 64 threads posting at once, as a crowd of players
// winning levels would, against the SQLite store on a file and against a store that keeps
// nothing, in the same run. Prints each one's stored adds per second and add() latency,
// and their ratio; and the SQLite store with one thread alone, where every add waits for a
// commit of its own.
//   score_store_bench [FOLDER] [POSTS_PER_THREAD]
// FOLDER is where the database file goes (a fresh temporary folder by default): put it on
// the disk the server would use. Each thread is one device, its posts ten minutes apart as a
// player's wins are; then again with ten times the posts, a millisecond apart, so that every
// one of a device's rows is within the ten minutes of its next post's repeat check.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/score_store.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The yardstick: a store that takes every score and keeps none (nor anything else).
class NothingStore final : public server::ScoreStore {
 public:
  bool add(const server::ScorePost&, std::int64_t) override { return true; }
  std::vector<server::StoredScore> scores(const server::ScoreFilter&) override { return {}; }
  std::int64_t countScores(const server::ScoreFilter&) override { return 0; }
  std::int64_t forget(const server::ScoreFilter&) override { return 0; }
  void addClass(const server::ClassInfo&) override {}
  std::vector<server::ClassInfo> classes() override { return {}; }
  std::optional<server::ClassInfo> findClass(const std::string&) override { return {}; }
  bool renameClass(const std::string&, const std::string&) override { return false; }
  bool closeClass(const std::string&) override { return false; }
  std::optional<std::int64_t> deleteClass(const std::string&) override { return {}; }
  bool setPack(const std::string&, const server::ClassPack&) override { return false; }
  std::optional<server::ClassPack> pack(const std::string&) override { return {}; }
  bool dropPack(const std::string&) override { return false; }
  void addTeacher(const std::string&, const std::string&) override {}
  std::optional<std::string> passwordHash(const std::string&) override { return {}; }
  bool anyTeacher() override { return false; }
  bool grant(const std::string&, const std::string&) override { return false; }
  std::vector<std::string> classesOf(const std::string&) override { return {}; }
  std::vector<std::string> teachersOf(const std::string&) override { return {}; }
  void addSession(const std::string&, const server::Session&) override {}
  std::optional<server::Session> session(const std::string&, std::int64_t) override { return {}; }
  void dropSession(const std::string&) override {}
  void noteFailure(const std::string&, std::int64_t) override {}
  int failures(const std::string&, std::int64_t) override { return 0; }
  void clearFailures(const std::string&) override {}
  void dropExpired(std::int64_t, std::int64_t) override {}
  bool addEvents(const server::EventsPost&, std::int64_t) override { return true; }
  std::vector<server::ClassPlayer> players(const std::string&, const std::string&, std::size_t) override { return {}; }
  std::int64_t countPlayers(const std::string&) override { return 0; }
  std::vector<server::ClassLevel> classLevels(const std::string&) override { return {}; }
  std::vector<server::LevelProgress> progress(const std::string&, const std::vector<std::string>&) override {
    return {};
  }
  std::vector<server::LevelProgress> levelProgress(const std::string&, const std::string&) override { return {}; }
  std::vector<server::LevelProgress> needsHelp(const std::string&, const server::HelpRule&) override { return {}; }
  std::vector<server::EndingCell> endings(const std::string&, const std::string&) override { return {}; }
  std::vector<server::StoredEvent> events(const std::string&, const std::string&, const std::string&,
                                          std::size_t) override {
    return {};
  }
  std::vector<server::StoredScore> scoresPage(const server::ScoreFilter&, const server::Page&) override { return {}; }
  std::vector<server::StoredScore> bestOfLevel(const std::string&, int, std::size_t) override { return {}; }
  void watch(std::function<void(const std::string&)>) override {}
  void check() override {}
};

struct Run {
  double addsPerSecond = 0;
  double p50Us = 0;
  double p99Us = 0;
  long stored = 0;
};

// Each thread one device posting `postsEach` wins `spacingMs` apart.
Run post(server::ScoreStore& store, int threads, int postsEach, std::int64_t spacingMs = 600'001) {
  std::vector<std::vector<double>> latencies(threads);
  std::atomic<long> stored{0};
  std::latch start(threads + 1);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      auto& mine = latencies[t];
      mine.reserve(postsEach);
      server::ScorePost post{server::kDefaultClassCode,
                             {"Player " + std::to_string(t), "bench-device-" + std::to_string(t), 0, 1, 0, 0, 9.5},
                             std::nullopt};
      start.arrive_and_wait();
      for (int p = 0; p < postsEach; ++p) {
        post.score.steps = p;
        auto before = Clock::now();
        if (store.add(post, 1'700'000'000'000 + std::int64_t{p} * spacingMs)) ++stored;
        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
      }
    });
  }
  auto began = Clock::now();
  start.arrive_and_wait();
  for (auto& worker : workers) worker.join();
  double seconds = std::chrono::duration<double>(Clock::now() - began).count();

  std::vector<double> all;
  for (auto& mine : latencies) all.insert(all.end(), mine.begin(), mine.end());
  std::sort(all.begin(), all.end());
  auto at = [&](double q) { return all[std::min(all.size() - 1, static_cast<std::size_t>(q * all.size()))]; };
  return {stored / seconds, at(0.50), at(0.99), stored.load()};
}

void print(const char* what, const Run& run) {
  std::printf("%-28s %10.0f stored adds/s   add() p50 %9.1f us   p99 %9.1f us   (%ld stored)\n", what,
              run.addsPerSecond, run.p50Us, run.p99Us, run.stored);
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  fs::path folder = argc > 1 ? fs::path(argv[1]) / ("score-bench-" + std::to_string(::getpid()))
                             : fs::temp_directory_path() / ("xmarks-score-bench-" + std::to_string(::getpid()));
  int postsEach = argc > 2 ? std::atoi(argv[2]) : 100;
  constexpr int kThreads = 64;

  try {
    NothingStore nothing;
    Run baseline = post(nothing, kThreads, postsEach);
    Run crowd, alone, busy;
    {
      auto store = server::openSqliteStore((folder / "crowd.db").string());
      crowd = post(*store, kThreads, postsEach);
    }
    {
      auto store = server::openSqliteStore((folder / "alone.db").string());
      alone = post(*store, 1, postsEach);
    }
    {
      // Every post of a device within the ten minutes before the next: a class with one
      // tablet passed round, or a game sending its unsent scores at once. The repeat check
      // must not look at the device's earlier rows one by one.
      auto store = server::openSqliteStore((folder / "busy.db").string());
      busy = post(*store, kThreads, postsEach * 10, 1);
    }
    fs::remove_all(folder);

    std::printf("%d threads x %d posts, database in %s\n", kThreads, postsEach, folder.parent_path().c_str());
    print("store that keeps nothing", baseline);
    print("sqlite file, 64 threads", crowd);
    print("sqlite file, 1 thread", alone);
    print("sqlite, posts 1 ms apart", busy);
    std::printf("sqlite / nothing:               %.4f x the stored adds per second\n",
                crowd.addsPerSecond / baseline.addsPerSecond);
    std::printf("sqlite 64 threads / 1 thread:   %.1f x the stored adds per second (commits shared)\n",
                crowd.addsPerSecond / alone.addsPerSecond);
    return crowd.stored == long{kThreads} * postsEach ? 0 : 1;
  } catch (const std::exception& error) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    std::fprintf(stderr, "score_store_bench: %s\n", error.what());
    return 1;
  }
}
