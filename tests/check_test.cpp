#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/solver_commands.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/levels/cell_codes.hpp"

namespace {

// What one run of the check command left behind, gathered so that a test can look at status,
// report and complaints separately.
struct Output {
  int status;
  std::string out, err;
};

// getline drops the line ends, and a final newline adds no empty entry: "a\nb\n" gives two lines
// and empty text gives none. The row counts below depend on that.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The lines of `xmarks solve` and `xmarks check` are read by tools outside the game: their
// words, order and spacing are a contract and stay exactly as they are.
TEST(SolveCommand, PrintsThePressesThenTheirCount) {
  std::ostringstream out, err;
  EXPECT_EQ(app::runSolve(1, out, err), 0);
  // In level 1 a press of R moves two cells and L one, so the route from 34 to 37 runs 36, 35, 37.
  EXPECT_EQ(out.str(), "RLR\n3 presses\n");
  EXPECT_TRUE(err.str().empty());

  // A list of a designer's own: one press, and a level with none.
  std::vector<LevelRecord> levels = builtinLevels();
  const char* open = "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000";
  // From cell 8 to cell 10 is two columns along the same row, one press of R with a step of 2. It
  // also brings out the singular "1 press".
  levels[0] = makeLevelRecord(decodeMapRows(open), 8, 10, {1, 1, 1, 2}, true, true, true, true, false);
  // Every step is 2 and the start is in column 0, so the chest in column 1 cannot be reached. The
  // answer "no solution" belongs on standard output with status 1; standard error stays empty.
  levels[1] = makeLevelRecord(decodeMapRows(open), 8, 9, {2, 2, 2, 2}, true, true, true, true, false);
  std::ostringstream one, none, quiet;
  EXPECT_EQ(app::runSolve(1, levels, one, quiet), 0);
  EXPECT_EQ(one.str(), "R\n1 press\n");
  EXPECT_EQ(app::runSolve(2, levels, none, quiet), 1);
  EXPECT_EQ(none.str(), "no solution\n");
  EXPECT_TRUE(quiet.str().empty());
}

TEST(SolveCommand, ALevelThatIsNotBuiltInIsOneLineAndStatus2) {
  // The values just outside both ends of 1 to 50, and a negative one.
  for (int level : {0, 51, -3}) {
    std::ostringstream out, err;
    EXPECT_EQ(app::runSolve(level, out, err), 2) << level;
    EXPECT_TRUE(out.str().empty());
    EXPECT_EQ(lines(err.str()), std::vector<std::string>{"xmarks solve: the level must be one from 1 to 50, not " +
                                                         std::to_string(level)});
  }
}

// Rows of four words: level, presses, solution, outcome; "-" where there is no solution.
TEST(CheckCommand, PrintsOneRowALevelAndHowManyWereWon) {
  // Wraps one run; the function passed in is asked for each level's result.
  auto check = [](const std::function<app::LevelCheck(int)>& one) {
    std::ostringstream out, err;
    int status = app::runCheck(out, err, one);
    return Output{status, out.str(), err.str()};
  };
  const Output all = check([](int) { return app::LevelCheck{"RLR", {true, ""}}; });
  EXPECT_EQ(all.status, 0);
  auto rows = lines(all.out);
  // Fifty level rows and the closing total, so level n is at rows[n - 1].
  ASSERT_EQ(rows.size(), 51u);
  EXPECT_EQ(rows[0], "1 3 RLR won");
  EXPECT_EQ(rows[49], "50 3 RLR won");
  EXPECT_EQ(rows[50], "50 of 50 levels won");
  EXPECT_TRUE(all.err.empty());

  // One level without a solution and one whose solution loses: both count as not won, hence 48 of
  // 50, and each gets its reason on standard error while its row stays in the report.
  const Output some = check([](int level) {
    if (level == 7) return app::LevelCheck{std::nullopt, {}};
    if (level == 9) return app::LevelCheck{"UUDR", {false, "press 2 (U) ended in \"Blackhole!\""}};
    return app::LevelCheck{"RLR", {true, ""}};
  });
  EXPECT_EQ(some.status, 1);
  rows = lines(some.out);
  ASSERT_EQ(rows.size(), 51u);
  EXPECT_EQ(rows[6], "7 - - unsolved");
  EXPECT_EQ(rows[8], "9 4 UUDR failed");
  EXPECT_EQ(rows[9], "10 3 RLR won");
  EXPECT_EQ(rows[50], "48 of 50 levels won");
  EXPECT_EQ(lines(some.err), (std::vector<std::string>{"xmarks check: level 7: no solution",
                                                       "xmarks check: level 9: press 2 (U) ended in \"Blackhole!\""}));
}

}  // namespace
