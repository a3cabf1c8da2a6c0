/*
 * Runs the route and generate commands inside the test, with string streams in place of the
 * terminal, and checks their exit status and exact lines. A route prints its 64 cells first, then
 * the search's diagnostics and a closing line with the steps or "no route". Generate prints six
 * lines for each level and one total.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/generator_commands.hpp"

namespace {

struct Output {
  int status;
  std::string out, err;
};

Output route(const std::string& start, const std::string& end, const std::string& blocked, int code = 1) {
  std::ostringstream out, err;
  int status = app::runRoute({start, end, blocked, code}, out, err);
  return {status, out.str(), err.str()};
}

// getline drops the line ends and adds no empty line after the last one, so back() is the last
// line printed.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// `xmarks route` and `xmarks generate` print lines that designers' and testers' tools read:
// the words and the order stay exactly as they are.
TEST(RouteCommand, PrintsTheDiagnosticsThenTheSteps) {
  Output r = route("0,3", "4,3", "1,2 2,2 2,3 3,3 4,4");
  ASSERT_EQ(r.status, 0) << r.err;
  auto l = lines(r.out);
  ASSERT_GT(l.size(), 64u);
  EXPECT_EQ(l[3], "[0,3]0") << "the start cell";
  EXPECT_EQ(l[10], "[1,2]block");
  EXPECT_EQ(l[64], " -> [4, 3]");
  EXPECT_EQ(l[74], " -> [0, 3]") << "11 route cells";
  EXPECT_EQ(l.back(), "steps 1 1 2 1");
  EXPECT_NE(std::find(l.begin(), l.end(), "rowArray:[3]5;3;5;2;2"), l.end());
  EXPECT_NE(std::find(l.begin(), l.end(), "minCol:1;minColIndex:0;minColDirection:1;minColOpposite:1"), l.end());
}

TEST(RouteCommand, NoRouteAndBadCells) {
  // Blocking 6,7 and 7,6 shuts off the corner 7,7, as a route takes no diagonal step. Finding no
  // route is still an answer, so the status stays 0.
  Output walled = route("0,0", "7,7", "6,7 7,6");
  EXPECT_EQ(walled.status, 0);
  auto l = lines(walled.out);
  ASSERT_EQ(l.size(), 66u);
  EXPECT_EQ(l[64], "No possible path");
  EXPECT_EQ(l[65], "no route");

  Output onStart = route("2,2", "5,5", "2,2");
  EXPECT_EQ(lines(onStart.out).back(), "no route") << "a start on a blocked cell has no route";

  // In turn: a number past the last index 7, a lone number, a letter among the blocked cells, a
  // negative number, and three numbers in one cell. Each must give status 2, one line of error and
  // no output.
  for (auto [start, end, blocked] : {std::tuple{"0,8", "1,1", ""}, {"1", "1,1", ""}, {"0,0", "1,1", "3,3 x,1"},
                                     {"0,0", "-1,1", ""}, {"0,0", "1,1", "1,1,1"}}) {
    Output bad = route(start, end, blocked);
    EXPECT_EQ(bad.status, 2) << start << " " << end << " " << blocked;
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
    EXPECT_TRUE(bad.out.empty());
  }
}

TEST(GenerateCommand, PrintsOneBlockPerLevelAndRepeatsWithItsSeed) {
  std::ostringstream out, err, again, errAgain;
  ASSERT_EQ(app::runGenerate({3, 99u, false}, out, err), 0);
  auto l = lines(out.str());
  // Three levels of six lines and the total: 3 * 6 + 1 = 19.
  ASSERT_EQ(l.size(), 19u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(l[std::size_t(6 * i)], "level " + std::to_string(51 + i));
    EXPECT_EQ(l[std::size_t(6 * i + 1)].rfind("start ", 0), 0u);
    EXPECT_EQ(l[std::size_t(6 * i + 2)].rfind("end ", 0), 0u);
    EXPECT_EQ(l[std::size_t(6 * i + 3)].rfind("steps ", 0), 0u);
    const std::string& map = l[std::size_t(6 * i + 4)];
    ASSERT_EQ(map.size(), 4 + 71u) << map;
    EXPECT_EQ(map.substr(0, 4), "map ");
    EXPECT_EQ(l[std::size_t(6 * i + 5)], "winnable yes") << "the generator keeps only levels it can win";
  }
  EXPECT_EQ(l.back(), "3 of 3 levels winnable");
  EXPECT_TRUE(err.str().empty()) << "diagnostics only with --log";
  // The same seed with the log switched on: the levels must not change, and the diagnostics go to
  // the error stream alone.
  app::runGenerate({3, 99u, true}, again, errAgain);
  EXPECT_EQ(again.str(), out.str());
  EXPECT_NE(errAgain.str().find("shortestPath : not null"), std::string::npos);
}

}  // namespace
