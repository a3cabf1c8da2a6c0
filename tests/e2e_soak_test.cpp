#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "app/solver_commands.hpp"
#include "content/game_scene.hpp"
#include "content/home_scene.hpp"
#include "content/scenes.hpp"
#include "game/board/game_controller2.hpp"
#include "game/player/player_controller.hpp"
#include "platform/headless/headless.hpp"
#include "solution_cache.hpp"

namespace {

constexpr std::uint64_t kFramesEach = 50000;  // four of these make the 200 000 frames of the soak
// How often the player plays the solution of a level just laid out, and steps back a level in
// a frame: about as many steps up as down, so that the play wanders over the levels.
constexpr double kSolutionChance = 0.2;
constexpr double kPreviousChance = 0.003;

// A player who presses at random, retries, steps back a level now and then, and on a level
// freshly laid out sometimes plays its solution, which carries the play up through the
// generated levels to the finish and back round through the home screen. Whatever happens,
// the log shows no error, every failed attempt is followed by the level laid out again, and
// every solution played from a fresh lay-out wins.
class Soak : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  platform::headless::Runner runner;
  app::GameView view{runner};

  bool inGame() { return view.inGame(); }
  int level() { return view.level(); }
  std::uint64_t layout() { return view.layout(); }
  bool settled() { return view.laidOut(); }
  std::uint64_t frames() { return runner.engine().frameCount(); }

  // The solution of the level on the board, worked out once a record.
  std::optional<std::string> solutionOfCurrentLevel() {
    return solutions_.of(view.controller()->levels().at(std::size_t(view.level() - 1)));
  }

 private:
  SolutionCache solutions_;
};

// Each run begins by stepping down from level 50 to its own first level, the seed of its
// draws.
TEST_P(Soak, RandomPlayAcrossTheLevelsLeavesNoErrorAndEveryFailureIsRetried) {
  const std::uint32_t seed = GetParam();
  runner.engine().random().seed(seed);
  content::registerScenes(runner.engine());
  runner.engine().loadSceneNow("Game_Scene");
  ASSERT_TRUE(app::settleLevel(runner));
  while (level() > int(seed)) {
    runner.click(content::names::kPrevious);
    runner.frame();
    ASSERT_TRUE(app::settleLevel(runner));
  }
  std::mt19937 dice(seed);  // the player's choices, apart from the game's own draws
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(dice) < p; };
  const char* directions[] = {content::names::kUp, content::names::kDown, content::names::kLeft,
                              content::names::kRight};

  int failures = 0, wins = 0, solutionsPlayed = 0, finishes = 0, previousSteps = 0, retries = 0;
  std::set<int> levelsSeen;
  std::uint64_t seenLayout = 0;
  bool wasPlaying = false;
  const std::uint64_t end = frames() + kFramesEach;

  while (frames() < end) {
    if (!inGame()) {
      // The finish leads home, and home's play button back to the game on level 50.
      const std::string scene = runner.scene().name();
      if (scene == "Finish_Scene") {
        ++finishes;
        runner.click("HomeButton");
      } else if (scene == "Home_Scene") {
        runner.click(content::home_names::kPlay);
      } else {
        FAIL() << "the play left for " << scene;
      }
      runner.runUntil([&] { return inGame() || runner.scene().name() != scene; }, 5);
      wasPlaying = false;
      continue;
    }

    const std::uint64_t now = layout();
    if (now != 0 && now != seenLayout) {
      seenLayout = now;
      levelsSeen.insert(level());
      // Straight after the lay-out, as replay plays a solution: the zombies have not moved.
      if (settled() && chance(kSolutionChance)) {
        const auto solution = solutionOfCurrentLevel();
        ASSERT_TRUE(solution.has_value()) << "level " << level() << " has no solution";
        const int from = level();
        const app::PlayResult play = app::playSolution(runner, *solution);
        ASSERT_TRUE(play.won) << "level " << from << ", " << *solution << ": " << play.why;
        ++solutionsPlayed;
        ++wins;
        wasPlaying = false;
        continue;
      }
    }

    if (chance(0.06)) {
      runner.click(directions[std::uniform_int_distribution<int>(0, 3)(dice)]);
    } else if (chance(0.004)) {
      runner.click(content::names::kRetry);
      ++retries;
    } else if (chance(kPreviousChance)) {
      runner.click(content::names::kPrevious);
      ++previousSteps;
    }
    const std::uint64_t before = layout();
    const int levelBefore = level();
    runner.frame();

    Player_Controller* p = view.piece();
    const bool playing = p && p->object().activeSelf() && p->canMove();
    if (wasPlaying && !playing && inGame() && level() == levelBefore && layout() == before) {
      // The attempt ended: a win moves on, anything else lays the level out again.
      const std::string said = view.message();
      if (said.find(" Level Complete!") != std::string::npos) {
        ++wins;
        ASSERT_TRUE(runner.runUntil([&] { return !inGame() || level() != levelBefore; }, 3))
            << "level " << levelBefore << " was won but did not lead on";
      } else {
        ++failures;
        ASSERT_TRUE(runner.runUntil([&] { return inGame() && level() == levelBefore && layout() != before; }, 1.5))
            << "level " << levelBefore << " failed (" << said << ") and was not laid out again";
      }
      wasPlaying = false;
      continue;
    }
    wasPlaying = playing;
  }

  for (const std::string& line : runner.logLines()) ASSERT_NE(line.rfind("error", 0), 0u) << line;
  // The play went where it was meant to go.
  const std::string summary = std::to_string(failures) + " failures, " + std::to_string(wins) + " wins (" +
                              std::to_string(solutionsPlayed) + " by solution), " + std::to_string(finishes) +
                              " finishes, " + std::to_string(levelsSeen.size()) + " levels";
  EXPECT_GT(failures, 50) << summary;
  EXPECT_GT(wins, 10) << summary;
  EXPECT_GT(solutionsPlayed, 10) << summary;
  EXPECT_GT(previousSteps, 10) << summary;
  EXPECT_GT(retries, 10) << summary;
  EXPECT_GE(levelsSeen.size(), 15u) << summary;
}

INSTANTIATE_TEST_SUITE_P(FiftyThousandFrames, Soak, ::testing::Values(1u, 14u, 27u, 40u));

}  // namespace
