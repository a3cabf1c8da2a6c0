/*
 * Pins down the A* search by its exact routes, its log and the static state behind it. Most tests
 * go through one helper that searches an 8 by 8 board and captures the log, which holds 64 grid
 * lines and then the route or a single failure line. Others call findPath directly and then read
 * the grid, which lives until the next search replaces it. Routes run from the end back to the
 * start. The closing test compares the search with an independent flood fill on seeded random
 * boards.
 */
#include "game/generator/shortest_path.hpp"

#include <gtest/gtest.h>

#include "boards.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "game/generator/blocked_map.hpp"
#include "game/levels/cell_codes.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"

namespace {



// The outcome of one search: route is empty when there is none, and lines holds the log in the
// order written.
struct Search {
  std::optional<Route> route;
  std::vector<std::string> lines;
};

Search search(int si, int sj, int ei, int ej, const std::vector<std::vector<int>>& blocked, int tCase = 1) {
  auto sink = std::make_shared<platform::MemorySink>();
  platform::Log log(sink);
  // A local holder is enough, since the search state is static and outlives it.
  ShortestPath holder;
  Search s;
  s.route = holder.astar.findPath(tCase, 8, 8, si, sj, ei, ej, blocked, log);
  s.lines = sink->lines();
  return s;
}

// One line of the grid dump: "[row,column]" and what follows it.
std::string dumpLine(int i, int j, std::string_view tail) {
  std::string line = "[";
  line += std::to_string(i);
  line += ',';
  line += std::to_string(j);
  line += ']';
  line += tail;
  return line;
}

// Keeps the route's own order, end first, so two steps along the top row read (0,2)(0,1)(0,0).
// Used in failure messages.
std::string show(const Route& route) {
  std::string out;
  for (const auto& cell : route) {
    out += '(';
    out += std::to_string(cell[0]);
    out += ',';
    out += std::to_string(cell[1]);
    out += ')';
  }
  return out;
}

// Whether (ei, ej) can be reached from (si, sj) at all, by a plain flood fill.
bool reachable(const BlockedMap& map, int si, int sj, int ei, int ej) {
  // A blocked start or end is unreachable even when both are the same cell, and the random boards
  // hold findPath to that answer.
  if (map[si][sj] != 0 || map[ei][ej] != 0) return false;
  BlockedMap seen{};
  std::deque<std::array<int, 2>> queue{{si, sj}};
  // Cells are marked when queued, not when taken out, so none enters the queue twice and the loop
  // ends after at most 64 cells.
  seen[si][sj] = 1;
  while (!queue.empty()) {
    auto [i, j] = queue.front();
    queue.pop_front();
    if (i == ei && j == ej) return true;
    const int moves[4][2] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};
    for (const auto& m : moves) {
      int ni = i + m[0], nj = j + m[1];
      if (ni < 0 || ni > 7 || nj < 0 || nj > 7 || map[ni][nj] != 0 || seen[ni][nj]) continue;
      seen[ni][nj] = 1;
      queue.push_back({ni, nj});
    }
  }
  return false;
}

TEST(ShortestPathTest, WorkedRoutes) {
  struct Case {
    const char* name;
    std::string_view rows;
    std::array<int, 2> start, end;
    Route expected;
  };
  const Case cases[] = {
      {"start on the end", kOpenBoard, {3, 3}, {3, 3}, {{3, 3}}},
      {"two steps along the top row", kOpenBoard, {0, 0}, {0, 2}, {{0, 2}, {0, 1}, {0, 0}}},
      // Ten steps although eight would do: the piled-up heuristic pulls the route along the
      // right of the wall, close to the chest, and then round below it.
      {"detour round the wall",
       kDetourBoard,
       {0, 3},
       {4, 3},
       {{4, 3}, {5, 3}, {5, 4}, {5, 5}, {4, 5}, {3, 5}, {3, 4}, {2, 4}, {1, 4}, {1, 3}, {0, 3}}},
  };
  for (const Case& c : cases) {
    Search s = search(c.start[0], c.start[1], c.end[0], c.end[1], blockedPairs(board(c.rows)));
    // Must stop the test on an empty route, because the next line dereferences it.
    ASSERT_TRUE(s.route.has_value()) << c.name;
    EXPECT_EQ(*s.route, c.expected) << c.name << ": got " << show(*s.route);
  }
}

TEST(ShortestPathTest, NoRoute) {
  struct Case {
    const char* name;
    std::string_view rows;
    std::array<int, 2> start, end;
  };
  // The walled-in cases block the four side neighbours and leave the diagonals free: around (5, 5)
  // these are (4, 5), (5, 4), (5, 6) and (6, 5). A search that allowed diagonal steps would find a
  // way and fail here.
  const Case cases[] = {
      {"start blocked",
       "00000000 01000000 00000000 00000000 00000000 00000000 00000000 00000000", {1, 1}, {5, 5}},
      {"end blocked",
       "00000000 00000000 00000000 00000000 00000000 00000100 00000000 00000000", {1, 1}, {5, 5}},
      {"end walled in",
       "00000000 00000000 00000000 00000000 00000100 00001010 00000100 00000000", {1, 1}, {5, 5}},
      {"start walled in in the corner",
       "01000000 10000000 00000000 00000000 00000000 00000000 00000000 00000000", {0, 0}, {5, 5}},
  };
  for (const Case& c : cases) {
    Search s = search(c.start[0], c.start[1], c.end[0], c.end[1], blockedPairs(board(c.rows)));
    EXPECT_FALSE(s.route.has_value()) << c.name;
    ASSERT_EQ(s.lines.size(), 65u) << c.name << ": the grid dump, then one line";
    EXPECT_EQ(s.lines.back(), "No possible path") << c.name;
  }
}

TEST(ShortestPathTest, BlockedStartShowsInTheDump) {
  Search s = search(1, 1, 5, 5, {{1, 1}});
  ASSERT_EQ(s.lines.size(), 65u);
  EXPECT_EQ(s.lines[9], "[1,1]block");
  // Nothing was searched: every present cell still shows 0.
  for (int k = 0; k < 64; ++k) {
    if (k == 9) continue;
    EXPECT_EQ(s.lines[k], dumpLine(k / 8, k % 8, "0"));
  }
}

TEST(ShortestPathTest, LogOfTwoStepsAlongTheTopRow) {
  Search s = search(0, 0, 0, 2, {});
  std::vector<std::string> expected;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      // A cell's cost is its parent's whole cost, heuristic included, plus 1 for the step and its
      // own side-step distance to the end. So (0, 1) costs 0 + 1 + 1 = 2, (0, 2) costs 2 + 1 + 0 =
      // 3, (1, 0) costs 0 + 1 + 3 = 4 and (1, 1) costs 2 + 1 + 2 = 5. The end is taken at 3,
      // before (1, 0) at 4 is expanded, so the other cells stay at 0.
      int cost = 0;
      if (i == 0 && j == 1) cost = 2;
      if (i == 0 && j == 2) cost = 3;
      if (i == 1 && j == 0) cost = 4;
      if (i == 1 && j == 1) cost = 5;
      expected.push_back(dumpLine(i, j, std::to_string(cost)));
    }
  }
  expected.insert(expected.end(), {" -> [0, 2]", " -> [0, 1]", " -> [0, 0]"});
  EXPECT_EQ(s.lines, expected);
}

TEST(ShortestPathTest, LogOfTheDetourShowsBlocksAndTheRoute) {
  Search s = search(0, 3, 4, 3, blockedPairs(board(kDetourBoard)));
  ASSERT_EQ(s.lines.size(), 64u + 11u);
  EXPECT_EQ(s.lines[1 * 8 + 2], "[1,2]block");
  EXPECT_EQ(s.lines[2 * 8 + 3], "[2,3]block");
  EXPECT_EQ(s.lines[4 * 8 + 4], "[4,4]block");
  EXPECT_EQ(s.lines[0 * 8 + 3], "[0,3]0") << "the start keeps 0";
  EXPECT_EQ(s.lines[64], " -> [4, 3]");
  EXPECT_EQ(s.lines[65], " -> [5, 3]");
  EXPECT_EQ(s.lines[74], " -> [0, 3]");
}

TEST(ShortestPathTest, StartOnTheEndLogsOneRouteLine) {
  Search s = search(6, 2, 6, 2, {});
  ASSERT_EQ(s.lines.size(), 65u);
  EXPECT_EQ(s.lines.back(), " -> [6, 2]");
}

TEST(ShortestPathTest, EveryPairOfABlockedRowBlocksACell) {
  // One row of three numbers names two cells: (1, 2) and (2, 3).
  Search s = search(0, 0, 7, 7, {{1, 2, 3}});
  EXPECT_EQ(s.lines[1 * 8 + 2], "[1,2]block");
  EXPECT_EQ(s.lines[2 * 8 + 3], "[2,3]block");
  // Pairs overlap, so a row of three numbers gives two cells. The count shows that no further cell
  // was blocked.
  int blocks = 0;
  for (int k = 0; k < 64; ++k) blocks += s.lines[k].ends_with("block");
  EXPECT_EQ(blocks, 2);
}

TEST(ShortestPathTest, TCaseChangesNothing) {
  const auto blocked = blockedPairs(board(kDetourBoard));
  Search one = search(0, 3, 4, 3, blocked, 1);
  for (int tCase : {0, 2, -5, 99}) {
    Search other = search(0, 3, 4, 3, blocked, tCase);
    // Comparing the log as well as the route would also expose a tCase that altered costs without
    // changing the path.
    EXPECT_EQ(other.route, one.route) << "tCase " << tCase;
    EXPECT_EQ(other.lines, one.lines) << "tCase " << tCase;
  }
}

TEST(ShortestPathTest, AnEqualOfferKeepsTheFirstParent) {
  using AStar = ShortestPath::AStar;
  platform::Log quiet;
  AStar::findPath(1, 8, 8, 0, 0, 0, 0, {}, quiet);  // a fresh grid; only (0, 0) is closed
  // Starts the list empty, so the sizes checked below count just the cells offered here.
  AStar::open.clear();
  // These pointers are owned by the grid, so another findPath before the end of the test would
  // leave them dangling.
  AStar::Cell* first = AStar::grid[2][1].get();
  AStar::Cell* second = AStar::grid[1][2].get();
  AStar::Cell* t = AStar::grid[2][2].get();
  first->finalCost = 6;
  second->finalCost = 6;

  // The offer is 6 + 1 = 7, and t is 4 side steps from the end at (0, 0), so its cost becomes 11.
  // A later offer of 7 ties with that, 8 gives 12, and 6 gives 10 and wins.
  AStar::checkAndUpdateCost(first, t, first->finalCost + AStar::V_H_COST);
  EXPECT_EQ(t->parent, first);
  EXPECT_EQ(t->finalCost, t->heuristicCost + 7);
  ASSERT_EQ(AStar::open.size(), 1u);

  AStar::checkAndUpdateCost(second, t, 7);
  EXPECT_EQ(t->parent, first) << "an equal cost keeps the first parent";
  AStar::checkAndUpdateCost(second, t, 8);
  EXPECT_EQ(t->parent, first) << "a higher cost keeps the first parent";
  AStar::checkAndUpdateCost(second, t, 6);
  EXPECT_EQ(t->parent, second) << "a lower cost takes the new parent";
  EXPECT_EQ(t->finalCost, t->heuristicCost + 6);
  EXPECT_EQ(AStar::open.size(), 1u) << "a cell enters open once";

  // Even an offer of 0 must not put the closed start back into open.
  AStar::checkAndUpdateCost(first, AStar::grid[0][0].get(), 0);
  EXPECT_EQ(AStar::open.size(), 1u) << "a closed cell is refused";
}

TEST(ShortestPathTest, StateIsSharedByEveryHolder) {
  platform::Log quiet;
  ShortestPath a, b;
  a.astar.findPath(1, 8, 8, 0, 0, 0, 2, {{4, 4}}, quiet);
  EXPECT_EQ(ShortestPath::AStar::endJ, 2);
  // A blocked cell is a null entry in the grid, so code that walks the grid must test for null
  // before using a cell.
  EXPECT_EQ(ShortestPath::AStar::grid[4][4], nullptr);
  // A different size shows that the old grid is not reused, and (4, 4), blocked in the first
  // search, must be present again in this one.
  b.astar.findPath(1, 5, 6, 4, 5, 1, 1, {}, quiet);
  EXPECT_EQ(ShortestPath::AStar::grid.size(), 5u) << "each search replaces the grid";
  EXPECT_EQ(ShortestPath::AStar::grid[0].size(), 6u);
  EXPECT_EQ(ShortestPath::AStar::startI, 4);
  EXPECT_NE(ShortestPath::AStar::grid[4][4], nullptr);
}

TEST(ShortestPathTest, CellsOutsideTheGridAreRefused) {
  platform::Log quiet;
  // Row 8 is the first one past the grid. A bad start, a bad end and a bad blocked cell each
  // throw, rather than being ignored or clamped.
  EXPECT_THROW(ShortestPath::AStar::findPath(1, 8, 8, 8, 0, 0, 0, {}, quiet), std::out_of_range);
  EXPECT_THROW(ShortestPath::AStar::findPath(1, 8, 8, 0, 0, 0, -1, {}, quiet), std::out_of_range);
  EXPECT_THROW(ShortestPath::AStar::findPath(1, 8, 8, 0, 0, 1, 1, {{3, 9}}, quiet), std::out_of_range);
}

// Over many random boards: a route exists exactly when the end can be reached, and every
// route runs from the end back to the start in side steps over free cells.
TEST(ShortestPathTest, RoutesOnRandomBoards) {
  platform::Log quiet;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    // A fresh generator for each seed lets a failing board be rebuilt from the seed in its
    // message.
    platform::Random random(seed);
    BlockedMap map{};
    const int obstacles = random.range(10, 30);
    // The upper bound of range is exclusive, which keeps the indices within 0 to 7. Draws may
    // repeat a cell, so a board can hold fewer obstacles than drawn.
    for (int k = 0; k < obstacles; ++k) map[random.range(0, 8)][random.range(0, 8)] = 1;
    // Start and end may coincide or land on an obstacle, and such boards are kept as cases.
    const int si = random.range(0, 8), sj = random.range(0, 8);
    const int ei = random.range(0, 8), ej = random.range(0, 8);
    auto route = ShortestPath::AStar::findPath(1, 8, 8, si, sj, ei, ej, blockedPairs(map), quiet);

    const std::string where = "seed " + std::to_string(seed) + ", board " + encodeMapRows(cellsOf(map));
    ASSERT_EQ(route.has_value(), reachable(map, si, sj, ei, ej)) << where;
    // Agreement that there is no route is a pass, with nothing further to check.
    if (!route) continue;
    ASSERT_FALSE(route->empty()) << where;
    EXPECT_EQ(route->front(), (std::array<int, 2>{ei, ej})) << where;
    EXPECT_EQ(route->back(), (std::array<int, 2>{si, sj})) << where;
    for (std::size_t k = 0; k < route->size(); ++k) {
      const auto& cell = (*route)[k];
      EXPECT_EQ(map[cell[0]][cell[1]], 0) << where << ": route crosses an obstacle";
      if (k == 0) continue;
      const auto& prev = (*route)[k - 1];
      // A sum of exactly 1 rules out diagonals, jumps and standing still. Length is not compared
      // with the shortest, since the piled-up heuristic can lead to a longer route.
      EXPECT_EQ(std::abs(cell[0] - prev[0]) + std::abs(cell[1] - prev[1]), 1) << where << ": " << show(*route);
    }
  }
}

}  // namespace
