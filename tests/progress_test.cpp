// A child's play folded into what the teacher's pages show.
#include <gtest/gtest.h>

#include "server/progress.hpp"

namespace {

using server::LevelProgress;
using server::PlayEvent;
using K = PlayEvent::Kind;

PlayEvent event(K kind, const std::string& level = "L12") {
  PlayEvent e;
  e.kind = kind;
  e.level = level;
  e.number = 12;
  return e;
}
PlayEvent ended(const std::string& tile, int cell) {
  PlayEvent e = event(K::Ended);
  e.reason = tile == "chest" ? PlayEvent::Reason::Chest : PlayEvent::Reason::Tile;
  if (tile != "chest") e.tile = tile, e.cell = cell;
  return e;
}
PlayEvent hint(bool followed) {
  PlayEvent e = event(K::Hint);
  e.followed = followed;
  return e;
}
PlayEvent won(int presses, double seconds) {
  PlayEvent e = event(K::Won);
  e.presses = presses, e.seconds = seconds, e.fewest = 4;
  return e;
}

struct Played {
  server::ClassPlayer player = [] {
    server::ClassPlayer p;
    p.name = "Ann";
    return p;
  }();
  LevelProgress progress = [] {
    LevelProgress p;
    p.name = "Ann";
    p.level.code = "L12";
    return p;
  }();
  void play(const std::vector<std::pair<std::int64_t, PlayEvent>>& events) {
    for (const auto& [at, e] : events) server::foldEvent(player, progress, e, at);
  }
};

TEST(Progress, FailuresAndTheirReasonsCountUntilAWinClearsWhatIsSinceIt) {
  Played ann;
  ann.play({{1000, event(K::Opened)},
            {31'000, ended("Zombie", 42)},
            {61'000, ended("Zombie", 42)},
            {62'000, event(K::Retry)},
            {70'000, ended("chest", -1)},
            // A break of an hour counts five minutes of play, not sixty.
            {3'670'000, event(K::Back)}});
  EXPECT_EQ(ann.progress.attempts, 4);
  EXPECT_EQ(ann.progress.failures, 3);
  EXPECT_EQ(ann.progress.failuresSinceWin, 3);
  EXPECT_EQ(ann.progress.reasons, (server::Reasons{{"Zombie", 2}, {"chest", 1}}));
  EXPECT_EQ(ann.progress.playedMs, 69'000 + 5 * 60'000);
  EXPECT_EQ(ann.progress.backs, 1);

  ann.play({{3'680'000, won(6, 9.5)}});
  EXPECT_EQ(ann.progress.wins, 1);
  EXPECT_EQ(ann.progress.failuresSinceWin, 0);
  EXPECT_EQ(ann.progress.playedSinceWinMs, 0);
  EXPECT_TRUE(ann.progress.reasonsSinceWin.empty());
  EXPECT_EQ(ann.progress.reasons.size(), 2u);
  EXPECT_EQ(ann.player.levelsWon, 1);
  EXPECT_EQ(ann.progress.lastWonMs, 3'680'000);
}

TEST(Progress, AWinIsByHintsWhenHalfItsPressesFollowedThem) {
  struct Case {
    const char* what;
    int followed, ignored, presses;
    bool byHints;
  } cases[] = {
      {"every press hinted", 4, 0, 4, true},
      {"half of them", 2, 1, 4, true},
      {"one of four", 1, 0, 4, false},
      {"hints asked and not followed", 0, 5, 4, false},
  };
  for (const Case& c : cases) {
    Played ann;
    ann.play({{1, event(K::Opened)}});
    for (int i = 0; i < c.followed; ++i) ann.play({{2, hint(true)}});
    for (int i = 0; i < c.ignored; ++i) ann.play({{3, hint(false)}});
    ann.play({{4, won(c.presses, 5)}});
    EXPECT_EQ(ann.progress.bestByHints, c.byHints) << c.what;
    EXPECT_EQ(ann.progress.everyWinByHints, c.byHints) << c.what;
    EXPECT_EQ(ann.progress.hints, c.followed + c.ignored) << c.what;
  }
}

TEST(Progress, HintsOfAnEarlierAttemptDoNotMakeALaterWinTheirs) {
  Played ann;
  ann.play({{1, hint(true)}, {2, hint(true)}, {3, ended("Bomb", 3)}, {4, won(3, 8)}, {5, hint(true)}, {6, hint(true)},
            {7, won(4, 6)}});
  EXPECT_EQ(ann.progress.wins, 2);
  EXPECT_EQ(ann.progress.bestPresses, 3);
  EXPECT_FALSE(ann.progress.bestByHints);
  EXPECT_FALSE(ann.progress.everyWinByHints);
  EXPECT_EQ(ann.player.levelsWon, 1);
}

TEST(Progress, TheClassLevelCountsEachChildOnce) {
  server::ClassLevel level;
  Played ann, bo;
  auto step = [&](Played& who, std::int64_t at, const PlayEvent& e) {
    const LevelProgress before = who.progress;
    who.play({{at, e}});
    server::foldClassLevel(level, before, who.progress);
  };
  step(ann, 10, event(K::Opened));
  step(ann, 20, ended("Zombie", 5));
  step(bo, 5, event(K::Opened));
  step(bo, 30, won(5, 3));
  step(bo, 40, won(4, 3));
  EXPECT_EQ(level.players, 2);
  EXPECT_EQ(level.winners, 1);
  EXPECT_EQ(level.attempts, 3);
  EXPECT_EQ(level.failures, 1);
  EXPECT_EQ(level.firstSeenMs, 5);
}

TEST(Progress, ReasonsKeptAsTextReadBackAndAnythingElseReadsAsNone) {
  const server::Reasons reasons{{"Zombie", 4}, {"chest", 1}};
  EXPECT_EQ(server::writeReasons(reasons), "Zombie 4;chest 1");
  EXPECT_EQ(server::readReasons("Zombie 4;chest 1"), reasons);
  for (const char* bad : {"Zombie", "Zombie x", "Zombie 0", " 4", "Zombie 4;"}) EXPECT_TRUE(server::readReasons(bad).empty()) << bad;
  EXPECT_EQ(server::reasonLine("Zombie", 4), "hit the zombie \u00d74");
  EXPECT_EQ(server::reasonLine("chest", 2), "reached the chest unsolved \u00d72");
}

}  // namespace
