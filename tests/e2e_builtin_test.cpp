#include <gtest/gtest.h>

#include <string>

#include "app/solver_commands.hpp"

namespace {

// Ten levels a test, so that the fifty run side by side. Each level is reached as a player
// reaches it, from level 50 with the previous-level button, and its solution is played as
// replay plays it.
class BuiltinLevels : public ::testing::TestWithParam<int> {};

TEST_P(BuiltinLevels, EachIsWonByItsSolutionInTheGame) {
  for (int level = GetParam(); level < GetParam() + 10; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const app::LevelCheck check = app::checkBuiltinLevel(level);
    ASSERT_TRUE(check.solution.has_value()) << "no solution";
    EXPECT_TRUE(check.play.won) << *check.solution << ": " << check.play.why;
  }
}

INSTANTIATE_TEST_SUITE_P(TenAtATime, BuiltinLevels, ::testing::Values(1, 11, 21, 31, 41),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Levels" + std::to_string(info.param) + "To" + std::to_string(info.param + 9);
                         });

}  // namespace
