/*
 * Draws levels from seeded random generators and checks them from three sides: what holds of the
 * finished level over many seeds, the order in which random numbers are used up, and the lines
 * logged on the way. The draw helper returns a level together with its log, and the replay and log
 * tests read that log to learn how many attempts a seed took. A change to the order of the draws
 * or to the wording of a log line therefore fails tests here even when the levels stay playable.
 */
#include "game/generator/level_draw.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/generator/blocked_map.hpp"
#include "game/generator/run_analysis.hpp"
#include "game/generator/shortest_path.hpp"
#include "game/generator/step_choice.hpp"
#include "game/levels/cell_codes.hpp"
#include "game/levels/level_check.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"

namespace {

constexpr int kSeeds = 500;
// The codes a level may scatter. DrawOrder redraws until it hits one of these, so the set must
// match the generator's own choice exactly: one code too many or too few here puts the replay out
// of step from the first draw on.
const std::set<int> kScatteredCodes = {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 22, 23, 24, 25, 26, 29};

struct Drawn {
  GeneratedLevel level;
  std::vector<std::string> lines;
};

// Each call gets its own sink, generator and search, so nothing carries over between seeds. The
// holder owns the search that drawLevel is handed and has to outlive that call; the lines are read
// only after the level is finished.
Drawn draw(std::uint32_t seed) {
  auto sink = std::make_shared<platform::MemorySink>();
  platform::Log log(sink);
  platform::Random random(seed);
  ShortestPath holder;
  Drawn d{drawLevel(random, log, holder.astar), {}};
  d.lines = sink->lines();
  return d;
}

bool startsWith(const std::string& line, std::string_view prefix) { return line.starts_with(prefix); }

// A cell as the logs write it: "[row,column]" in the grid dump, "[row, column]" on the route.
std::string cellText(int cell, std::string_view between) {
  // Cells are numbered row by row, eight to a row: cell 19 is row 19 / 8 = 2, column 19 % 8 = 3,
  // so "[2,3]" with "," between.
  std::string text = "[";
  text += std::to_string(cell / 8);
  text += between;
  text += std::to_string(cell % 8);
  text += ']';
  return text;
}

TEST(LevelDrawTest, Distance) {
  struct Case {
    int sx, sy, ex, ey, expected;
  };
  // The fraction is dropped, not rounded. The first case shows why it matters: the root of 9 + 25
  // is 5.83, which rounding would lift to 6, the least distance a finished level may have.
  const Case cases[] = {
      {0, 0, 3, 5, 5},  // 5.83 truncates to 5: too short
      {0, 0, 0, 6, 6},  //
      {0, 0, 4, 5, 6},  // 6.40
      {4, 5, 0, 0, 6},  // either way round
      {2, 2, 2, 2, 0},  // end on the start
      {0, 0, 6, 6, 8},  // 8.49
      {0, 0, 7, 7, 9},  // 9.90
      {6, 0, 0, 1, 6},  // 6.08
      {1, 1, 5, 5, 5},  // 5.66
  };
  for (const Case& c : cases) {
    EXPECT_EQ(distance(c.sx, c.sy, c.ex, c.ey), c.expected)
        << "(" << c.sx << ", " << c.sy << ") to (" << c.ex << ", " << c.ey << ")";
  }
}

// The one filled cell lies off the diagonal, so a mix-up of row and column shows: (2, 5) is taken
// while (5, 2) is free.
TEST(LevelDrawTest, IsEmpty) {
  BlockedMap map{};
  map[2][5] = 7;
  EXPECT_FALSE(isEmpty(map, 2, 5));
  EXPECT_TRUE(isEmpty(map, 5, 2));
  EXPECT_TRUE(isEmpty(map, 7, 7));
}

// Over many seeds: what every generated level holds.
TEST(LevelDrawTest, InvariantsOverManySeeds) {
  std::set<int> codesSeen;
  for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
    platform::Log quiet;
    platform::Random random(seed);
    ShortestPath holder;
    const GeneratedLevel level = drawLevel(random, quiet, holder.astar);
    const std::string where = "seed " + std::to_string(seed) + ", board " + encodeMapRows(level.map);

    int obstacles = 0;
    std::set<int> codes;
    for (int cell = 0; cell < 64; ++cell) {
      const int code = level.map[cell];
      if (code == 0) continue;
      ++obstacles;
      codes.insert(code);
      EXPECT_NE(cell / 8, 7) << where << ": obstacle in row 7";
      EXPECT_NE(cell % 8, 7) << where << ": obstacle in column 7";
    }
    // Exactly 20 filled cells also means that no obstacle was laid on top of another, which would
    // leave fewer.
    EXPECT_EQ(obstacles, 20) << where;
    // An assertion rather than an expectation, because the lines below dereference the first
    // element of the set.
    ASSERT_EQ(codes.size(), 1u) << where << ": one code for the whole level";
    EXPECT_TRUE(kScatteredCodes.contains(*codes.begin())) << where << ": code " << *codes.begin();
    codesSeen.insert(*codes.begin());

    const int sx = level.startPoint / 8, sy = level.startPoint % 8;
    const int ex = level.endPoint / 8, ey = level.endPoint % 8;
    for (int point : {level.startPoint, level.endPoint}) {
      EXPECT_GE(point, 0) << where;
      EXPECT_LT(point, 64) << where;
      EXPECT_EQ(level.map[point], 0) << where << ": cell " << point << " is not free";
      EXPECT_LT(point / 8, 7) << where;
      EXPECT_LT(point % 8, 7) << where;
    }
    EXPECT_NE(level.startPoint, level.endPoint) << where;
    EXPECT_GE(distance(sx, sy, ex, ey), 6) << where;
    // The game plays it as its rules say (drawLevel would have thrown otherwise).
    const auto fault =
        game::levelFault(game::generatedLevel(level.map, level.startPoint, level.endPoint, level.steps));
    EXPECT_FALSE(fault.has_value()) << where << ": " << fault->text();

    for (int step : level.steps) {
      EXPECT_GE(step, 1) << where;
      EXPECT_LE(step, 3) << where;
    }

    // The steps are those of the route that the search finds on this very board.
    const BlockedMap map = blockedMapFromCells(level.map);
    // The route is searched afresh from the finished board alone, so steps left over from a
    // discarded attempt would show as a difference. It must be known to exist before it is
    // dereferenced below.
    auto route = ShortestPath::AStar::findPath(1, 8, 8, sx, sy, ex, ey, blockedPairs(map), quiet);
    ASSERT_TRUE(route.has_value()) << where;
    EXPECT_EQ(level.steps, chooseSteps(analyseRoute(*route, map, quiet), map, {sx, sy}, {ex, ey}, quiet)) << where;
  }
  EXPECT_GT(codesSeen.size(), 10u) << "separate levels draw their own codes";
}

// The logs are compared too, so nothing that differs from run to run, such as a time, may get into
// the lines of a draw.
TEST(LevelDrawTest, SameSeedSameLevel) {
  for (std::uint32_t seed : {1u, 7u, 123u, 99999u}) {
    const Drawn a = draw(seed);
    const Drawn b = draw(seed);
    EXPECT_EQ(a.level.map, b.level.map) << "seed " << seed;
    EXPECT_EQ(a.level.startPoint, b.level.startPoint) << "seed " << seed;
    EXPECT_EQ(a.level.endPoint, b.level.endPoint) << "seed " << seed;
    EXPECT_EQ(a.level.steps, b.level.steps) << "seed " << seed;
    EXPECT_EQ(a.lines, b.lines) << "seed " << seed;
  }
}

// The second draw goes on from where the first left the generator; seeding it again inside
// drawLevel would give the same board twice.
TEST(LevelDrawTest, LevelsFollowOneAnotherFromOneGenerator) {
  platform::Log quiet;
  platform::Random random(42);
  ShortestPath holder;
  const GeneratedLevel first = drawLevel(random, quiet, holder.astar);
  const GeneratedLevel second = drawLevel(random, quiet, holder.astar);
  EXPECT_NE(encodeMapRows(first.map), encodeMapRows(second.map));
}

// The draws come in a fixed order: the code, then per attempt each obstacle's row and
// column, the start's row and column and the end's. Replaying them with a second generator
// of the same seed gives every attempt's start and end as logged, and the last attempt's
// board.
TEST(LevelDrawTest, DrawOrder) {
  int repeatedAttempts = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const Drawn d = draw(seed);
    // The replay does not judge attempts itself. It takes their number from the log, where each
    // attempt leaves one start line and one end line.
    std::vector<std::string> starts, ends;
    for (const auto& line : d.lines) {
      if (startsWith(line, "Start x = ")) starts.push_back(line);
      if (startsWith(line, "End x = ")) ends.push_back(line);
    }
    ASSERT_EQ(starts.size(), ends.size()) << "seed " << seed;
    ASSERT_FALSE(starts.empty()) << "seed " << seed;
    repeatedAttempts += int(starts.size()) - 1;

    platform::Random replay(seed);
    int code;
    // The code is drawn once, ahead of all attempts, and each rejected number still uses up a
    // draw. The upper bound of range is left out, here as for the rows and columns below: range(0,
    // 7) gives 0 to 6, which is why row 7 and column 7 stay free.
    do {
      code = replay.range(1, 30);
    } while (!kScatteredCodes.contains(code));
    BlockedMap map{};
    // On a taken cell both row and column are drawn again; redrawing only one of them would shift
    // every later number.
    auto freeCell = [&] {
      int row, column;
      do {
        row = replay.range(0, 7);
        column = replay.range(0, 7);
      } while (map[row][column] != 0);
      return std::array<int, 2>{row, column};
    };
    for (std::size_t attempt = 0; attempt < starts.size(); ++attempt) {
      // A new attempt clears the board but keeps the code.
      map = {};
      for (int k = 0; k < 20; ++k) {
        auto [row, column] = freeCell();
        map[row][column] = code;
      }
      auto start = freeCell();
      // The start is not marked on the map, so the end may fall on the same cell. The distance is
      // then 0 and the attempt is given up as too short.
      auto end = freeCell();
      // In the log x is the row and y the column.
      EXPECT_EQ(starts[attempt], "Start x = " + std::to_string(start[0]) + ", Start y = " + std::to_string(start[1]))
          << "seed " << seed << ", attempt " << attempt;
      EXPECT_EQ(ends[attempt], "End x = " + std::to_string(end[0]) + ", End y = " + std::to_string(end[1]))
          << "seed " << seed << ", attempt " << attempt;
      if (attempt + 1 == starts.size()) {
        EXPECT_EQ(encodeMapRows(d.level.map), encodeMapRows(cellsOf(map))) << "seed " << seed;
        EXPECT_EQ(d.level.startPoint, start[0] * 8 + start[1]) << "seed " << seed;
        EXPECT_EQ(d.level.endPoint, end[0] * 8 + end[1]) << "seed " << seed;
      }
    }
  }
  // Without a repeated attempt the replay would never show that a fresh layout carries on from the
  // same generator.
  EXPECT_GT(repeatedAttempts, 0) << "some seeds should need more than one attempt";
}

// The log of a draw reads as its attempts: start, end, the distance verdict, and for a long
// enough one the search's grid dump and its verdict; the last attempt goes on to the run
// analysis and the step choice.
TEST(LevelDrawTest, LogTellsEachAttempt) {
  int tooShort = 0, noRoute = 0, notWinnable = 0;
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    const Drawn d = draw(seed);
    const auto& lines = d.lines;
    const std::string where = "seed " + std::to_string(seed);
    // k is the next unread line, and each pass of the loop reads one attempt. A failed attempt
    // leaves k on the start line of the next one.
    std::size_t k = 0;
    bool done = false;
    while (!done) {
      ASSERT_LT(k + 2, lines.size()) << where;
      ASSERT_TRUE(startsWith(lines[k], "Start x = ")) << where << ", line " << k << ": " << lines[k];
      ASSERT_TRUE(startsWith(lines[k + 1], "End x = ")) << where << ", line " << k + 1 << ": " << lines[k + 1];
      const std::string& verdict = lines[k + 2];
      k += 3;
      if (startsWith(verdict, "[ < ]distance:  ")) {
        // The two verdicts are spaced differently, but both prefixes are 16 characters long, so
        // the number begins at index 16 in either.
        EXPECT_LE(std::stoi(verdict.substr(16)), 5) << where;
        ++tooShort;
        continue;
      }
      ASSERT_TRUE(startsWith(verdict, "[ > ] distance: ")) << where << ": " << verdict;
      EXPECT_GE(std::stoi(verdict.substr(16)), 6) << where;
      for (int cell = 0; cell < 64; ++cell, ++k) {
        ASSERT_LT(k, lines.size()) << where;
        ASSERT_TRUE(startsWith(lines[k], cellText(cell, ",")))
            << where << ", line " << k << ": " << lines[k];
      }
      if (lines[k] == "No possible path") {
        ASSERT_EQ(lines[k + 1], "shortestPath : null") << where;
        k += 2;
        ++noRoute;
        continue;
      }
      while (k < lines.size() && startsWith(lines[k], " -> [")) ++k;
      ASSERT_LT(k, lines.size()) << where;
      EXPECT_EQ(lines[k], "shortestPath : not null") << where;
      // The run analysis and the step choice follow; an attempt that cannot be won with
      // the steps chosen says so after them and gives way to a fresh layout.
      std::size_t choice = k;
      while (choice < lines.size() && !startsWith(lines[choice], "minCol:")) ++choice;
      if (choice + 1 < lines.size() && startsWith(lines[choice + 1], "Not winnable with steps ")) {
        k = choice + 2;
        ++notWinnable;
        continue;
      }
      // k stays on the "shortestPath : not null" line, which the route check after the loop relies
      // on.
      done = true;
    }
    // The step choice closes the log with eight lines. Subtracting 8 cannot wrap round, since the
    // grid dump alone has put 64 lines in the log.
    EXPECT_TRUE(startsWith(lines[lines.size() - 8], "Starting Point Surrounding: ")) << where;
    EXPECT_TRUE(startsWith(lines.back(), "minCol:")) << where;
    const int start = d.level.startPoint, end = d.level.endPoint;
    // The line before the verdict is the last of the route, and it names the start: the route is
    // logged with the start last. The end is looked for anywhere in the log.
    EXPECT_EQ(lines[k - 1], " -> " + cellText(start, ", ")) << where;
    EXPECT_NE(std::find(lines.begin(), lines.end(), " -> " + cellText(end, ", ")), lines.end()) << where;
  }
  // Each way of failing has to turn up among the 60 seeds, or its branch in the loop above was
  // never tried.
  EXPECT_GT(tooShort, 0);
  EXPECT_GT(noRoute, 0);
  EXPECT_GT(notWinnable, 0) << "seed 24 draws an attempt that cannot be won";
}

}  // namespace
