/*
 * Checks how a route across an 8 by 8 board is cut into straight runs, one list for rows and one
 * for columns, and the log written on the way. Fixed boards and routes go through analyseRoute,
 * and the runs or log lines are compared exactly, so order counts as well as content. The test of
 * checkBlockWithinInterval takes the obstacle check by itself, with ranges placed around two
 * obstacles. The last test feeds routes found on seeded random boards to the same analysis and
 * checks rules that hold whatever the board.
 */
#include "game/generator/run_analysis.hpp"

#include <gtest/gtest.h>

#include "boards.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/generator/blocked_map.hpp"
#include "game/generator/shortest_path.hpp"
#include "game/levels/cell_codes.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"

namespace {


// Used in failure messages: each run is written as (line,nearEnd,farEnd,length,direction), so {0,
// 0, 6, 6, 1} reads "(0,0,6,6,1)", and an empty list reads "none" rather than leaving a gap in the
// message.
std::string show(const std::vector<RunEntry>& runs) {
  std::string out;
  for (const RunEntry& r : runs) {
    out += '(';
    for (int value : {r.line, r.nearEnd, r.farEnd, r.length}) out += std::to_string(value) + ',';
    out += std::to_string(r.direction);
    out += ')';
  }
  return out.empty() ? "none" : out;
}

// Lets a test write its route in the order of travel, start first, although the analysis takes the
// end cell first. The parameter is a copy, so it can be reversed in place.
Route reversed(Route travelled) {
  std::reverse(travelled.begin(), travelled.end());
  return travelled;
}

TEST(RunAnalysisTest, WorkedRoutes) {
  struct Case {
    const char* name;
    std::string_view rows;
    Route route;  // as the route search gives it: end cell first
    // In rowArray the line is a row and the ends are columns; in colArray the line is a column and
    // the ends are rows. Direction 1 is travel from the near end to the far end, right or down,
    // and 2 is the way back: {5, 1, 4, 3, 2} is column 5 travelled up from row 4 to row 1.
    std::vector<RunEntry> rowArray, colArray;
  };
  const Case cases[] = {
      {"one free row, travelled to the right",
       kOpenBoard,
       {{0, 6}, {0, 5}, {0, 4}, {0, 3}, {0, 2}, {0, 1}, {0, 0}},
       {{0, 0, 6, 6, 1}},
       {}},
      // Row 4 holds (4, 3) and (4, 5) with the obstacle (4, 4) between them: no entry. In
      // column 4, (5, 4) is cut off from (3, 4) by the same obstacle. Column 3 gives two
      // entries, the second one last because it is made when the pass reaches row 4.
      {"detour round the wall", kDetourBoard,
       {{4, 3}, {5, 3}, {5, 4}, {5, 5}, {4, 5}, {3, 5}, {3, 4}, {2, 4}, {1, 4}, {1, 3}, {0, 3}},
       {{1, 3, 4, 1, 1}, {3, 4, 5, 1, 1}, {5, 3, 5, 2, 2}},
       {{3, 0, 1, 1, 1}, {4, 1, 3, 2, 1}, {5, 3, 5, 2, 1}, {3, 4, 5, 1, 2}}},
      // The second entry of row 0 lies beyond the obstacle and carries length 1, what the
      // row held when it was made, although its ends lie 3 apart.
      {"top row cut by one obstacle",
       "00100000 "
       "00000000 "
       "00000000 "
       "00000000 "
       "00000000 "
       "00000000 "
       "00000000 "
       "00000000",
       reversed({{0, 0}, {0, 1}, {1, 1}, {1, 2}, {1, 3}, {0, 3}, {0, 4}, {0, 5}, {0, 6}}),
       {{0, 0, 1, 1, 1}, {0, 3, 6, 1, 1}, {1, 1, 3, 2, 1}},
       {{1, 0, 1, 1, 1}, {3, 0, 1, 1, 2}}},
      {"one free column, travelled up",
       kOpenBoard,
       {{1, 5}, {2, 5}, {3, 5}, {4, 5}},
       {},
       {{5, 1, 4, 3, 2}}},
      {"a single cell", kOpenBoard, {{3, 3}}, {}, {}},
  };
  for (const Case& c : cases) {
    platform::Log quiet;
    Runs runs = analyseRoute(c.route, board(c.rows), quiet);
    EXPECT_EQ(runs.rowArray, c.rowArray) << c.name << ": rowArray " << show(runs.rowArray);
    EXPECT_EQ(runs.colArray, c.colArray) << c.name << ": colArray " << show(runs.colArray);
  }
}

TEST(RunAnalysisTest, LogOfAnLShapedRoute) {
  // Start (0, 0), right to (0, 1), down to the end (1, 1).
  auto sink = std::make_shared<platform::MemorySink>();
  platform::Log log(sink);
  Runs runs = analyseRoute({{1, 1}, {0, 1}, {0, 0}}, board(kOpenBoard), log);
  EXPECT_EQ(runs.rowArray, (std::vector<RunEntry>{{0, 0, 1, 1, 1}}));
  EXPECT_EQ(runs.colArray, (std::vector<RunEntry>{{1, 0, 1, 1, 1}}));

  // The sorted cells come first, then the row pass, then the column pass. Each pass logs eight
  // minList lines, one per line of the board, with -1;-1;99 where the line has no run. The
  // direction lines give the places of the near and far ends in the route: (0, 0) is at 2 and (0,
  // 1) at 1, and since the end cell is at 0, the higher place was travelled first, which gives
  // direction 1. The passes differ in wording, "max:1" against "max1", and the comparison is
  // exact.
  const std::vector<std::string> expected = {
      "0;0",
      "0;1",
      "1;1",
      "Row, x:0;y1:0;y2:1",
      "false: Colum1: 0;Colum2:1",
      "min: 0;max:1",
      "minList:0;1;1",
      "minList:-1;-1;99",
      "minList:-1;-1;99",
      "minList:-1;-1;99",
      "minList:-1;-1;99",
      "minList:-1;-1;99",
      "minList:-1;-1;99",
      "minList:-1;-1;99",
      "rowArrayDirection:[1]2;1",
      "rowArray:[1]0;0;1;1;1",
      "Col, x:0;y1:1;y2:1",
      "false: RowNum1: 0;RowNum2:1",
      "min: 0;max1",
      "minList:-1;-1;99",
      "minList:0;1;1",
      "minList:-1;-1;99",
      "minList:-1;-1;99",
      "minList:-1;-1;99",
      "minList:-1;-1;99",
      "minList:-1;-1;99",
      "minList:-1;-1;99",
      "colArrayDirection:[1]1;0",
      "colArray:[1]1;0;1;1;1",
  };
  EXPECT_EQ(sink->lines(), expected);
}

TEST(RunAnalysisTest, LogNamesTheObstaclesBetweenRouteCells) {
  auto sink = std::make_shared<platform::MemorySink>();
  platform::Log log(sink);
  // The same route and board as the case "top row cut by one obstacle": the obstacle (0, 2) parts
  // the cells (0, 1) and (0, 3), so row 0 yields two entries.
  const Route route = reversed({{0, 0}, {0, 1}, {1, 1}, {1, 2}, {1, 3}, {0, 3}, {0, 4}, {0, 5}, {0, 6}});
  analyseRoute(route, board("00100000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"), log);
  const auto& lines = sink->lines();
  auto has = [&](std::string_view line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("Row, x:0;y1:0;y2:3"));
  EXPECT_TRUE(has("true: Colum1: 0;Colum2:3"));
  EXPECT_TRUE(has("false: Colum1: 0;Colum2:4"));
  EXPECT_TRUE(has("min: 3;max:6"));
  EXPECT_TRUE(has("minList:3;6;2")) << "cells inside the run raise the row's length afterwards";
  EXPECT_TRUE(has("rowArray:[2]0;3;6;1;1"));
  // Column 3 is travelled up from (1, 3) to (0, 3). The near end is at place 3 of the route and
  // the far end at 4, so here the far end came first and the direction is 2.
  EXPECT_TRUE(has("colArrayDirection:[2]3;4"));
  EXPECT_EQ(lines.back(), "colArray:[2]3;0;1;1;2");
  // The sorted cells come first, by row and then column.
  const std::vector<std::string> sorted(lines.begin(), lines.begin() + 9);
  EXPECT_EQ(sorted, (std::vector<std::string>{"0;0", "0;1", "0;3", "0;4", "0;5", "0;6", "1;1", "1;2", "1;3"}));
}

TEST(RunAnalysisTest, CheckBlockWithinInterval) {
  // Obstacles at (2, 4) and (5, 1).
  const BlockedMap map = board(
      "00000000 "
      "00000000 "
      "00001000 "
      "00000000 "
      "00000000 "
      "01000000 "
      "00000000 "
      "00000000");
  struct Case {
    const char* type;
    // For "row", x is the row and the columns y1 + 1 to y2 are looked at. For "col", y1 is the
    // column and the rows x + 1 to y2 are looked at. Equal bounds therefore leave nothing to look
    // at.
    int x, y1, y2;
    bool blocked;
    const char* line;
  };
  const Case cases[] = {
      {"row", 2, 1, 4, true, "Row, x:2;y1:1;y2:4"},    // the far cell counts
      {"row", 2, 4, 7, false, "Row, x:2;y1:4;y2:7"},   // the near cell does not
      {"row", 2, 0, 3, false, "Row, x:2;y1:0;y2:3"},
      {"row", 2, 3, 3, false, "Row, x:2;y1:3;y2:3"},   // empty range
      {"row", 3, 0, 7, false, "Row, x:3;y1:0;y2:7"},
      {"col", 0, 4, 2, true, "Col, x:0;y1:4;y2:2"},    // rows 1-2 of column 4
      {"col", 2, 4, 7, false, "Col, x:2;y1:4;y2:7"},   // rows 3-7 of column 4
      {"col", 1, 1, 6, true, "Col, x:1;y1:1;y2:6"},
      {"col", 5, 1, 7, false, "Col, x:5;y1:1;y2:7"},
      {"col", 4, 1, 4, false, "Col, x:4;y1:1;y2:4"},   // empty range
      {"anything", 1, 1, 5, true, "Col, x:1;y1:1;y2:5"},
  };
  for (const Case& c : cases) {
    // A new sink for each case, so that the comparison below also proves that one call writes
    // exactly one line, blocked or not.
    auto sink = std::make_shared<platform::MemorySink>();
    platform::Log log(sink);
    EXPECT_EQ(checkBlockWithinInterval(c.type, c.x, c.y1, c.y2, map, log), c.blocked) << c.line;
    EXPECT_EQ(sink->lines(), std::vector<std::string>{c.line});
  }
}

TEST(RunAnalysisTest, RouteCellsOffTheBoardAreRefused) {
  platform::Log quiet;
  // Columns run from 0 to 7, so the end cell (0, 8) is one past the edge.
  EXPECT_THROW(analyseRoute({{0, 8}, {0, 7}}, board(kOpenBoard), quiet), std::out_of_range);
}

// Over the routes of many random boards: every run joins two route cells of its line with no
// obstacle between them, its direction is 1 or 2 and its length 1 to 7.
TEST(RunAnalysisTest, RunsOfRandomRoutes) {
  platform::Log quiet;
  // Counts the boards that get as far as the checks. Many seeds may be skipped, and without the
  // bound at the end the test could pass having checked next to nothing.
  int checked = 0;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    platform::Random random(seed);
    BlockedMap map{};
    // Draws may hit the same cell twice, so a board has at most 20 obstacles.
    for (int k = 0; k < 20; ++k) map[random.range(0, 7)][random.range(0, 7)] = 4;
    const int si = random.range(0, 7), sj = random.range(0, 7);
    const int ei = random.range(0, 7), ej = random.range(0, 7);
    if (map[si][sj] != 0 || map[ei][ej] != 0) continue;
    auto route = ShortestPath::AStar::findPath(1, 8, 8, si, sj, ei, ej, blockedPairs(map), quiet);
    if (!route) continue;
    ++checked;
    const Runs runs = analyseRoute(*route, map, quiet);
    // The seed and the board's text go into every message, so a failing board can be built again.
    const std::string where = "seed " + std::to_string(seed) + ", board " + encodeMapRows(cellsOf(map));
    auto onRoute = [&](int r, int c) {
      return std::find(route->begin(), route->end(), std::array<int, 2>{r, c}) != route->end();
    };
    // One set of checks serves both lists; only the coordinates change places, (line, k) for a row
    // run and (k, line) for a column run.
    for (bool rows : {true, false}) {
      for (const RunEntry& run : rows ? runs.rowArray : runs.colArray) {
        const std::string what = where + (rows ? ", row run " : ", column run ") + show({run});
        EXPECT_TRUE(run.direction == 1 || run.direction == 2) << what;
        EXPECT_GE(run.length, 1) << what;
        EXPECT_LE(run.length, 7) << what;
        EXPECT_LT(run.nearEnd, run.farEnd) << what;
        // Not an equality: an entry keeps the length its line had when it was made, as with the
        // run from column 3 to 6 above, whose length is 1.
        EXPECT_LE(run.length, run.farEnd - run.nearEnd) << what;
        EXPECT_TRUE(rows ? onRoute(run.line, run.nearEnd) : onRoute(run.nearEnd, run.line)) << what;
        EXPECT_TRUE(rows ? onRoute(run.line, run.farEnd) : onRoute(run.farEnd, run.line)) << what;
        // Both ends are included here, whereas checkBlockWithinInterval leaves out the near cell.
        for (int k = run.nearEnd; k <= run.farEnd; ++k) {
          EXPECT_EQ(rows ? map[run.line][k] : map[k][run.line], 0) << what << ": obstacle inside the run";
        }
      }
    }
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
