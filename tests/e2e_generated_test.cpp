#include <gtest/gtest.h>

#include <string>

#include "app/solver_commands.hpp"
#include "content/game_scene.hpp"
#include "content/scenes.hpp"
#include "game/board/game_controller2.hpp"
#include "game/generator/level_draw.hpp"
#include "game/levels/cell_codes.hpp"
#include "platform/headless/headless.hpp"

namespace {

constexpr std::uint32_t kRecords = 2000;
constexpr std::uint32_t kShards = 8;

// One generated record a seed, as genMap makes it, solved and played through the game up to
// its win: nothing walks on a generated board, so nothing can take the win back after it.
// Split into shards that run side by side.
class GeneratedRecords : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(GeneratedRecords, AreEachWinnableAndWonByTheirSolution) {
  const std::uint32_t per = kRecords / kShards;
  const solver::Geometry geometry = app::gameGeometry();
  platform::Log quiet;
  ShortestPath holder;
  for (std::uint32_t seed = GetParam() * per + 1; seed <= (GetParam() + 1) * per; ++seed) {
    platform::Random random(seed);
    const LevelRecord record = makeGeneratedRecord(drawLevel(random, quiet, holder.astar));
    const std::string where = "seed " + std::to_string(seed) + ", board " + encodeMapRows(record.getIntList("map"));
    const auto solution = solver::solve(game::levelOf(record), geometry);
    ASSERT_TRUE(solution.has_value()) << where;
    const app::PlayResult play = app::playLevel(record, *solution, seed, app::Until::Win);
    EXPECT_TRUE(play.won) << where << ", " << *solution << ": " << play.why;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedRecords, ::testing::Range(std::uint32_t(0), kShards),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                           const std::uint32_t per = kRecords / kShards;
                           return std::to_string(info.param * per + 1) + "To" + std::to_string((info.param + 1) * per);
                         });

// A player who wins every level from 50 on: ten generated levels, each won by the solution
// of the record genMap made, and then the finish.
TEST(GeneratedRun, FromLevel50ThroughTheGeneratedLevelsToTheFinish) {
  platform::headless::Runner runner;
  runner.engine().random().seed(2024);
  content::registerScenes(runner.engine());
  runner.engine().loadSceneNow("Game_Scene");
  ASSERT_TRUE(app::settleLevel(runner));
  for (int level = 50; level <= 60; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    auto& controller = runner.scene().require(content::names::kController).require<Game_Controller2>();
    ASSERT_EQ(controller.getCurrentLevel(), level);
    ASSERT_EQ(controller.levels().size(), std::size_t(level)) << "one record generated a level";
    const LevelRecord record = controller.levels()[std::size_t(level - 1)];
    const auto solution = solver::solve(game::levelOf(record), app::gameGeometry());
    ASSERT_TRUE(solution.has_value()) << encodeMapRows(record.getIntList("map"));
    const app::PlayResult play = app::playSolution(runner, *solution);
    ASSERT_TRUE(play.won) << *solution << ": " << play.why;
  }
  EXPECT_EQ(runner.scene().name(), "Finish_Scene");
  for (const std::string& line : runner.logLines()) EXPECT_NE(line.rfind("error", 0), 0u) << line;
}

}  // namespace
