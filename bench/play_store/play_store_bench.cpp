// What the children's play costs the SQLite store, on a file the size of a big school's year:
// a million events of ten thousand children in 300 classes, a class of ten thousand children
// beside them (the worst page), and a million scores. Prints how many batches of events and
// how many score posts 60 threads have kept per second while filling it, then how long each
// of the teacher's reads takes on it (the median and the slowest of many, in a class of the
// 300 and in the big one).
//   play_store_bench [FOLDER] [SCALE] [keep]
//   play_store_bench --read FILE        (the reads alone, on a file a run kept)
// FOLDER is where the file goes (a fresh temporary folder by default): put it on the disk the
// server would use. SCALE (1 by default) multiplies the events, the scores and the children.
// "keep" leaves the file there afterwards, to look at its queries' plans.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "server/score_store.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using server::PlayEvent;
using K = PlayEvent::Kind;

constexpr std::int64_t kStart = 1'700'000'000'000;
constexpr int kThreads = 60;
constexpr int kClasses = 300;
constexpr int kLevelsPerClass = 30;
constexpr int kEventsPerBatch = 20;

std::string classCode(int c) { return "C" + std::to_string(100000 + c); }  // the big class is kClasses
std::string childName(int child) { return "Child " + std::to_string(child); }
// A level's code as long as a teacher's pack's are.
std::string levelCode(int number) { return "AAgBBAQ-" + std::to_string(number) + "-qR7sT2uV9wX4yZ1aB3cD5eF6gH8iJ0kL"; }

// A child's play: each child of a class on its levels in turn, events some seconds apart.
struct Child {
  int id;
  int klass;
  int level = 1;
  std::int64_t at = kStart;
  int failures = 0;
};

PlayEvent next(Child& child, std::mt19937& random) {
  PlayEvent e;
  child.at += 2000 + random() % 20000;
  e.atMs = child.at;
  e.level = levelCode(child.level);
  e.number = child.level;
  switch (random() % 10) {
    case 0: e.kind = K::Opened; break;
    case 1: case 2: case 3:
      e.kind = K::Ended;
      if (random() % 4) {
        e.reason = PlayEvent::Reason::Tile, e.tile = random() % 2 ? "Zombie" : "Bomb", e.cell = int(random() % 64);
      } else {
        e.reason = PlayEvent::Reason::Chest;
      }
      ++child.failures;
      break;
    case 4: e.kind = K::Retry; break;
    case 5: e.kind = K::Back; break;
    case 6: case 7: e.kind = K::Hint, e.followed = random() % 2; break;
    default:
      e.kind = K::Won, e.presses = 5 + int(random() % 10), e.seconds = 3 + random() % 60, e.fewest = 5;
      child.level = 1 + child.level % kLevelsPerClass;
      break;
  }
  return e;
}

struct Fill {
  double batchesPerSecond = 0, eventsPerSecond = 0, postsPerSecond = 0;
};

// Runs `work(thread, i)` for i from 0 to `count` over the threads; the seconds it took.
double onThreads(long count, const std::function<void(int, long)>& work) {
  std::atomic<long> nextItem{0};
  std::vector<std::thread> threads;
  const auto began = Clock::now();
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (long i; (i = nextItem++) < count;) work(t, i);
    });
  for (auto& thread : threads) thread.join();
  return std::chrono::duration<double>(Clock::now() - began).count();
}

Fill fill(server::ScoreStore& store, long events, long scores, int children, int bigClass) {
  for (int c = 0; c <= kClasses; ++c) store.addClass({classCode(c), "class " + std::to_string(c), false, kStart});
  // The children of the 300 classes, then the big class's.
  std::vector<Child> all;
  for (int i = 0; i < children; ++i) all.push_back({i, i % kClasses});
  for (int i = 0; i < bigClass; ++i) all.push_back({children + i, kClasses});
  // A fifth of the batches are the big class's, every child of it in turn; the rest are
  // shared out at random.
  const long batches = events / kEventsPerBatch;
  std::vector<std::mt19937> randoms;
  for (int t = 0; t < kThreads; ++t) randoms.emplace_back(t + 1);
  std::vector<std::mutex> locks(all.size());
  Fill out;
  const double eventSeconds = onThreads(batches, [&](int t, long i) {
    auto& random = randoms[t];
    const std::size_t who = i % 5 == 0 ? children + (i / 5) % bigClass : random() % children;
    Child& child = all[who];
    std::lock_guard lock(locks[who]);
    server::EventsPost post{classCode(child.klass), {childName(child.id), "device-" + std::to_string(child.id), {}},
                            "batch-" + std::to_string(i)};
    for (int e = 0; e < kEventsPerBatch; ++e) post.batch.events.push_back(next(child, random));
    store.addEvents(post, child.at);
  });
  out.batchesPerSecond = batches / eventSeconds;
  out.eventsPerSecond = batches * kEventsPerBatch / eventSeconds;
  const double scoreSeconds = onThreads(scores, [&](int t, long i) {
    auto& random = randoms[t];
    const Child& child = all[i % 10 == 0 ? children + random() % bigClass : random() % children];
    const int level = 1 + int(random() % kLevelsPerClass);
    server::ScorePost post;
    post.classCode = classCode(child.klass);
    post.score.name = childName(child.id);
    post.score.udid = "device-" + std::to_string(child.id);
    post.score.steps = 5 + int(random() % 20);
    post.score.level = level;
    post.score.duration = 3.0 + double(random() % 100);
    post.idempotencyKey = "score-" + std::to_string(i);
    store.add(post, kStart + i * 10);
  });
  out.postsPerSecond = scores / scoreSeconds;
  return out;
}

// The median and the slowest of `times` runs of a read, in milliseconds.
void time(const char* what, int times, const std::function<std::size_t(std::mt19937&)>& read) {
  std::mt19937 random(99);
  std::vector<double> ms;
  std::size_t rows = 0;
  for (int i = 0; i < times; ++i) {
    const auto began = Clock::now();
    rows += read(random);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("  %-44s median %7.3f ms   slowest %7.3f ms   (%.0f rows a read)\n", what, ms[ms.size() / 2], ms.back(),
              double(rows) / times);
}

void reads(server::ScoreStore& store, const std::string& code, const char* which) {
  std::printf("%s (%lld children)\n", which, static_cast<long long>(store.countPlayers(code)));
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& p : store.players(code, "", 100000)) out.push_back(p.name);
    return out;
  }();
  const auto someName = [&](std::mt19937& r) { return names[r() % names.size()]; };
  const auto someLevel = [&](std::mt19937& r) { return levelCode(1 + int(r() % kLevelsPerClass)); };
  constexpr int kTimes = 200;
  time("players, a page of 50", kTimes, [&](std::mt19937& r) { return store.players(code, someName(r), 50).size(); });
  time("countPlayers", kTimes, [&](std::mt19937&) { return std::size_t(store.countPlayers(code) > 0); });
  time("progress of 50 names", kTimes, [&](std::mt19937& r) {
    std::vector<std::string> page;
    for (const auto& p : store.players(code, someName(r), 50)) page.push_back(p.name);
    return store.progress(code, page).size();
  });
  time("classLevels", kTimes, [&](std::mt19937&) { return store.classLevels(code).size(); });
  std::int64_t latest = 0;
  for (const auto& p : store.players(code, "", 100000)) latest = std::max(latest, p.lastSeenMs);
  time("needsHelp, seen in the last 10 minutes", kTimes,
       [&](std::mt19937&) { return store.needsHelp(code, {latest - 600'000, 3, 180'000}).size(); });
  time("levelProgress", kTimes, [&](std::mt19937& r) { return store.levelProgress(code, someLevel(r)).size(); });
  time("endings", kTimes, [&](std::mt19937& r) { return store.endings(code, someLevel(r)).size(); });
  time("events of a child on a level, 50", kTimes,
       [&](std::mt19937& r) { return store.events(code, someName(r), someLevel(r), 50).size(); });
  time("bestOfLevel, 50", kTimes,
       [&](std::mt19937& r) { return store.bestOfLevel(code, 1 + int(r() % kLevelsPerClass), 50).size(); });
  time("scores of a name in the class, 50", kTimes, [&](std::mt19937& r) {
    server::ScoreFilter f;
    f.classCode = code;
    f.name = someName(r);
    f.limit = 50;
    return store.scores(f).size();
  });
  time("scoresPage of the class, 1000", 50, [&](std::mt19937& r) {
    server::ScoreFilter f;
    f.classCode = code;
    const auto first = store.scoresPage(f, {0, 1});
    const std::int64_t after = first.empty() ? 0 : first[0].id + std::int64_t(r() % 500'000);
    return store.scoresPage(f, {after, 1000}).size();
  });
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path folder = argc > 1 ? fs::path(argv[1]) / ("play-bench-" + std::to_string(::getpid()))
                                   : fs::temp_directory_path() / ("xmarks-play-bench-" + std::to_string(::getpid()));
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc == 3 && std::string(argv[1]) == "--read") {
    try {
      auto store = server::openSqliteStore(argv[2]);
      reads(*store, classCode(7), "a class of the 300");
      reads(*store, classCode(kClasses), "the big class");
      return 0;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "play_store_bench: %s\n", error.what());
      return 1;
    }
  }
  const double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
  const long events = long(1'000'000 * scale), scores = long(1'000'000 * scale);
  const int children = int(10'000 * scale), bigClass = int(10'000 * scale);
  try {
    const std::string path = (folder / "play.db").string();
    Fill filled;
    {
      auto store = server::openSqliteStore(path);
      filled = fill(*store, events, scores, children, bigClass);
    }
    std::printf("%ld events in batches of %d, %ld scores, %d children in %d classes and %d in one, %d threads\n",
                events, kEventsPerBatch, scores, children, kClasses, bigClass, kThreads);
    std::printf("  batches of events kept  %9.0f /s  (%.0f events/s)\n", filled.batchesPerSecond, filled.eventsPerSecond);
    std::printf("  score posts kept        %9.0f /s\n", filled.postsPerSecond);
    std::printf("  the file: %.0f MB\n", fs::file_size(path) / 1e6);
    auto store = server::openSqliteStore(path);
    reads(*store, classCode(7), "a class of the 300");
    reads(*store, classCode(kClasses), "the big class");
    store.reset();
    if (argc > 3 && std::string(argv[3]) == "keep")
      std::printf("the file is kept: %s\n", path.c_str());
    else
      fs::remove_all(folder);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "play_store_bench: %s\n", error.what());
    return 1;
  }
}
