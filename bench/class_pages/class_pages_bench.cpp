// What the teacher's pages cost as a store fills up: the same school at 10^3, 10^5 and 10^6
// scores (and as many play events), each store filled through the store's own calls as the
// service fills it, each page asked of the service itself as a teacher on this machine asks
// for it, and the posts it takes with 60 at once. One table, the smallest size the yardstick
// of the larger ones, each line against its goal:
//   - the big class's page, a level's page and a child's page within 20 ms at 10^6 rows,
//   - the big class's data (JSON and CSV) with at most 32 MB more memory at any size,
//   - score posts and event batches a second at 10^6 rows within 20% of those at 10^3.
//
//   class_pages_bench [--sizes N,N,...] [--runs N] [--seconds N] [--rounds N] [--threads N] [--keep] [FOLDER]
//
// The school: 10^4 children (at 10^3 rows a tenth of the rows, 100), in 300 classes of about
// the same size and one big class that holds a tenth of the children, a tenth of the scores
// and a tenth of the events; some children play far more than others. Each child's events
// are their way through the built-in levels from level 1 (opened, failed attempts at a tile's
// cell or at the chest, retries, steps back, hints, wins), sent in batches of 1 to 64 as the
// game sends them, each under its own key; the scores are their wins, each under its key, most
// of them of the first levels. Everything is over the 30 days before the service's "now", and
// one child in twenty was playing in the last ten minutes. Each page is asked --runs times
// after two to warm up (its median and 99th percentile); the posts come once every size is
// filled, in --rounds rounds that go round the sizes, --seconds each (its median). FOLDER is
// where the files go (a fresh temporary folder by default): put it on the disk the server
// would use; --keep leaves them there.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <semaphore>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/levels/builtin_levels.hpp"
#include "game/levels/level_code.hpp"
#include "server/class_code.hpp"
#include "server/class_page.hpp"
#include "server/http_server.hpp"
#include "server/score_service.hpp"
#include "server/score_store.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using server::PlayEvent;

constexpr std::int64_t kSecond = 1000, kMinute = 60 * kSecond, kDay = 24 * 60 * kMinute;
constexpr std::int64_t kNow = 1'767'225'600'000 + 30 * kDay;  // 2026-01-31 00:00 UTC
constexpr std::int64_t kSpan = 30 * kDay;
constexpr int kClasses = 300;
constexpr int kChildren = 10'000;
constexpr int kFillThreads = 16;
// Posts a filling thread has queued and not yet been told are kept.
constexpr std::ptrdiff_t kInFlight = 512;

double secondsSince(Clock::time_point began) { return std::chrono::duration<double>(Clock::now() - began).count(); }

const std::vector<std::string>& levelCodes() {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> out;
    for (const LevelRecord& record : builtinLevels()) out.push_back(game::levelCode(record));
    return out;
  }();
  return codes;
}

// A level's fewest presses, as the game's solver would say them.
int fewestOf(int level) { return 4 + level % 9; }
// The tiles attempts end at: a level's at three of them, each at a cell of its own.
constexpr const char* kTiles[] = {"Bomb", "Zombie", "Wall", "Blackhole", "Campfire", "Door", "Blocked"};

struct Child {
  int classIndex = 0;  // kClasses is the big class
  std::string name;
  std::string udid;
  std::int64_t events = 0;
  std::int64_t scores = 0;
  bool live = false;
  std::uint64_t seed = 0;
};

// The school at one size.
struct School {
  std::int64_t rows = 0;
  std::vector<std::string> classCodes;  // the big class last
  std::vector<Child> children;
  int busiest = -1;  // in the big class, by events and scores
  const std::string& bigClass() const { return classCodes.back(); }
};

// `total` shared out among `who` by weights that make some children play far more than others.
void shareOut(std::vector<Child>& children, const std::vector<int>& who, std::int64_t total,
              std::int64_t Child::*field, std::mt19937_64& random) {
  if (who.empty()) return;
  std::lognormal_distribution<double> weight(0.0, 0.8);
  std::vector<double> weights;
  double sum = 0;
  for (std::size_t i = 0; i < who.size(); ++i) sum += weights.emplace_back(weight(random));
  std::int64_t given = 0;
  for (std::size_t i = 0; i < who.size(); ++i) {
    const auto share = static_cast<std::int64_t>(std::floor(double(total) * weights[i] / sum));
    children[who[i]].*field = share;
    given += share;
  }
  for (std::size_t i = 0; given < total; i = (i + 1) % who.size(), ++given) ++(children[who[i]].*field);
}

School schoolOf(std::int64_t rows) {
  School school;
  school.rows = rows;
  std::mt19937_64 random(static_cast<std::uint64_t>(rows));
  for (int c = 0; c <= kClasses; ++c) school.classCodes.push_back(server::newClassCode());
  const int children = static_cast<int>(std::min<std::int64_t>(kChildren, rows / 10));
  std::vector<int> big, rest;
  for (int i = 0; i < children; ++i) {
    Child child;
    // Every tenth child is the big class's; the others go round the classes.
    child.classIndex = i % 10 == 0 ? kClasses : (i / 10 * 9 + i % 10 - 1) % kClasses;
    child.name = "Child " + std::to_string(i);
    child.udid = "bench-device-" + std::to_string(i);
    child.live = i / 10 % 20 == 1;  // one in twenty of every class
    child.seed = random();
    (child.classIndex == kClasses ? big : rest).push_back(i);
    school.children.push_back(std::move(child));
  }
  for (auto field : {&Child::events, &Child::scores}) {
    shareOut(school.children, big, rows / 10, field, random);
    shareOut(school.children, rest, rows - rows / 10, field, random);
  }
  for (int i : big)
    if (school.busiest < 0 || school.children[i].events + school.children[i].scores >
                                  school.children[school.busiest].events + school.children[school.busiest].scores)
      school.busiest = i;
  return school;
}

PlayEvent eventOn(int level, PlayEvent::Kind kind, std::int64_t atMs) {
  PlayEvent e;
  e.kind = kind;
  e.atMs = atMs;
  e.level = levelCodes()[level];
  e.number = level + 1;
  return e;
}

// A child's play on the levels from level 1 on, `count` events, their times from 0.
std::vector<PlayEvent> playOf(std::int64_t count, std::mt19937_64& random) {
  std::vector<PlayEvent> out;
  std::uniform_real_distribution<double> chance(0, 1);
  std::uniform_int_distribution<std::int64_t> gap(1500, 30'000);
  std::int64_t at = 0;
  int level = 0;
  auto add = [&](PlayEvent::Kind kind) -> PlayEvent& {
    at += gap(random);
    return out.emplace_back(eventOn(level, kind, at));
  };
  while (std::int64_t(out.size()) < count) {
    add(PlayEvent::Kind::Opened);
    const int failures = static_cast<int>(chance(random) * 5);
    for (int f = 0; f < failures && std::int64_t(out.size()) < count; ++f) {
      if (chance(random) < 0.3) add(PlayEvent::Kind::Hint).followed = chance(random) < 0.7;
      if (chance(random) < 0.2) add(PlayEvent::Kind::Back);
      if (chance(random) < 0.15) {
        add(PlayEvent::Kind::Retry);
        continue;
      }
      PlayEvent& ended = add(PlayEvent::Kind::Ended);
      if (chance(random) < 0.15) {
        ended.reason = PlayEvent::Reason::Chest;
      } else {
        const int which = static_cast<int>(chance(random) * 3);
        ended.reason = PlayEvent::Reason::Tile;
        ended.tile = kTiles[(level + which) % std::size(kTiles)];
        ended.cell = (level * 7 + which * 19) % 64;
      }
    }
    if (std::int64_t(out.size()) >= count) break;
    if (chance(random) < 0.2) continue;  // gave up for now: the same level next time
    PlayEvent& won = add(PlayEvent::Kind::Won);
    won.fewest = fewestOf(level);
    won.presses = won.fewest + static_cast<int>(chance(random) * 6);
    won.seconds = 5 + chance(random) * 90;
    if (chance(random) < 0.1) at += static_cast<std::int64_t>((0.5 + chance(random) * 1.5) * kDay);
    level = std::min<int>(level + 1, static_cast<int>(levelCodes().size()) - 1);
  }
  out.resize(static_cast<std::size_t>(count));
  return out;
}

// Tells a filling thread each post it queued is kept, and lets it queue the next.
struct Posting {
  std::counting_semaphore<kInFlight> room{kInFlight};
  std::atomic<long> failed{0};
  std::mutex mutex;
  std::string line;
  std::function<void(server::ScoreStore::Added)> told() {
    return [this](server::ScoreStore::Added added) {
      if (added.outcome != server::ScoreStore::Added::Outcome::Stored) {
        ++failed;
        std::lock_guard lock(mutex);
        if (line.empty()) line = added.line.empty() ? "a post was stored already" : added.line;
      }
      room.release();
    };
  }
  // Every post queued told.
  void drain() {
    for (std::ptrdiff_t i = 0; i < kInFlight; ++i) room.acquire();
    room.release(kInFlight);
  }
};

// One child's batches and scores, queued as the service queues them, in the order they came.
void fill(server::ScoreStore& store, const School& school, const Child& child, Posting& posting) {
  std::mt19937_64 random(child.seed);
  std::uniform_real_distribution<double> chance(0, 1);
  std::vector<PlayEvent> play = playOf(child.events, random);
  const std::string& classCode = school.classCodes[child.classIndex];
  // When they played: a child still playing has their last event in the last ten minutes.
  const std::int64_t length = play.empty() ? 0 : play.back().atMs;
  std::int64_t start = kNow - kSpan + static_cast<std::int64_t>(chance(random) * double(kSpan - 5 * kDay));
  if (child.live) start = kNow - length - static_cast<std::int64_t>(chance(random) * 10 * kMinute);
  start = std::min(start, kNow - length);
  std::uniform_int_distribution<std::size_t> batchSize(1, server::kMostEventsInABatch);
  int key = 0;
  for (std::size_t at = 0; at < play.size();) {
    server::EventsPost post;
    post.classCode = classCode;
    post.batch.name = child.name;
    post.batch.udid = child.udid;
    post.idempotencyKey = child.udid + "-e" + std::to_string(key++);
    const std::size_t end = std::min(play.size(), at + batchSize(random));
    for (; at < end; ++at) {
      PlayEvent e = play[at];
      e.atMs += start;
      post.batch.events.push_back(std::move(e));
    }
    const std::int64_t came = std::min(kNow, post.batch.events.back().atMs + 2 * kSecond);
    posting.room.acquire();
    store.addEventsWithoutWaiting(post, came, posting.told());
  }
  for (std::int64_t s = 0; s < child.scores; ++s) {
    // Most wins are of the first levels.
    const double u = chance(random);
    const int level = 1 + static_cast<int>(u * u * double(levelCodes().size()));
    server::ScorePost post{classCode,
                           {child.name, child.udid, fewestOf(level - 1) + static_cast<int>(chance(random) * 8), level,
                            static_cast<int>(chance(random) * 4), static_cast<int>(chance(random) * 3),
                            std::round((4 + chance(random) * 120) * 1000) / 1000},
                           child.udid + "-s" + std::to_string(s)};
    const std::int64_t came = kNow - kSpan + static_cast<std::int64_t>(double(kSpan) * double(s + 1) / double(child.scores + 1));
    posting.room.acquire();
    store.addWithoutWaiting(post, came, posting.told());
  }
}

// The school's classes and every child's play, by a crowd of threads each queueing its
// children's posts: how long it took.
double fillStore(server::ScoreStore& store, const School& school) {
  for (std::size_t c = 0; c < school.classCodes.size(); ++c)
    store.addClass({school.classCodes[c], c == kClasses ? "Big class" : "Class " + std::to_string(c + 1), false,
                    kNow - kSpan - kDay});
  const auto began = Clock::now();
  std::vector<std::unique_ptr<Posting>> postings;
  std::vector<std::thread> threads;
  for (int t = 0; t < kFillThreads; ++t) {
    postings.push_back(std::make_unique<Posting>());
    threads.emplace_back([&, t] {
      for (std::size_t i = t; i < school.children.size(); i += kFillThreads)
        fill(store, school, school.children[i], *postings[t]);
      postings[t]->drain();
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& posting : postings)
    if (posting->failed > 0) throw std::runtime_error("filling: " + std::to_string(posting->failed) + " posts not stored: " + posting->line);
  return secondsSince(began);
}

// A page asked of the service as the teacher at this machine asks for it.
server::http::Request request(const std::string& target) {
  server::http::Request r;
  r.method = "GET";
  r.target = target;
  const std::size_t question = target.find('?');
  r.path = server::http::percentDecoded(target.substr(0, question)).value_or("");
  if (question != std::string::npos) r.query = target.substr(question + 1);
  r.headers = {{"Host", "127.0.0.1:8080"}};
  r.peer = "127.0.0.1";
  r.peerIsLoopback = true;
  return r;
}

// Kilobytes of a line of /proc/self/status ("VmHWM:").
long statusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// The peak of resident memory set back to what is resident now (Linux's clear_refs "5").
bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

struct Timing {
  double medianMs = 0;
  double p99Ms = 0;
  double peakGrowthMb = -1;  // the most resident memory grew while one answer was made
  std::uint64_t bytes = 0;
};

Timing timeAnswers(server::ScoreService& service, const std::string& target, int runs, bool withMemory) {
  std::vector<double> ms;
  Timing timing;
  const server::http::Request req = request(target);
  for (int run = -2; run < runs; ++run) {  // two to warm up
    long before = -1;
    if (withMemory && resetPeak()) before = statusKb("VmRSS:");
    const auto began = Clock::now();
    server::http::Response answer = service.answer(req);
    const double took = secondsSince(began) * 1000;
    if (answer.status != 200) {
      throw std::runtime_error(target + ": " + std::to_string(answer.status) + " " + answer.body.substr(0, 200));
    }
    if (before >= 0) {
      const long peak = statusKb("VmHWM:");
      timing.peakGrowthMb = std::max(timing.peakGrowthMb, double(peak - before) / 1024);
    }
    // A large answer comes as a file: its length is what counts, it is not read.
    timing.bytes = answer.file ? answer.file->length : answer.body.size();
    if (answer.file) ::close(answer.file->fd);
    if (run >= 0) ms.push_back(took);
  }
  std::sort(ms.begin(), ms.end());
  timing.medianMs = ms[ms.size() / 2];
  timing.p99Ms = ms[std::min(ms.size() - 1, static_cast<std::size_t>(std::ceil(0.99 * double(ms.size()))) - 1)];
  return timing;
}

// `threads` clients each posting as soon as the last was kept, for `seconds`: kept a second.
double postRate(int threads, double seconds, const std::function<bool(int thread, long n)>& post) {
  std::atomic<long> stored{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::string failed;
  std::vector<std::thread> workers;
  const auto began = Clock::now();
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      try {
        for (long n = 0; !stop; ++n)
          if (post(t, n)) ++stored;
      } catch (const std::exception& error) {
        std::lock_guard lock(mutex);
        failed = error.what();
        stop = true;
      }
    });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& worker : workers) worker.join();
  if (!failed.empty()) throw std::runtime_error("posting: " + failed);
  return double(stored) / secondsSince(began);
}

struct Figures {
  double fillSeconds = 0;
  std::map<std::string, Timing> pages;
  std::vector<double> scorePosts, eventBatches;  // a round each
};

// A size's school and store, filled and kept open for the posting rounds.
struct Filled {
  School school;
  std::unique_ptr<server::ScoreStore> store;
  Figures figures;
};

// Fills a store of `rows` scores and events and times the big class's pages on it.
std::unique_ptr<Filled> fillAndRead(std::int64_t rows, const std::filesystem::path& folder, int runs) {
  auto filled = std::make_unique<Filled>();
  filled->school = schoolOf(rows);
  const School& school = filled->school;
  Figures& figures = filled->figures;
  filled->store = server::openSqliteStore((folder / ("school-" + std::to_string(rows) + ".sqlite")).string());
  server::ScoreStore& store = *filled->store;
  figures.fillSeconds = fillStore(store, school);
  std::fprintf(stderr, "class_pages_bench: %lld rows of each kind, %zu children, filled in %.1f s\n",
               static_cast<long long>(rows), school.children.size(), figures.fillSeconds);

  server::ScoreService service(store, server::ScoreServiceOptions{
                                          .allowedOrigins = {}, .nowMs = [] { return kNow; }, .log = [](const std::string&) {}});
  const std::string base = "/c/" + school.bigClass();
  const Child& busiest = school.children[school.busiest];
  // The big class's most played level, by attempts.
  const auto levels = store.classLevels(school.bigClass());
  if (levels.empty()) throw std::runtime_error("the big class has played no level");
  const server::ClassLevel most = *std::max_element(levels.begin(), levels.end(), [](const auto& a, const auto& b) {
    return a.attempts < b.attempts;
  });
  const std::string who = server::urlEncode(busiest.name);
  const std::pair<const char*, std::string> pages[] = {
      {"/class", base + "/class"},
      {"level page", base + "/levels/" + most.level.code},
      {"player page", base + "/player?name=" + who},
      {"/level/N", base + "/level/" + std::to_string(most.level.number)},
      {"attempts", base + "/attempts?name=" + who + "&level=" + most.level.code},
  };
  for (const auto& [what, target] : pages) figures.pages[what] = timeAnswers(service, target, runs, false);
  figures.pages["JSON"] = timeAnswers(service, base + "/api/v2/scores", runs, true);
  figures.pages["CSV"] = timeAnswers(service, base + "/scores.csv", runs, true);
  return filled;
}

// A round of new posts beside the filled rows, scores and then batches of ten events, each
// client a child of its own in a class of the school (the big class one in ten), every post
// under a key of its own.
void postRound(Filled& filled, int round, int threads, double seconds) {
  const School& school = filled.school;
  server::ScoreStore& store = *filled.store;
  auto classOf = [&](int t) { return school.classCodes[t % 10 == 0 ? kClasses : t % kClasses]; };
  auto udidOf = [&](int t) { return "bench-poster-" + std::to_string(t); };
  const std::string keyed = "-r" + std::to_string(round) + "-";
  const std::int64_t from = kNow + std::int64_t{round} * kDay;
  filled.figures.scorePosts.push_back(postRate(threads, seconds, [&](int t, long n) {
    server::ScorePost post;
    post.classCode = classOf(t);
    post.score.name = "Poster " + std::to_string(t);
    post.score.udid = udidOf(t);
    post.score.steps = 5 + int(n % 20);
    post.score.level = 1 + int(n % 50);
    post.score.redos = int(n % 3);
    post.score.duration = 10.5 + double(n % 100);
    post.idempotencyKey = post.score.udid + keyed + std::to_string(n);
    return store.add(post, from + n);
  }));
  filled.figures.eventBatches.push_back(postRate(threads, seconds, [&](int t, long n) {
    server::EventsPost post;
    post.classCode = classOf(t);
    post.batch.name = "Poster " + std::to_string(t);
    post.batch.udid = udidOf(t);
    post.idempotencyKey = post.batch.udid + "-e" + keyed + std::to_string(n);
    // Ten events: a level opened, failed at its tiles, a hint, a retry, and won.
    const int level = int(n % std::int64_t(levelCodes().size()));
    const std::int64_t at = from + n * 20 * kSecond;
    post.batch.events.push_back(eventOn(level, PlayEvent::Kind::Opened, at));
    for (int i = 0; i < 6; ++i) {
      PlayEvent& e = post.batch.events.emplace_back(eventOn(level, PlayEvent::Kind::Ended, at + (i + 1) * kSecond));
      e.reason = PlayEvent::Reason::Tile;
      e.tile = kTiles[i % std::size(kTiles)];
      e.cell = (level + i * 9) % 64;
    }
    post.batch.events.emplace_back(eventOn(level, PlayEvent::Kind::Hint, at + 8 * kSecond)).followed = true;
    post.batch.events.push_back(eventOn(level, PlayEvent::Kind::Retry, at + 9 * kSecond));
    PlayEvent& won = post.batch.events.emplace_back(eventOn(level, PlayEvent::Kind::Won, at + 10 * kSecond));
    won.fewest = fewestOf(level);
    won.presses = won.fewest + 1;
    won.seconds = 12.5;
    return store.addEvents(post, at + 11 * kSecond);
  }));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

std::string sizeName(std::int64_t rows) {
  int power = 0;
  for (std::int64_t n = rows; n >= 10 && n % 10 == 0; n /= 10) ++power;
  if (std::int64_t(std::pow(10, power)) == rows) return "10^" + std::to_string(power);
  return std::to_string(rows);
}

std::vector<std::int64_t> sizesOf(const std::string& text) {
  std::vector<std::int64_t> sizes;
  std::stringstream list(text);
  for (std::string part; std::getline(list, part, ',');) {
    const long long n = std::atoll(part.c_str());
    if (n < 10) throw std::runtime_error("--sizes: a size is at least 10 rows, not \"" + part + "\"");
    sizes.push_back(n);
  }
  if (sizes.empty()) throw std::runtime_error("--sizes: none given");
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

// One line of the table: each size's figure, the largest's over the smallest's, and whether
// the goal is met ("-" for a line without one).
struct Line {
  std::string what;
  std::vector<double> values;  // a negative value: not measured
  std::string goal;
  std::function<bool(const std::vector<double>&)> met;
};

void printTable(const std::vector<std::int64_t>& sizes, const std::vector<Line>& lines) {
  std::printf("\n%-28s", "measure");
  for (std::int64_t size : sizes) std::printf("%12s", sizeName(size).c_str());
  const std::string ratio = sizeName(sizes.back()) + "/" + sizeName(sizes.front());
  std::printf("%12s  %-28s %s\n", ratio.c_str(), "goal", "");
  int over = 0;
  for (const Line& line : lines) {
    std::printf("%-28s", line.what.c_str());
    for (double v : line.values) {
      if (v < 0)
        std::printf("%12s", "n/a");
      else if (v >= 1000)
        std::printf("%12.0f", v);
      else
        std::printf("%12.2f", v);
    }
    if (line.values.front() > 0 && line.values.back() >= 0)
      std::printf("%12.2f", line.values.back() / line.values.front());
    else
      std::printf("%12s", "-");
    const char* verdict = "-";
    if (line.met) {
      const bool ok = line.met(line.values);
      verdict = ok ? "ok" : "OVER";
      over += ok ? 0 : 1;
    }
    std::printf("  %-28s %s\n", line.goal.c_str(), verdict);
  }
  std::printf("%d line%s over %s goal\n", over, over == 1 ? "" : "s", over == 1 ? "its" : "their");
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<std::int64_t> sizes{1'000, 100'000, 1'000'000};
  int runs = 50, threads = 60, rounds = 3;
  bool keep = false;  // the filled files left for a look (sqlite3, EXPLAIN QUERY PLAN)
  double seconds = 3;
  fs::path folder;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::runtime_error(arg + ": needs a value");
        return argv[++i];
      };
      if (arg == "--sizes")
        sizes = sizesOf(value());
      else if (arg == "--runs")
        runs = std::max(1, std::atoi(value().c_str()));
      else if (arg == "--seconds")
        seconds = std::max(0.5, std::atof(value().c_str()));
      else if (arg == "--rounds")
        rounds = std::max(1, std::atoi(value().c_str()));
      else if (arg == "--threads")
        threads = std::max(1, std::atoi(value().c_str()));
      else if (arg == "--keep")
        keep = true;
      else if (arg.starts_with("-"))
        throw std::runtime_error(
            "usage: class_pages_bench [--sizes N,N,...] [--runs N] [--seconds N] [--rounds N] [--threads N] [--keep] [FOLDER]");
      else
        folder = arg;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "class_pages_bench: %s\n", error.what());
    return 2;
  }
  folder = (folder.empty() ? fs::temp_directory_path() : folder) / ("xmarks-pages-bench-" + std::to_string(::getpid()));

  std::vector<Figures> all;
  try {
    std::vector<std::unique_ptr<Filled>> filled;
    for (std::int64_t rows : sizes) filled.push_back(fillAndRead(rows, folder, runs));
    // The filled files on the disk before any post is timed: their write-back would slow the
    // first rounds' commits.
    ::sync();
    // The posts in rounds that go round the sizes, so that the disk's good and bad moments
    // fall on every size alike: each size's figure is its rounds' median.
    for (int round = 0; round < rounds; ++round)
      for (auto& size : filled) postRound(*size, round, threads, seconds);
    for (auto& size : filled) {
      size->store.reset();
      all.push_back(std::move(size->figures));
    }
    if (!keep) fs::remove_all(folder);
  } catch (const std::exception& error) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    std::fprintf(stderr, "class_pages_bench: %s\n", error.what());
    return 1;
  }
  if (keep) std::fprintf(stderr, "class_pages_bench: the files are in %s\n", folder.c_str());

  auto each = [&](auto figure) {
    std::vector<double> out;
    for (const Figures& f : all) out.push_back(figure(f));
    return out;
  };
  const auto atMost = [](double most) {
    return [most](const std::vector<double>& v) { return v.back() >= 0 && v.back() <= most; };
  };
  const auto everyAtMost = [](double most) {
    return [most](const std::vector<double>& v) {
      return std::all_of(v.begin(), v.end(), [&](double x) { return x >= 0 && x <= most; });
    };
  };
  const auto keptUp = [](const std::vector<double>& v) { return v.front() > 0 && v.back() >= 0.8 * v.front(); };
  const std::string largest = sizeName(sizes.back());

  std::vector<Line> lines;
  lines.push_back({"fill, seconds", each([](const Figures& f) { return f.fillSeconds; }), "", nullptr});
  for (const char* page : {"/class", "level page", "player page", "/level/N", "attempts"}) {
    const bool goal = std::string(page) != "/level/N" && std::string(page) != "attempts";
    for (const bool p99 : {false, true}) {
      lines.push_back({std::string(page) + (p99 ? " p99 ms" : " median ms"),
                       each([&](const Figures& f) { return p99 ? f.pages.at(page).p99Ms : f.pages.at(page).medianMs; }),
                       goal ? "<= 20 ms at " + largest : "",
                       goal ? std::function<bool(const std::vector<double>&)>(atMost(20)) : nullptr});
    }
  }
  for (const char* data : {"JSON", "CSV"}) {
    lines.push_back({std::string(data) + " median ms", each([&](const Figures& f) { return f.pages.at(data).medianMs; }),
                     "", nullptr});
    lines.push_back({std::string(data) + " MB", each([&](const Figures& f) { return double(f.pages.at(data).bytes) / 1e6; }),
                     "", nullptr});
    lines.push_back({std::string(data) + " memory growth MB",
                     each([&](const Figures& f) { return f.pages.at(data).peakGrowthMb; }), "<= 32 MB at every size",
                     everyAtMost(32)});
  }
  lines.push_back({"score posts/s", each([](const Figures& f) { return median(f.scorePosts); }),
                   ">= 0.8 x " + sizeName(sizes.front()) + "'s", keptUp});
  lines.push_back({"event batches/s", each([](const Figures& f) { return median(f.eventBatches); }),
                   ">= 0.8 x " + sizeName(sizes.front()) + "'s", keptUp});

  std::printf("the big class: a tenth of the children, scores and events; %d runs a page; posts: %d threads, "
              "the median of %d rounds of %.0f s\n",
              runs, threads, rounds, seconds);
  printTable(sizes, lines);
  return 0;
}
