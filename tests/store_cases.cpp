// The children's play in the store and the pages made of it, the scores read a page at a time
// and the watch on changes: the same on every database (store_cases.hpp).
#include "store_cases.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace store_cases {

namespace {

using server::ClassLevel;
using server::ClassPlayer;
using server::EndingCell;
using server::LevelProgress;
using server::PlayEvent;
using server::ScoreFilter;
using server::ScoreStore;
using K = PlayEvent::Kind;

constexpr std::int64_t kNow = 1'700'000'000'000;  // a moment in November 2023
// Times are in milliseconds, so 30 * kSecond is half a minute after kNow when handed to the event
// makers below.
constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
const std::string kClass = "K7MP4QX", kOther = "A2B3C4D";

// The code is what tells levels apart; number and pack decide where a level stands in a class's
// list.
struct Level {
  std::string code;
  int number;
  std::string pack;
};
const Level kTwelve{"AAgBBAQ-twelve", 12, ""};
// This level and the next share the number 2 and differ in code and pack, so anything that goes by
// number alone would mix them up.
const Level kBuiltInTwo{"AAgBBAQ-two", 2, ""};
const Level kPackTwo{"BCdE-week3-two", 2, "Week 3"};

// An event `ms` after kNow.
PlayEvent at(const Level& level, std::int64_t ms, K kind) {
  // Sets what the event kinds have in common. The makers below add the fields of their own kind
  // and leave the others at their defaults.
  PlayEvent e;
  e.kind = kind;
  e.atMs = kNow + ms;
  e.level = level.code;
  e.number = level.number;
  e.pack = level.pack;
  return e;
}
PlayEvent opened(const Level& level, std::int64_t ms) { return at(level, ms, K::Opened); }
PlayEvent retry(const Level& level, std::int64_t ms) { return at(level, ms, K::Retry); }
PlayEvent back(const Level& level, std::int64_t ms) { return at(level, ms, K::Back); }
// An attempt that ended on a tile, with the tile's name and its cell. Both go into the count of
// endings, so the same tile on two cells is counted apart.
PlayEvent ended(const Level& level, std::int64_t ms, const std::string& tile, int cell) {
  PlayEvent e = at(level, ms, K::Ended);
  e.reason = PlayEvent::Reason::Tile;
  e.tile = tile;
  e.cell = cell;
  return e;
}
// An ending without tile or cell. In the counts it appears under cell -1 with the tile name
// \"chest\", which puts it ahead of endings on the board.
PlayEvent chest(const Level& level, std::int64_t ms) {
  PlayEvent e = at(level, ms, K::Ended);
  e.reason = PlayEvent::Reason::Chest;
  return e;
}
// `followed` has three states: true, false, and nullopt for a hint of which neither is said.
PlayEvent hint(const Level& level, std::int64_t ms, std::optional<bool> followed) {
  PlayEvent e = at(level, ms, K::Hint);
  e.followed = followed;
  return e;
}
// The fewest presses are fixed at 5, so a win with 7 presses is one that could have been shorter.
PlayEvent won(const Level& level, std::int64_t ms, int presses, double seconds) {
  PlayEvent e = at(level, ms, K::Won);
  e.presses = presses;
  e.seconds = seconds;
  e.fewest = 5;
  return e;
}

// What one device sends in one go for one child. Without a key the store has nothing to know a
// repeat by, so the same batch sent twice counts twice.
struct Batch {
  Batch(std::string code, std::string name, std::string udid, std::vector<PlayEvent> events,
        std::optional<std::string> key = std::nullopt)
      : code(std::move(code)), name(std::move(name)), udid(std::move(udid)), events(std::move(events)), key(std::move(key)) {}
  std::string code;
  std::string name;
  std::string udid;
  std::vector<PlayEvent> events;
  std::optional<std::string> key;
};

server::EventsPost postOf(const Batch& b) { return {b.code, {b.name, b.udid, b.events}, b.key}; }

// Kept when it came: `received` after kNow.
bool play(ScoreStore& store, const Batch& b, std::int64_t received = 10 * kMinute) {
  // True when the batch was stored now, false when its key was already there; a refused class
  // throws. The time of receipt is kept apart from the events' own times, which lets a test send
  // old play late.
  return store.addEvents(postOf(b), kNow + received);
}

// What the pages must show of batches kept in this order: each event folded in turn at its
// own time, as a store folds them.
struct Folded {
  std::map<std::pair<std::string, std::string>, ClassPlayer> players;                        // class, name
  std::map<std::tuple<std::string, std::string, std::string>, LevelProgress> progress;       // class, name, level
  std::map<std::pair<std::string, std::string>, ClassLevel> levels;                          // class, level
  std::map<std::tuple<std::string, std::string, int, std::string>, int> endings;             // class, level, cell, tile

  explicit Folded(const std::vector<Batch>& batches) {
    // The order of the batches matters, since each event is folded onto what the ones before it
    // left. A test must list them in the order in which it gave them to the store.
    for (const Batch& b : batches)
      for (const PlayEvent& e : b.events) {
        ClassPlayer& player = players[{b.code, b.name}];
        player.name = b.name;
        auto [it, fresh] = progress.try_emplace({b.code, b.name, e.level});
        // A new row gets its name and level code before the copy below is made, so the copy
        // carries them too.
        if (fresh) it->second.name = b.name, it->second.level.code = e.level;
        // This must be a copy and must come before foldEvent, which changes the row in place. The
        // class's level is then folded from the row as it was and as it is; a reference would show
        // the same row twice.
        const LevelProgress before = it->second;
        server::foldEvent(player, it->second, e, e.atMs);
        server::foldClassLevel(levels[{b.code, e.level}], before, it->second);
        // Events that are no ending give nothing here. Others add to the count for their cell and
        // tile across children: one Zombie on cell 42 from Ann and one from Bo make 2.
        if (const auto ending = server::endingOf(e))
          endings[{b.code, e.level, ending->cell, ending->tile}] += ending->count;
      }
  }

  // The map's key puts the players in order of their names' bytes, the order in which the store
  // must return them.
  std::vector<ClassPlayer> playersOf(const std::string& code) const {
    std::vector<ClassPlayer> out;
    for (const auto& [key, player] : players)
      if (key.first == code) out.push_back(player);
    return out;
  }
  // By number, then pack, then when first seen.
  std::vector<ClassLevel> levelsOf(const std::string& code) const {
    std::vector<ClassLevel> out;
    for (const auto& [key, level] : levels)
      if (key.first == code) out.push_back(level);
    // Levels that tie on number and pack are told apart by when they were first seen. std::sort
    // does not keep equal elements in place, so test levels must differ in at least one of the
    // three.
    std::sort(out.begin(), out.end(), [](const ClassLevel& a, const ClassLevel& b) {
      return std::tie(a.level.number, a.level.pack, a.firstSeenMs) < std::tie(b.level.number, b.level.pack, b.firstSeenMs);
    });
    return out;
  }
  // Rows come by name, then in the order of the class's levels. The set sorts the names and drops
  // repeats, so the order in which a caller asks makes no difference.
  std::vector<LevelProgress> progressOf(const std::string& code, std::set<std::string> names) const {
    std::vector<LevelProgress> out;
    for (const std::string& name : names)
      for (const ClassLevel& level : levelsOf(code)) {
        // A child has no row for a level not played, and such a level is left out, not filled with
        // zeros.
        const auto it = progress.find({code, name, level.level.code});
        if (it != progress.end()) out.push_back(it->second);
      }
    return out;
  }
  // The key holds class, name, level, so walking the map for one class and level gives the rows by
  // name.
  std::vector<LevelProgress> onLevel(const std::string& code, const std::string& level) const {
    std::vector<LevelProgress> out;
    for (const auto& [key, p] : progress)
      if (std::get<0>(key) == code && std::get<2>(key) == level) out.push_back(p);
    return out;
  }
  // Follows the map's order: by cell, then by tile on the same cell. Cell -1, the chest, therefore
  // comes first.
  std::vector<EndingCell> endingsOf(const std::string& code, const std::string& level) const {
    std::vector<EndingCell> out;
    for (const auto& [key, count] : endings)
      if (std::get<0>(key) == code && std::get<1>(key) == level) out.push_back({std::get<2>(key), std::get<3>(key), count});
    return out;
  }
  std::set<std::string> namesOf(const std::string& code) const {
    std::set<std::string> out;
    for (const auto& [key, player] : players)
      if (key.first == code) out.insert(key.second);
    return out;
  }
};

// Every page of a class as `want` says it must be.
void expectPages(ScoreStore& store, const Folded& want, const std::string& code) {
  // Called for a class without play too: the expected lists are then empty and the count 0, which
  // shows that nothing spilled over from the other class.
  SCOPED_TRACE("class " + code);
  EXPECT_EQ(store.players(code, "", 1000), want.playersOf(code));
  EXPECT_EQ(store.countPlayers(code), static_cast<std::int64_t>(want.playersOf(code).size()));
  EXPECT_EQ(store.classLevels(code), want.levelsOf(code));
  const std::set<std::string> names = want.namesOf(code);
  // The names are passed in reverse, so the rows match only if the store puts them in order itself
  // and does not follow the request.
  EXPECT_EQ(store.progress(code, std::vector<std::string>(names.rbegin(), names.rend())), want.progressOf(code, names));
  // The level pages are compared for these three levels. Play on a level made inside a test is
  // checked here only through the class-wide pages.
  for (const Level& level : {kTwelve, kBuiltInTwo, kPackTwo}) {
    SCOPED_TRACE("level " + level.code);
    EXPECT_EQ(store.levelProgress(code, level.code), want.onLevel(code, level.code));
    EXPECT_EQ(store.endings(code, level.code), want.endingsOf(code, level.code));
  }
}

std::vector<std::string> namesOf(const std::vector<ClassPlayer>& players) {
  std::vector<std::string> out;
  for (const auto& p : players) out.push_back(p.name);
  return out;
}
std::vector<std::string> namesOf(const std::vector<LevelProgress>& rows) {
  std::vector<std::string> out;
  for (const auto& p : rows) out.push_back(p.name);
  return out;
}
std::vector<std::int64_t> idsOf(const std::vector<server::StoredScore>& rows) {
  std::vector<std::int64_t> out;
  for (const auto& row : rows) out.push_back(row.id);
  return out;
}

// A field that is not given stays unset and does not narrow the choice: filter({}, \"Ann\") picks
// Ann in every class.
server::ScoreFilter filter(std::optional<std::string> code, std::optional<std::string> name = {},
                           std::optional<std::string> udid = {}) {
  ScoreFilter f;
  f.classCode = std::move(code);
  f.name = std::move(name);
  f.udid = std::move(udid);
  return f;
}

// A score with a key of its own, so that no two are ever a repeat of each other.
bool win(ScoreStore& store, const std::string& code, const std::string& name, int level, int steps, double seconds,
         std::int64_t received) {
  // Shared by the tests of the process and atomic, so a number is not handed out twice even to two
  // threads. The device name is built from the child's name, which is how filters such as
  // \"device-Bo-01\" find these scores.
  static std::atomic<int> keys = 0;
  return store.add({code, server::Score{name, "device-" + name + "-01", steps, level, 0, 0, seconds},
                    "key-" + std::to_string(++keys)},
                   kNow + received);
}

TEST_P(PlayStore, ABatchIsKeptAndThePagesShowWhatItsEventsFoldInto) {
  const std::vector<Batch> batches = {
      {kClass, "Ann", "ann-phone-01",
       {opened(kTwelve, 0), ended(kTwelve, 30 * kSecond, "Zombie", 42), chest(kTwelve, 60 * kSecond),
        retry(kTwelve, 62 * kSecond), hint(kTwelve, 70 * kSecond, true), hint(kTwelve, 71 * kSecond, std::nullopt),
        won(kTwelve, 90 * kSecond, 7, 12.5)}},
      {kClass, "Ann", "ann-phone-01",
       {opened(kBuiltInTwo, 100 * kSecond), back(kBuiltInTwo, 110 * kSecond), hint(kBuiltInTwo, 130 * kSecond, false)}},
      {kClass, "Bo", "bo-tablet-01",
       {opened(kTwelve, 5 * kSecond), ended(kTwelve, 20 * kSecond, "Zombie", 42), ended(kTwelve, 40 * kSecond, "Bomb", 3)}},
  };
  // Each kept well after its events happened: the summaries go by the events' own times.
  for (const Batch& b : batches) ASSERT_TRUE(play(*store, b, 20 * kMinute));
  // Folds the batches in the order in which they were stored above.
  const Folded want(batches);
  // A result written out by hand. It pins the expected side itself, which otherwise comes from the
  // server's own fold functions.
  ASSERT_EQ(want.endingsOf(kClass, kTwelve.code),
            (std::vector<EndingCell>{{-1, "chest", 1}, {3, "Bomb", 1}, {42, "Zombie", 2}}));
  expectPages(*store, want, kClass);
  // Nothing was stored for this class, so its pages must be empty.
  expectPages(*store, want, kOther);
  // After a reopen the pages can come only from what was saved, not from what the first store held
  // in memory.
  reopen();
  expectPages(*store, want, kClass);
}

TEST_P(PlayStore, PlayersComeByNameAPageAtATime) {
  // By their bytes: capitals before small letters, an accented letter after both.
  for (const char* name : {"bea", "\u00c9mile", "Cy", "Ann", "Bo"})
    ASSERT_TRUE(play(*store, {kClass, name, "device-0001", {opened(kTwelve, 0)}}));
  ASSERT_TRUE(play(*store, {kOther, "Al", "device-0002", {opened(kTwelve, 0)}}));
  // `after` is the last name of the page before and is itself left out: after \"Bo\" come Cy and
  // bea. It need not be a child's name, as \"B\" shows, which starts at Bo.
  const struct {
    std::string after;
    std::vector<std::string> page;
  } pages[] = {{"", {"Ann", "Bo"}}, {"Bo", {"Cy", "bea"}}, {"bea", {"\u00c9mile"}}, {"\u00c9mile", {}}, {"B", {"Bo", "Cy"}}};
  for (const auto& p : pages) EXPECT_EQ(namesOf(store->players(kClass, p.after, 2)), p.page) << "after " << p.after;
  EXPECT_EQ(store->players(kClass, "", 1).size(), 1u);
  // A child who gave no name is still a child of the class, first of all.
  ASSERT_TRUE(play(*store, {kClass, "", "device-0003", {opened(kTwelve, 0)}}));
  // An empty `after` means the beginning, so it must not shut out the child whose name is empty,
  // as a plain \"greater than\" would.
  EXPECT_EQ(namesOf(store->players(kClass, "", 2)), (std::vector<std::string>{"", "Ann"}));
  // The five named children and the one without a name.
  EXPECT_EQ(store->countPlayers(kClass), 6);
  EXPECT_EQ(store->countPlayers(kOther), 1);
  EXPECT_EQ(store->countPlayers("NOSUCH1"), 0);
}

TEST_P(PlayStore, ClassLevelsComeByNumberThenPackThenWhenFirstSeen) {
  // Together with the built-in level and the one of Week 3 this makes three levels numbered 2,
  // which only their packs can put in order; the empty pack comes first.
  const Level weekOneTwo{"BCdE-week1-two", 2, "Week 1"};
  const Level fiveSeenLater{"Gen-five-later", 5, ""}, fiveSeenFirst{"Gen-five-first", 5, ""};
  ASSERT_TRUE(play(*store, {kClass, "Ann", "device-0001",
                            {opened(kTwelve, 0), opened(kPackTwo, 10 * kSecond), opened(fiveSeenLater, 30 * kSecond),
                             opened(kBuiltInTwo, 40 * kSecond), opened(weekOneTwo, 50 * kSecond)}}));
  // Kept last, but played before the other five.
  ASSERT_TRUE(play(*store, {kClass, "Bo", "device-0002", {opened(fiveSeenFirst, 20 * kSecond)}}));
  std::vector<std::string> codes;
  for (const ClassLevel& level : store->classLevels(kClass)) codes.push_back(level.level.code);
  // The two levels numbered 5 have the same empty pack, so the time decides: 20 seconds comes
  // before 30, although the batch with the earlier one was stored last.
  EXPECT_EQ(codes, (std::vector<std::string>{kBuiltInTwo.code, weekOneTwo.code, kPackTwo.code, fiveSeenFirst.code,
                                             fiveSeenLater.code, kTwelve.code}));
  EXPECT_TRUE(store->classLevels(kOther).empty());
}

TEST_P(PlayStore, APacksLevelTwoAndTheBuiltInLevelTwoAreEachTheirOwn) {
  const std::vector<Batch> batches = {
      {kClass, "Ann", "device-0001",
       {opened(kBuiltInTwo, 0), won(kBuiltInTwo, 20 * kSecond, 4, 3.5), opened(kPackTwo, 30 * kSecond),
        ended(kPackTwo, 40 * kSecond, "Wall", 9), ended(kPackTwo, 50 * kSecond, "Wall", 9),
        ended(kPackTwo, 60 * kSecond, "Wall", 9)}}};
  ASSERT_TRUE(play(*store, batches[0]));
  const Folded want(batches);
  expectPages(*store, want, kClass);
  // Two rows for one child, both with number 2. The win belongs to the built-in level and must not
  // show on the pack's.
  const auto rows = store->progress(kClass, {"Ann"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].level, (server::LevelName{kBuiltInTwo.code, 2, ""}));
  EXPECT_EQ(rows[1].level, (server::LevelName{kPackTwo.code, 2, "Week 3"}));
  EXPECT_EQ(rows[0].wins, 1);
  EXPECT_EQ(rows[1].wins, 0);
  // The rule holds a time since when the child must have played, a number of failures and a length
  // of play. Ann's three endings on the pack's level reach the 3; her whole play lasts one minute,
  // so the length of play is not what lists her.
  const auto help = store->needsHelp(kClass, {kNow, 3, 3 * kMinute});
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].level.code, kPackTwo.code);
}

TEST_P(PlayStore, NeedsHelpAreThoseStuckOnALevelTheyPlayedSinceLastSeenFirst) {
  const struct {
    const char* name;
    std::vector<PlayEvent> events;
  } children[] = {
      {"three failures", {opened(kTwelve, 0), chest(kTwelve, 10 * kSecond), chest(kTwelve, 20 * kSecond),
                          ended(kTwelve, 30 * kSecond, "Zombie", 1)}},
      {"two failures", {opened(kTwelve, 0), chest(kTwelve, 10 * kSecond), chest(kTwelve, 20 * kSecond)}},
      {"three failures then a win", {chest(kTwelve, 10 * kSecond), chest(kTwelve, 20 * kSecond),
                                     chest(kTwelve, 30 * kSecond), won(kTwelve, 40 * kSecond, 6, 5)}},
      {"a failure after a win", {chest(kTwelve, 10 * kSecond), chest(kTwelve, 20 * kSecond),
                                 won(kTwelve, 30 * kSecond, 6, 5), chest(kTwelve, 41 * kSecond)}},
      {"three minutes", {opened(kTwelve, 0), back(kTwelve, kMinute), back(kTwelve, 2 * kMinute),
                         back(kTwelve, 3 * kMinute)}},
      {"a little under three minutes", {opened(kTwelve, 0), back(kTwelve, kMinute), back(kTwelve, 3 * kMinute - 1)}},
      // An hour's break counts five minutes.
      {"a long break", {opened(kTwelve, 0), back(kTwelve, 60 * kMinute)}},
      {"three failures before", {opened(kTwelve, -20 * kMinute), chest(kTwelve, -19 * kMinute),
                                 chest(kTwelve, -18 * kMinute), chest(kTwelve, -17 * kMinute)}},
      // On another level since: stuck on none of the two.
      {"three failures before, another level since",
       {chest(kTwelve, -22 * kMinute), chest(kTwelve, -21 * kMinute), chest(kTwelve, -20 * kMinute),
        opened(kBuiltInTwo, 50 * kSecond)}},
  };
  // The batches are received two hours after kNow, later than all the play in them. A store that
  // went by receipt would take the children who played before kNow for recent ones.
  for (const auto& child : children) ASSERT_TRUE(play(*store, {kClass, child.name, "device-0001", child.events}, 2 * 60 * kMinute));
  const struct {
    server::HelpRule rule;
    std::vector<std::string> names;
  } cases[] = {
      {{kNow, 3, 3 * kMinute}, {"a long break", "three minutes", "three failures"}},
      {{kNow, 2, 10 * kMinute}, {"three failures", "two failures"}},
      {{kNow + 31 * kSecond, 3, 3 * kMinute}, {"a long break", "three minutes"}},
      {{kNow - 30 * kMinute, 3, 60 * kMinute},
       {"three failures", "three failures before", "three failures before, another level since"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("failures " + std::to_string(c.rule.failures) + ", played " + std::to_string(c.rule.playedMs));
    const auto rows = store->needsHelp(kClass, c.rule);
    EXPECT_EQ(namesOf(rows), c.names);
    for (const auto& row : rows) EXPECT_EQ(row.level.code, kTwelve.code);
  }
  EXPECT_TRUE(store->needsHelp(kOther, {kNow, 3, 3 * kMinute}).empty());
}

TEST_P(PlayStore, AChildsEventsOnALevelComeNewestFirstAtMostTheLimit) {
  const std::vector<Batch> batches = {
      {kClass, "Ann", "ann-phone-01", {opened(kTwelve, 0), chest(kTwelve, 10 * kSecond), hint(kTwelve, 20 * kSecond, true),
                                       back(kTwelve, 20 * kSecond)}},
      {kClass, "Ann", "ann-tablet-1", {ended(kTwelve, 30 * kSecond, "Bomb", 63), won(kTwelve, 40 * kSecond, 9, 30.25)}},
      // A phone that was offline: kept last, played before the tablet's.
      {kClass, "Ann", "ann-phone-01", {retry(kTwelve, 25 * kSecond)}},
      {kClass, "Bo", "bo-phone-001", {opened(kTwelve, 50 * kSecond)}},
      {kClass, "Ann", "ann-phone-01", {opened(kBuiltInTwo, 60 * kSecond)}},
      {kOther, "Ann", "ann-phone-01", {opened(kTwelve, 70 * kSecond)}},
  };
  for (std::size_t i = 0; i < batches.size(); ++i)
    ASSERT_TRUE(play(*store, batches[i], kMinute * std::int64_t(i + 1)));
  struct Want {
    std::size_t batch, event;
  };
  // Of the same moment, the one kept later first.
  const std::vector<Want> newestFirst = {{1, 1}, {1, 0}, {2, 0}, {0, 3}, {0, 2}, {0, 1}, {0, 0}};
  for (const std::size_t limit : {std::size_t{100}, std::size_t{3}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const auto events = store->events(kClass, "Ann", kTwelve.code, limit);
    // Has to stop the test on a wrong size, because the loop uses the same index in newestFirst.
    ASSERT_EQ(events.size(), std::min(limit, newestFirst.size()));
    for (std::size_t i = 0; i < events.size(); ++i) {
      const Batch& b = batches[newestFirst[i].batch];
      EXPECT_EQ(events[i].event, b.events[newestFirst[i].event]) << i;
      EXPECT_EQ(events[i].udid, b.udid) << i;
      EXPECT_EQ(events[i].name, "Ann") << i;
      EXPECT_EQ(events[i].classCode, kClass) << i;
      EXPECT_EQ(events[i].receivedAtMs, kNow + kMinute * std::int64_t(newestFirst[i].batch + 1)) << i;
      if (i > 0) {
        EXPECT_NE(events[i].id, events[i - 1].id);
      }
    }
  }
  EXPECT_TRUE(store->events(kClass, "Cy", kTwelve.code, 10).empty());
  EXPECT_EQ(store->events(kOther, "Ann", kTwelve.code, 10).size(), 1u);
}

TEST_P(PlayStore, ABatchWithAKeyIsKeptOnceInItsClass) {
  // The batches below are copies of this one with a single thing changed, so each step shows what
  // that one thing does to the answer.
  const Batch first{kClass, "Ann", "device-0001", {opened(kTwelve, 0), chest(kTwelve, kSecond)}, "batch-1"};
  Batch otherEvents = first;
  otherEvents.events = {chest(kTwelve, 2 * kSecond)};
  Batch otherClass = first;
  otherClass.code = kOther;
  Batch otherKey = first;
  otherKey.key = "batch-2";
  Batch noKey = first;
  noKey.key = std::nullopt;
  const struct {
    const char* what;
    // A reference, so the batches above must outlive the table.
    const Batch& batch;
    bool stored;
  } steps[] = {
      {"the first", first, true},
      {"the same again", first, false},
      {"the same key with other events", otherEvents, false},
      {"the same key in another class", otherClass, true},
      {"another key", otherKey, true},
      {"no key", noKey, true},
      {"no key again", noKey, true},
  };
  for (const auto& step : steps) EXPECT_EQ(play(*store, step.batch), step.stored) << step.what;
  // Four batches of two events were stored in this class: the first, the one with another key and
  // the two without a key. Each holds one chest, hence the 4 failures below; the other class has
  // one batch and so 1.
  EXPECT_EQ(store->events(kClass, "Ann", kTwelve.code, 100).size(), 8u);
  EXPECT_EQ(store->progress(kClass, {"Ann"}).at(0).failures, 4);
  EXPECT_EQ(store->progress(kOther, {"Ann"}).at(0).failures, 1);
  reopen();
  EXPECT_FALSE(play(*store, first)) << "a key is kept for good";
}

TEST_P(PlayStore, AnUnknownOrClosedClassRefusesABatchAndKeepsNothingOfIt) {
  // The closed class exists and the other code does not, and both must be refused alike.
  ASSERT_TRUE(store->closeClass(kOther));
  for (const std::string& code : {std::string("NOSUCH1"), kOther}) {
    SCOPED_TRACE(code);
    const Batch b{code, "Ann", "device-0001", {opened(kTwelve, 0), chest(kTwelve, kSecond)}, "batch-1"};
    EXPECT_THROW(play(*store, b), server::ClassRefusal);
    // The answer may come from another thread, so it is handed over by a promise. The callback
    // holds `told` by reference; waiting for the future below keeps it alive until the answer is
    // there.
    std::promise<ScoreStore::Added> told;
    store->addEventsWithoutWaiting(postOf(b), kNow, [&](ScoreStore::Added added) { told.set_value(added); });
    const auto added = told.get_future().get();
    // The same refusal that throws from the waiting call comes here as an outcome, with a line of
    // text to go with it.
    EXPECT_EQ(added.outcome, ScoreStore::Added::Outcome::ClassRefused);
    EXPECT_NE(added.line, "");
    EXPECT_EQ(store->countPlayers(code), 0);
    EXPECT_TRUE(store->classLevels(code).empty());
    EXPECT_TRUE(store->events(code, "Ann", kTwelve.code, 10).empty());
  }
  EXPECT_TRUE(play(*store, {kClass, "Ann", "device-0001", {opened(kTwelve, 0)}, "batch-1"}))
      << "a refused batch's key was not kept";
}

TEST_P(PlayStore, ABatchToldWithoutWaitingIsKeptWhenItIsTold) {
  const Batch b{kClass, "Ann", "device-0001", {opened(kTwelve, 0), chest(kTwelve, kSecond)}, "batch-1"};
  // The same batch goes in twice. Its key makes the second round a repeat, and the two events must
  // not become four.
  for (const auto want : {ScoreStore::Added::Outcome::Stored, ScoreStore::Added::Outcome::AlreadyStored}) {
    std::promise<ScoreStore::Added> told;
    store->addEventsWithoutWaiting(postOf(b), kNow, [&](ScoreStore::Added added) { told.set_value(added); });
    EXPECT_EQ(told.get_future().get().outcome, want);
    // Read as soon as the answer is there, without a further wait: the callback may come only once
    // the events can be read.
    EXPECT_EQ(store->events(kClass, "Ann", kTwelve.code, 10).size(), 2u);
  }
  // The repeat was not folded in either; its chest would have made this 2.
  EXPECT_EQ(store->progress(kClass, {"Ann"}).at(0).failures, 1);
}

// Batches of one child from many devices at once: each is folded in, none over another.
TEST_P(PlayStore, BatchesOfOneChildAtOnceLoseNothing) {
  // 8 threads with 20 batches give 160 batches and 480 events, all for one child on one level, so
  // that they meet on the same rows.
  constexpr int kThreads = 8, kBatches = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kBatches; ++i) {
        // Gives each batch a second of its own, from 0 to 159. The batches arrive in no fixed
        // order, so what is checked below are sums that do not depend on it.
        const std::int64_t ms = (t * kBatches + i) * kSecond;
        play(*store, {kClass, "Ann", "device-" + std::to_string(1000 + t),
                      {ended(kTwelve, ms, "Zombie", 42), retry(kTwelve, ms + 1), hint(kTwelve, ms + 2, true)}});
      }
    });
  // The pages are read only after the threads are done, so a smaller number means a lost batch and
  // not one still on its way.
  for (auto& thread : threads) thread.join();
  constexpr int kAll = kThreads * kBatches;
  const auto rows = store->progress(kClass, {"Ann"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].failures, kAll);
  EXPECT_EQ(rows[0].retries, kAll);
  // Two attempts for each batch, 320 in all. A read and a write back that overlapped with another
  // batch's would leave this and the counts beside it too low.
  EXPECT_EQ(rows[0].attempts, 2 * kAll);
  EXPECT_EQ(rows[0].hintsFollowed, kAll);
  const auto levels = store->classLevels(kClass);
  ASSERT_EQ(levels.size(), 1u);
  // One child on eight devices is still one player.
  EXPECT_EQ(levels[0].players, 1);
  EXPECT_EQ(levels[0].attempts, 2 * kAll);
  EXPECT_EQ(levels[0].hints, kAll);
  EXPECT_EQ(store->endings(kClass, kTwelve.code), (std::vector<EndingCell>{{42, "Zombie", kAll}}));
  EXPECT_EQ(store->events(kClass, "Ann", kTwelve.code, 10 * kAll).size(), std::size_t{3 * kAll});
}

TEST_P(PlayStore, AForgottenPlayerOrDeviceTakesItsPlayAndThePagesAreMadeAgainFromWhatIsLeft) {
  const Batch annPhone{kClass, "Ann", "ann-phone-01", {opened(kTwelve, 0), ended(kTwelve, 30 * kSecond, "Zombie", 42)}};
  const Batch annTablet{kClass, "Ann", "ann-tablet-1", {ended(kTwelve, 60 * kSecond, "Bomb", 3), won(kTwelve, 90 * kSecond, 8, 20)}};
  const Batch annPhoneLater{kClass, "Ann", "ann-phone-01", {chest(kTwelve, 120 * kSecond), opened(kBuiltInTwo, 130 * kSecond)}};
  const Batch bo{kClass, "Bo", "bo-tablet-01", {opened(kTwelve, 5 * kSecond), ended(kTwelve, 20 * kSecond, "Zombie", 42)}};
  const Batch annElsewhere{kOther, "Ann", "ann-phone-01", {opened(kTwelve, 0), chest(kTwelve, 10 * kSecond)}};
  for (const Batch& b : {annPhone, annTablet, annPhoneLater, bo, annElsewhere}) ASSERT_TRUE(play(*store, b));
  ASSERT_TRUE(win(*store, kClass, "Ann", 12, 8, 20, 0));
  // The second score has the tablet's id, while the one above has a device of its own. Forgetting
  // the tablet therefore takes one score and leaves the other for the step that goes by name.
  ASSERT_TRUE(store->add({kClass, {"Ann", "ann-tablet-1", 8, 12, 0, 0, 20}, "tablet-win"}, kNow));

  // The steps build on each other: `left` holds what remains after this step and those before it.
  // The third step reports 0 because its play was in events and no score of Ann's is left.
  const struct {
    const char* what;
    ScoreFilter forget;
    std::int64_t scoresGone;
    std::vector<Batch> left;
  } steps[] = {
      // Ann's phone's play goes on counting: its gaps, its failures, her level since.
      {"her tablet", filter({}, {}, "ann-tablet-1"), 1, {annPhone, annPhoneLater, bo, annElsewhere}},
      {"her name in one class", filter(kClass, "Ann"), 1, {bo, annElsewhere}},
      {"her name in every class", filter({}, "Ann"), 0, {bo}},
      {"a name there is not", filter({}, "Cy"), 0, {bo}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(store->forget(step.forget), step.scoresGone) << "the count is of scores";
    // Folded from the beginning out of the remaining batches, so a leftover of a forgotten one
    // shows: after the tablet goes, so must Ann's win and the Bomb on cell 3.
    const Folded want(step.left);
    expectPages(*store, want, kClass);
    expectPages(*store, want, kOther);
    // The pages could be right while the events behind them are not, so the devices are looked up
    // in the events too, for Ann's play in this class.
    std::set<std::string> devices;
    for (const auto& e : store->events(kClass, "Ann", kTwelve.code, 100)) devices.insert(e.udid);
    for (const Batch& b : step.left) {
      if (b.code == kClass && b.name == "Ann") {
        EXPECT_EQ(devices.count(b.udid), 1u) << b.udid;
      }
    }
    if (step.forget.udid) {
      EXPECT_EQ(devices.count(*step.forget.udid), 0u);
    }
  }
  EXPECT_TRUE(store->events(kOther, "Ann", kTwelve.code, 100).empty());
  EXPECT_EQ(store->events(kClass, "Bo", kTwelve.code, 100).size(), 2u);
  reopen();
  // The forgetting must have been saved as well, and not only have changed the open store.
  expectPages(*store, Folded({bo}), kClass);
}

TEST_P(PlayStore, ADeletedClassTakesItsPlayAndItsKeys) {
  const Batch ann{kClass, "Ann", "device-0001", {opened(kTwelve, 0), chest(kTwelve, kSecond), chest(kTwelve, 2 * kSecond),
                                                 chest(kTwelve, 3 * kSecond)}, "batch-1"};
  // The same key in the other class. Deleting the first class must leave this batch and its pages
  // as they are.
  Batch elsewhere = ann;
  elsewhere.code = kOther;
  ASSERT_TRUE(play(*store, ann));
  ASSERT_TRUE(play(*store, elsewhere));
  ASSERT_TRUE(win(*store, kClass, "Ann", 12, 8, 20, 0));
  // The 1 is Ann's score; the four events that go with the class are not in the count.
  EXPECT_EQ(store->deleteClass(kClass), 1);
  // The class comes back under the same code. Anything still filed under that code would show up
  // in the pages below, and without the class the batch at the end would be refused.
  store->addClass({kClass, "5B again", false, kNow});
  expectPages(*store, Folded(std::vector<Batch>{}), kClass);
  EXPECT_TRUE(store->events(kClass, "Ann", kTwelve.code, 10).empty());
  // Ann's three failures would meet this rule if a row of hers were left.
  EXPECT_TRUE(store->needsHelp(kClass, {kNow - kMinute, 3, 3 * kMinute}).empty());
  expectPages(*store, Folded({elsewhere}), kOther);
  EXPECT_TRUE(play(*store, ann)) << "the class's keys went with it";
}

TEST_P(PlayStore, ScoresReadAPageAtATimeAreEveryRowTheFilterPicksOnceInTheOrderOfTheirIdsEitherWay) {
  // Their times run against their ids.
  for (int i = 0; i < 30; ++i)
    ASSERT_TRUE(win(*store, i % 3 ? kClass : kOther, i % 2 ? "Ann" : "Bo", 1 + i % 4, 7, 3, 1000 - i));
  // The level is a choice of its own beside class, name and device; with 1 + i % 4 it picks rows
  // of both classes.
  ScoreFilter ofLevel;
  ofLevel.level = 2;
  ScoreFilter limited = filter(kClass);
  limited.limit = 2;
  const struct {
    const char* what;
    ScoreFilter filter;
  } cases[] = {
      {"every row", {}}, {"a class", filter(kClass)}, {"a name in a class", filter(kClass, "Ann")},
      {"a level", ofLevel}, {"a class, its limit aside", limited}, {"a device", filter({}, {}, "device-Bo-01")},
      {"no row", filter("NOSUCH1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScoreFilter all = c.filter;
    // Reading by pages takes no notice of a filter's limit, so the list to compare with is read
    // without one.
    all.limit.reset();
    std::vector<std::int64_t> want = idsOf(store->scores(all));
    // scores() has an order of its own, and pages go by id, so the ids are sorted here.
    std::sort(want.begin(), want.end());
    for (const bool newestFirst : {false, true}) {
      // Turns the same list round in place. This works because the rising order is tried first.
      if (newestFirst) std::reverse(want.begin(), want.end());
      for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
        std::vector<std::int64_t> read;
        // An `after` of 0 starts at the first page in both directions, also when the ids run
        // downward.
        for (std::int64_t after = 0;;) {
          const auto page = store->scoresPage(c.filter, {after, size, newestFirst});
          ASSERT_LE(page.size(), size);
          // An empty page is the end. A full last page does not show that nothing follows, so
          // pages of one row need one read more than there are rows.
          if (page.empty()) break;
          for (const auto& row : page) read.push_back(row.id);
          // The last id read is where the next page goes on. A store that gave that row again
          // would put it into `read` twice.
          after = page.back().id;
        }
        EXPECT_EQ(read, want) << "pages of " << size << (newestFirst ? ", newest first" : "");
      }
    }
  }
}

TEST_P(PlayStore, ALevelsBestIsEachPlayersFewestStepsThenShortestTimeThenEarliest) {
  std::map<std::string, std::int64_t> id;
  auto keep = [&](const std::string& as, const std::string& code, const std::string& name, int level, int steps,
                  double seconds, std::int64_t received) {
    ASSERT_TRUE(win(*store, code, name, level, steps, seconds, received));
    const auto ids = idsOf(store->scores(filter(code, name)));
    // The score just stored has the highest id of this child in this class, which lets the cases
    // name scores by words.
    id[as] = *std::max_element(ids.begin(), ids.end());
  };
  // Ann's four scores go through the rules in turn: 9 steps lose to 7, then 20 seconds to 15, then
  // receipt at 5 to receipt at 4. Only the winner may appear.
  keep("ann slow", kClass, "Ann", 3, 9, 10, 1);
  keep("ann long", kClass, "Ann", 3, 7, 20, 2);
  keep("ann later", kClass, "Ann", 3, 7, 15, 5);
  // Kept after the one above, and came before it.
  keep("ann best", kClass, "Ann", 3, 7, 15, 4);
  keep("bo best", kClass, "Bo", 3, 7, 15, 3);
  keep("cy best", kClass, "Cy", 3, 8, 1, 1);
  // One step would beat all the others, but this score and the next belong to another level and
  // another class.
  keep("dee elsewhere", kClass, "Dee", 4, 1, 1, 1);
  keep("ann in another class", kOther, "Ann", 3, 1, 1, 1);
  const struct {
    std::size_t limit;
    // The same three rules order the players: Bo ties with Ann on 7 steps and 15 seconds and came
    // earlier, and Cy's 8 steps come last in spite of the shorter time.
    std::vector<std::string> best;
  } cases[] = {{10, {"bo best", "ann best", "cy best"}}, {2, {"bo best", "ann best"}}};
  for (const auto& c : cases) {
    std::vector<std::int64_t> want;
    for (const auto& as : c.best) want.push_back(id[as]);
    EXPECT_EQ(idsOf(store->bestOfLevel(kClass, 3, c.limit)), want) << "limit " << c.limit;
  }
  EXPECT_TRUE(store->bestOfLevel(kClass, 5, 10).empty());
}

TEST_P(PlayStore, AFiltersLimitGivesItsNewestRows) {
  // The times of receipt repeat after five scores, so several rows share a moment. A limited read
  // must break such ties in the same way as a full one.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(win(*store, i % 4 ? kClass : kOther, i % 2 ? "Ann" : "Bo", 1, 7, 3, i % 5));
  const ScoreFilter cases[] = {{}, filter(kClass), filter(kClass, "Ann"), filter({}, "Bo")};
  for (const ScoreFilter& c : cases) {
    const auto all = store->scores(c);
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
      ScoreFilter limited = c;
      limited.limit = limit;
      const auto rows = store->scores(limited);
      // Without a limit the rows come newest first, so a limit of n must give the first n of them.
      // A limit of 0 gives no rows, and 100, more than there are, gives them all.
      EXPECT_EQ(idsOf(rows), idsOf(std::vector(all.begin(), all.begin() + std::min(limit, all.size()))))
          << "limit " << limit;
    }
  }
}

// What a watcher has been told, for a test to wait on.
class Told {
 public:
  void operator()(const std::string& code) {
    {
      // The store may call from a thread of its own while the test reads the counts. The lock is
      // let go before the notice, so that a woken waiter need not wait for it.
      std::lock_guard lock(mutex_);
      ++codes_[code];
    }
    changed_.notify_all();
  }
  // Waits until `code` has been told `times` times or more.
  bool waitFor(const std::string& code, int times = 1) {
    std::unique_lock lock(mutex_);
    // The count is looked at before the wait as well, so a notice that came earlier is not missed.
    // After ten seconds without enough notices the answer is false and the test fails instead of
    // hanging.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return codes_[code] >= times; });
  }
  int times(const std::string& code) {
    std::lock_guard lock(mutex_);
    return codes_[code];
  }

 private:
  // Guards codes_. Looking up a class there also adds it with a count of 0, so reading needs the
  // lock as much as counting does.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int> codes_;
};

TEST_P(PlayStore, TheWatcherIsToldTheClassOfEachChange) {
  const std::string third = "B3C4D5F";
  store->addClass({third, "third", false, kNow});
  // The callback shares ownership, so the counts stay valid for a late call even after the test's
  // own variables are gone.
  auto told = std::make_shared<Told>();
  store->watch([told](const std::string& code) { (*told)(code); });
  ASSERT_TRUE(win(*store, kClass, "Ann", 1, 7, 3, 0));
  EXPECT_TRUE(told->waitFor(kClass)) << "a score";
  ASSERT_TRUE(play(*store, {kOther, "Ann", "device-0001", {opened(kTwelve, 0)}}));
  EXPECT_TRUE(told->waitFor(kOther)) << "a batch of events";
  // One score went, Ann's in the first class. The second class lost events alone, which the return
  // value does not count, but its watcher must hear of it.
  EXPECT_EQ(store->forget(filter({}, "Ann")), 1);
  EXPECT_TRUE(told->waitFor(kClass, 2)) << "a forget of a score";
  EXPECT_TRUE(told->waitFor(kOther, 2)) << "a forget of events";
  // No scores were stored in this class, hence 0; the deletion is told all the same.
  EXPECT_EQ(store->deleteClass(kOther), 0);
  EXPECT_TRUE(told->waitFor(kOther, 3)) << "a class deleted";

  auto second = std::make_shared<Told>();
  store->watch([second](const std::string& code) { (*second)(code); });
  ASSERT_TRUE(play(*store, {third, "Bo", "device-0002", {opened(kTwelve, 0)}}));
  EXPECT_TRUE(second->waitFor(third)) << "the second watcher";
  // Read after the second watcher has heard of the change, so this is not merely a notice that has
  // yet to arrive.
  EXPECT_EQ(told->times(third), 0) << "the first watcher was replaced";
  // An empty function takes the watcher away. The win after it shows that the store works with
  // none set.
  store->watch({});
  ASSERT_TRUE(win(*store, third, "Bo", 1, 7, 3, 0));
}

}  // namespace

// Two classes, the second for what must not show in the first.
void PlayStore::SetUp() {
  place = GetParam().make();
  // The backend may skip the test, fail, or give no place. Those end up here, since a skip or a
  // failure inside make() does not by itself leave this function.
  if (IsSkipped() || HasFatalFailure() || !place) return;
  store = place->open();
  store->addClass({kClass, "5B", false, kNow});
  store->addClass({kOther, "4A", false, kNow});
}

void PlayStore::TearDown() {
  // The store goes first, because it was opened from the place and may still need it while
  // closing.
  store.reset();
  place.reset();
}

void PlayStore::reopen() {
  // Closed before the new one is opened. The assignment alone would open the second store while
  // the first still lives, and would not show what a restart finds.
  store.reset();
  store = place->open();
}

// GoogleTest makes this a part of the test's name, so a backend's name must be unique and hold
// only letters, digits and underscores.
std::string backendName(const ::testing::TestParamInfo<Backend>& info) { return info.param.name; }

}  // namespace store_cases
