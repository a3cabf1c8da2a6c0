#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <string>
#include <vector>

#include "app/solver_commands.hpp"
#include "content/game_scene.hpp"
#include "content/scenes.hpp"
#include "content/tiles.hpp"
#include "game/generator/level_draw.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/levels/cell_codes.hpp"
#include "game/player/player_controller.hpp"
#include "game/rules/tiles.hpp"
#include "game/solver/solver.hpp"
#include "platform/headless/headless.hpp"

namespace {

using game::Level;

// A board of the test's own: eight rows of eight symbols of the level alphabet.
LevelRecord board(const char* rows, int start, int end, std::array<int, 4> steps, const std::string& shown = "UDLR") {
  return makeLevelRecord(decodeMapRows(rows), start, end, steps, true, shown == "UDLR", shown == "UD", shown == "LR",
                         true);
}

struct Case {
  const char* name;
  const char* rows;
  int start, end;
  std::array<int, 4> steps;  // up, down, left, right
  const char* shown;
  int fewest;  // presses; -1 for a board that cannot be won
};

// Each board turns on one rule; the fewest presses tell whether the solver follows it, and
// its answer must win both in the frame-by-frame model and in the game itself.
TEST(StillSolver, FindsTheFewestPressesUnderTheGamesRules) {
  const Case cases[] = {
      {"crossing the chest on the way fails, so the piece goes round rather than back",
       "00000000 10000000 00000000 00000000 00000000 00000000 00000000 00000000", 9, 11, {1, 1, 1, 3}, "UDLR", 4},
      {"the piece may leave the board where nothing stops it and come back",
       "01000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 2, {1, 1, 1, 2}, "UDLR", 3},
      {"the key, picked up on the way, opens the door",
       "11111111 10000001 10G00001 10000001 11111H11 10000001 11111111 11111111", 9, 45, {1, 1, 1, 1}, "UDLR", 8},
      {"without a key the door keeps the chest",
       "11111111 10000001 10000001 10000001 11111H11 10000001 11111111 11111111", 9, 45, {1, 1, 1, 1}, "UDLR", -1},
      {"a switch closes its block, so the straight way through both is lost",
       "11111111 10I0J001 10001111 11111111 00000000 00000000 00000000 00000000", 9, 14, {1, 1, 1, 1}, "UDLR", 7},
      {"a switch closes only the first block of its letter in cell order",
       "1L111111 10K0L001 11111111 11111111 00000000 00000000 00000000 00000000", 9, 14, {1, 1, 1, 1}, "UDLR", 5},
      {"a stop on a trap offers the other pair",
       "00000000 00000000 00000000 0V000000 00000000 00000000 00000000 00000000", 33, 28, {1, 1, 1, 1}, "UD", 4},
      {"a trap crossed without stopping swaps nothing",
       "00000000 00000000 00000000 0V000000 00000000 00000000 00000000 00000000", 33, 20, {2, 1, 1, 1}, "UD", -1},
      {"with steps of 2 the piece never stands next to where it started",
       "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 8, 9, {2, 2, 2, 2}, "UDLR", -1},
  };
  const solver::Geometry geometry = app::gameGeometry();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LevelRecord record = board(c.rows, c.start, c.end, c.steps, c.shown);
    const Level puzzle = game::levelOf(record);
    const auto solution = solver::solveStill(puzzle);
    if (c.fewest < 0) {
      EXPECT_FALSE(solution.has_value()) << *solution;
      EXPECT_FALSE(solver::solveTimed(puzzle, geometry).has_value()) << "the frame-by-frame search agrees";
      continue;
    }
    ASSERT_TRUE(solution.has_value());
    EXPECT_EQ(int(solution->size()), c.fewest) << *solution;
    EXPECT_TRUE(solver::playTimed(puzzle, geometry, *solution).won) << *solution << " in the frame-by-frame model";
    const app::PlayResult play = app::playLevel(record, *solution, 5);
    EXPECT_TRUE(play.won) << *solution << " in the game: " << play.why;
  }
  // A piece laid out on its chest wins before any press. No level read from a record is
  // like that (the game refuses it), but one made in code still gets the searches' answer.
  const Level onChest = game::generatedLevel(
      decodeMapRows("00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"), 8, 8, {1, 1, 1, 1});
  EXPECT_EQ(solver::solveStill(onChest), std::string());
  EXPECT_EQ(solver::solveTimed(onChest, geometry), std::string());
}

// Zombies walk whatever the piece does: a press that is safe at one moment meets one at
// another. On each board the plain presses lose, in the model and in the game alike, and
// the solver's presses win in both.
TEST(TeachersReasons, SayWhyNoPressesWinAndWhereToLook) {
  const struct {
    const char* rows;
    int start, end;
    std::array<int, 4> steps;
    const char* why;
  } cases[] = {
      {"10000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 0, 9, {1, 1, 1, 1},
       "the start is on a wall (row 1, column 1)"},
      {"00000000 00000000 00010000 00101000 00010000 00000000 00000000 00000000", 0, 27, {1, 1, 1, 1},
       "the chest is walled in (row 4, column 4)"},
      // With steps of two, walls two cells away leave the piece nowhere to press from.
      {"00000000 00000000 00001000 00000000 00100010 00000000 00001000 00000000", 0, 36, {2, 2, 2, 2},
       "the chest is walled in (row 5, column 5)"},
      {"00000000 00000000 00010000 001G1000 000H0000 00000100 00001010 00000H00", 0, 53, {1, 1, 1, 1},
       "the key is behind its own door (row 4, column 4)"},
      {"00000000 00000000 00000000 00000000 00000000 00000000 00000000 000000S0", 0, 9, {1, 1, 1, 1},
       "the zombies are always in the way (row 8, column 7)"},
      {"00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 8, 9, {2, 2, 2, 2},
       "no presses bring the piece to the chest (row 2, column 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    Level level = game::generatedLevel(decodeMapRows(c.rows), c.start, c.end, c.steps);
    EXPECT_EQ(solver::whyNoWin(level).text(), c.why);
  }
}

TEST(TimedSolver, FollowsTheZombiesFrameByFrameAsTheGameDoes) {
  struct ZombieCase {
    const char* name;
    const char* rows;
    int start, end;
    std::array<int, 4> steps;
    const char* plain;  // presses that would win if nothing walked
  };
  const ZombieCase cases[] = {
      {"a zombie crosses the piece's way", "00000000 00000000 00000000 10S00001 00000000 00000000 00000000 00000000",
       43, 11, {4, 1, 1, 1}, "U"},
      {"in a corridor the piece waits, down and up, for the zombie to pass",
       "11101111 11101111 11101111 10S00001 11101111 11101111 11101111 11111111", 51, 11, {1, 1, 1, 1}, "UUUUU"},
      {"a zombie that walks into the piece stopped at the chest spoils the win",
       "0R000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 24, 26, {1, 1, 1, 2}, "R"},
  };
  const solver::Geometry geometry = app::gameGeometry();
  for (const ZombieCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LevelRecord record = board(c.rows, c.start, c.end, c.steps);
    const Level puzzle = game::levelOf(record);
    EXPECT_FALSE(solver::playTimed(puzzle, geometry, c.plain).won);
    EXPECT_FALSE(app::playLevel(record, c.plain, 5).won) << "the game agrees";

    const auto solution = solver::solve(puzzle, geometry);
    ASSERT_TRUE(solution.has_value());
    EXPECT_TRUE(solver::playTimed(puzzle, geometry, *solution).won) << *solution;
    const app::PlayResult play = app::playLevel(record, *solution, 5);
    EXPECT_TRUE(play.won) << *solution << " in the game: " << play.why;
  }
}

// Two searches written apart, one over cells and one over frames, must find solutions of
// the same length wherever nothing walks.
TEST(StillSolver, AgreesWithTheFrameByFrameSearchOnEveryStillBuiltInLevel) {
  const solver::Geometry geometry = app::gameGeometry();
  const std::vector<LevelRecord> levels = builtinLevels();
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const Level puzzle = game::levelOf(levels[i]);
    if (game::hasWalkers(puzzle)) continue;
    SCOPED_TRACE("level " + std::to_string(i + 1));
    const auto still = solver::solveStill(puzzle);
    const auto timed = solver::solveTimed(puzzle, geometry);
    ASSERT_TRUE(still.has_value());
    ASSERT_TRUE(timed.has_value());
    EXPECT_EQ(still->size(), timed->size()) << *still << " against " << *timed;
    EXPECT_TRUE(solver::playTimed(puzzle, geometry, *still).won) << *still;
  }
}

// The timed search works in the scene's own units; they must be those of the scene built.
TEST(SolverRules, TheGeometryIsTheGameScenes) {
  platform::headless::Runner runner;
  content::registerScenes(runner.engine());
  runner.engine().loadSceneNow("Game_Scene");
  ASSERT_TRUE(app::settleLevel(runner));
  const solver::Geometry g = app::gameGeometry();
  platform::Scene& scene = runner.scene();
  platform::Object& grid = scene.require(content::names::kGrid);
  EXPECT_EQ(grid.position(), g.boardTopLeft);
  EXPECT_EQ(grid.require<platform::GridContainer>().cellSize.x, g.cell);
  EXPECT_EQ(grid.child(1).position().x - grid.child(0).position().x, g.cell);
  EXPECT_EQ(grid.child(0).require<platform::Collider>().worldHalfExtents().x * 2, g.tileCollider);
  platform::Object& piece = scene.require(content::names::kPlayer);
  EXPECT_EQ(piece.require<platform::Collider>().worldHalfExtents().x * 2, g.pieceCollider);
  EXPECT_EQ(piece.require<Player_Controller>().speed, g.pieceSpeed);
  EXPECT_EQ(scene.require(content::names::kChest).require<platform::Collider>().worldHalfExtents().x * 2,
            g.chestCollider);
  EXPECT_EQ(runner.step(), g.frameSeconds);
}

TEST(SolverRules, ABadLevelIsOneLineNamingWhatIsWrong) {
  const char* open = "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000";
  LevelRecord shortMap = board(open, 0, 9, {1, 1, 1, 1});
  shortMap.setIntList("map", std::vector<int>(63, 0));
  LevelRecord badCode = board(open, 0, 9, {1, 1, 1, 1});
  std::vector<int> cells(64, 0);
  cells[5] = 32;
  badCode.setIntList("map", cells);
  LevelRecord offBoard = board(open, 0, 9, {1, 1, 1, 1});
  offBoard.setInt("endPoint", 64);
  LevelRecord threeSteps = board(open, 0, 9, {1, 1, 1, 1});
  threeSteps.setIntList("steps", {1, 1, 1});
  LevelRecord standStill = board(open, 0, 9, {1, 0, 1, 1});
  LevelRecord offEverywhere = board(open, 0, 9, {1, 1, 8, 1});
  LevelRecord bothPairs = board(open, 0, 9, {1, 1, 1, 1});
  LevelRecord display;
  display.setBool("showAll", false);
  display.setBool("showUpDown", true);
  display.setBool("showLeftRight", true);
  bothPairs.setRecord("buttonDisplay", display);
  for (const auto& [name, record, words] :
       {std::tuple{"a map of 63 cells", shortMap, "63 cells"}, {"a code of 32", badCode, "code 32"},
        {"a chest off the board", offBoard, "\"endPoint\" holds 64"}, {"three steps", threeSteps, "3 counts"},
        {"a press that moves nothing", standStill, "holds 0 for down, expected 1 to 7"},
        {"a press past any board", offEverywhere, "holds 8 for left, expected 1 to 7"},
        {"both pairs of buttons", bothPairs, "exactly one of"}}) {
    SCOPED_TRACE(name);
    try {
      game::levelOf(record);
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(words), std::string::npos) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }

  Level walker = game::levelOf(board("00000000 0S000000 00000000 00000000 00000000 00000000 00000000 00000000", 0,
                                         9, {1, 1, 1, 1}));
  EXPECT_THROW(solver::solveStill(walker), std::invalid_argument) << "a zombie's board needs the timed search";
  // A level made in code rather than read from a record: the search keeps its own guard.
  Level longStep = game::levelOf(board(open, 0, 9, {1, 1, 1, 1}));
  longStep.steps[3] = 17;
  EXPECT_THROW(solver::solveStill(longStep), std::invalid_argument);
  EXPECT_THROW(solver::solveTimed(longStep, app::gameGeometry()), std::invalid_argument);
}

// About 3 generated levels in 1000 come with steps that cannot reach the chest; the
// generator throws such an attempt away and draws a fresh layout of the same code.
TEST(GeneratorWinnability, AnAttemptThatCannotBeWonGivesWayToAFreshLayout) {
  struct Drawn {
    GeneratedLevel level;
    std::vector<std::string> lines;
  };
  auto draw = [](std::uint32_t seed, const WinCheck* check) {
    auto sink = std::make_shared<platform::MemorySink>();
    platform::Log log(sink);
    platform::Random random(seed);
    ShortestPath holder;
    GeneratedLevel level = check ? drawLevel(random, log, holder.astar, *check) : drawLevel(random, log, holder.astar);
    return Drawn{level, sink->lines()};
  };
  auto codeOf = [](const GeneratedLevel& l) { return *std::max_element(l.map.begin(), l.map.end()); };
  auto winnable = [](const GeneratedLevel& l) { return solver::isWinnable(l.map, l.startPoint, l.endPoint, l.steps); };

  // Seed 24's first attempt to pass the distance and route tests is one of them.
  const WinCheck always = [](const GeneratedLevel&) { return true; };
  const Drawn unchecked = draw(24, &always);
  ASSERT_FALSE(winnable(unchecked.level)) << encodeMapRows(unchecked.level.map);
  const Drawn mended = draw(24, nullptr);
  EXPECT_TRUE(winnable(mended.level));
  EXPECT_EQ(codeOf(mended.level), codeOf(unchecked.level)) << "the same obstacle code";
  const auto& s = unchecked.level.steps;
  const std::string line = "Not winnable with steps " + std::to_string(s[0]) + " " + std::to_string(s[1]) + " " +
                           std::to_string(s[2]) + " " + std::to_string(s[3]);
  const auto at = std::find(mended.lines.begin(), mended.lines.end(), line);
  ASSERT_NE(at, mended.lines.end()) << "the log says why the attempt went";
  EXPECT_EQ(std::count(mended.lines.begin(), mended.lines.end(), line), 1);
  EXPECT_TRUE(std::equal(mended.lines.begin(), at, unchecked.lines.begin())) << "the same draws up to there";
  ASSERT_NE(at + 1, mended.lines.end());
  EXPECT_EQ(at[1].rfind("Start x = ", 0), 0u) << "and a fresh attempt after it";

  // Whatever the check turns down goes the same way: here the first two that pass the
  // other tests.
  int asked = 0;
  const WinCheck refuseTwo = [&](const GeneratedLevel&) { return ++asked > 2; };
  const Drawn picky = draw(7, &refuseTwo);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(std::count_if(picky.lines.begin(), picky.lines.end(),
                          [](const std::string& l) { return l.rfind("Not winnable with steps ", 0) == 0; }),
            2);
  EXPECT_EQ(codeOf(picky.level), codeOf(draw(7, &always).level));
}

}  // namespace
