// The hint: never wrong. Followed press by press from the start of any level, it wins in
// the fewest presses; from any place a first press leaves a still level in, it wins, or it
// says to try again exactly when no win remains.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "app/solver_commands.hpp"
#include "content/game_scene.hpp"
#include "content/scenes.hpp"
#include "game/board/game_controller2.hpp"
#include "game/board/hint_controller.hpp"
#include "game/generator/level_draw.hpp"
#include "game/generator/shortest_path.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/levels/level.hpp"
#include "game/rules/tiles.hpp"
#include "game/solver/hint.hpp"
#include "platform/headless/headless.hpp"

namespace {

// What `xmarks hint` prints, and its status.
std::pair<std::string, int> hint(int level, const std::string& presses, std::uint32_t seed = 1) {
  std::ostringstream out, err;
  const int status = app::runHint({level, presses, seed}, out, err);
  EXPECT_EQ(err.str(), "") << "level " << level << " after " << presses;
  return {out.str(), status};
}

// Follows the hints from `presses` on, as a stuck child would, until the hint says the
// level is won or to try again; the presses made, and how the hints ended.
std::pair<std::string, std::string> follow(int level, std::string presses, std::size_t most) {
  for (std::size_t i = 0; i <= most; ++i) {
    const auto [line, status] = hint(level, presses);
    EXPECT_EQ(status, 0);
    if (line == "hint won\n" || line == "hint retry\n") return {presses, line};
    EXPECT_EQ(line.size(), 7u) << line;
    EXPECT_EQ(line.substr(0, 5), "hint ") << line;
    presses += line[5];
  }
  return {presses, "too many presses"};
}

// The command's own lines, which tools outside the game read.
TEST(HintCommand, SaysOneLineAPressRetryOrWonAndRefusesWhatItCannotPlay) {
  const struct {
    int level;
    const char* presses;
    const char* line;
  } cases[] = {{1, "", "hint R\n"}, {1, "R", "hint L\n"}, {1, "RLR", "hint won\n"}, {12, "LL", "hint U\n"}};
  for (const auto& c : cases) EXPECT_EQ(hint(c.level, c.presses), std::pair(std::string(c.line), 0)) << c.presses;

  std::ostringstream out, err;
  EXPECT_EQ(app::runHint({51, "", 1}, out, err), 2);
  EXPECT_EQ(err.str(), "xmarks hint: --level must be a built-in level from 1 to 50, not 51\n");
  std::ostringstream out2, err2;
  EXPECT_EQ(app::runHint({3, "UX", 1}, out2, err2), 2);
  EXPECT_EQ(err2.str(), "xmarks hint: --presses takes the letters U, D, L and R, not 'X'\n");
  EXPECT_EQ(out.str() + out2.str(), "");
}

TEST(Hints, FollowedFromTheStartWinEveryBuiltInLevelInTheFewestPresses) {
  for (int level = 1; level <= kBuiltinLevelCount; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::optional<std::string> best =
        solver::solve(game::levelOf(builtinLevels()[std::size_t(level - 1)]), app::gameGeometry());
    ASSERT_TRUE(best.has_value());
    const auto [presses, end] = follow(level, "", best->size());
    EXPECT_EQ(end, "hint won\n") << presses;
    EXPECT_LE(presses.size(), best->size()) << presses;
  }
}

// On a still level, after any first press that does not end the attempt: the hint says to
// try again exactly when the solver finds no win from there, and otherwise wins.
TEST(Hints, AfterAnyFirstPressOnAStillLevelTheyWinOrSayRetryExactlyWhenNoWinRemains) {
  for (int level = 1; level <= kBuiltinLevelCount; ++level) {
    const game::Level rules = game::levelOf(builtinLevels()[std::size_t(level - 1)]);
    if (game::hasWalkers(rules)) continue;
    const game::SwitchableBlocks blocks = game::switchableBlocks(rules);
    for (game::Press press : game::kPresses) {
      if (!(rules.shown & game::wayOf(press).button)) continue;
      game::Attempt after = game::attemptAtStart(rules);
      if (game::touchEnds(rules, blocks, after, rules.start)) continue;
      if (game::pressFromRest(rules, blocks, after, press) != game::Outcome::Playing) continue;
      const std::string first(1, game::letterOf(press));
      SCOPED_TRACE("level " + std::to_string(level) + " after " + first);
      const std::optional<std::string> way = solver::solveStillFrom(rules, after);
      const auto [presses, end] = follow(level, first, way ? way->size() : 0);
      EXPECT_EQ(end, way ? "hint won\n" : "hint retry\n") << presses;
      if (way) {
        EXPECT_EQ(presses.size(), 1 + way->size()) << presses;
      }
    }
  }
}

// Levels 51 to 60 are drawn by the generator: hints followed in the real game win each of
// 200 of them, one a seed, in its fewest presses.
TEST(Hints, WinTwoHundredGeneratedLevels) {
  platform::Log quiet;
  ShortestPath holder;
  const solver::Geometry geometry = app::gameGeometry();
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    platform::Random random(seed);
    const LevelRecord record = makeGeneratedRecord(drawLevel(random, quiet, holder.astar));
    const std::optional<std::string> best = solver::solve(game::levelOf(record), geometry);
    ASSERT_TRUE(best.has_value()) << "seed " << seed;

    platform::headless::Runner runner;
    runner.engine().random().seed(seed);
    content::registerScenes(runner.engine());
    auto levels = std::make_shared<std::vector<LevelRecord>>(builtinLevels());
    levels->back() = record;
    runner.engine().registerScene("Game_Scene", [levels](platform::Scene& s) { content::buildGameSceneWith(s, *levels); });
    runner.engine().loadSceneNow("Game_Scene");
    app::GameView view(runner);
    ASSERT_TRUE(view.runUntil([&] { return view.laidOut(); }, app::kLayOutSeconds));
    std::string presses;
    while (view.level() == kBuiltinLevelCount && presses.size() <= best->size()) {
      ASSERT_TRUE(view.runUntil([&] { return view.settled(); }, app::kLayOutSeconds));
      if (view.level() != kBuiltinLevelCount) break;
      const std::optional<game::Attempt> attempt = attemptNow(*view.controller(), *view.piece());
      ASSERT_TRUE(attempt.has_value()) << "seed " << seed << " after " << presses;
      const solver::Hint h = solver::hintFrom(*view.controller()->level(), geometry, *attempt);
      ASSERT_TRUE(h.winRemains) << "seed " << seed << " after " << presses;
      presses += h.press;
      ASSERT_TRUE(view.press(h.press));
    }
    EXPECT_EQ(presses.size(), best->size()) << "seed " << seed << ": " << presses << " against " << *best;
    EXPECT_TRUE(view.runUntil([&] { return view.level() == kBuiltinLevelCount + 1; }, app::kLayOutSeconds))
        << "seed " << seed << ": " << presses;
  }
}

}  // namespace
