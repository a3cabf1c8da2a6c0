/*
 * Plays the real game scene without a display and checks the board, labels, buttons, equation,
 * piece and level changes. Each test starts on level 50, laid out and at rest, and reaches lower
 * levels by stepping down with the previous-level button. Input takes effect only when a frame
 * runs, so tests click, run frames or settle, and then look. Expected boards come from the
 * built-in level records, while the number x stands for is read back from the live equation, as
 * the records do not give the tests its value.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "content/tiles.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game_fixture.hpp"

namespace {

using platform::Vec3;

// Where the scene puts the four direction buttons, left to right: up, down, left, right.
const Vec3 kUpAt{-300, -520, 0}, kDownAt{-100, -520, 0}, kLeftAt{100, -520, 0}, kRightAt{300, -520, 0};

// The code is used directly as an index, so it must lie within the table of tile kinds.
std::string tagOfCode(int code) { return std::string(game::tileKinds()[std::size_t(code)].tag); }

struct GameScene : GameFixture {
  void SetUp() override { openGame(); }

  // Levels count from 1 and the records from 0. An ASSERT that fails in here ends only this
  // helper, and the calling test goes on.
  void expectBoardOf(int level) {
    const LevelRecord record = builtinLevels()[std::size_t(level - 1)];
    const auto& map = record.getIntList("map");
    ASSERT_EQ(object(content::names::kGrid).childCount(), 64u);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(tile(i).tag(), tagOfCode(map[std::size_t(i)])) << "level " << level << " cell " << i;
    // Positions are compared exactly, so call this only when the piece rests on its start cell,
    // before any move.
    EXPECT_EQ(piece().object().position(), tile(record.getInt("startPoint")).position()) << "level " << level;
    EXPECT_EQ(object(content::names::kChest).position(), tile(record.getInt("endPoint")).position()) << "level " << level;
  }

  std::string label(const char* button) {
    return object(button).findChild("Label")->require<platform::Text>().text;
  }
};

TEST_F(GameScene, OpensOnLevel50WithOnlyUpAndDownInTheMiddle) {
  EXPECT_EQ(levelLabel(), "Level 50");
  EXPECT_EQ(controller().getCurrentLevel(), 50);
  EXPECT_EQ(controller().getRedosCount(), 0);
  EXPECT_EQ(controller().levels().size(), 50u);
  expectBoardOf(50);
  EXPECT_EQ(buttons(), "UD");
  // The place constants are named after the four-button layout. A lone pair takes the two middle
  // places, so up stands where down would be and down where left would be.
  EXPECT_EQ(object(content::names::kUp).position(), kDownAt) << "up stands in the middle left place";
  EXPECT_EQ(object(content::names::kDown).position(), kLeftAt) << "down stands in the middle right place";
  EXPECT_FALSE(object(content::names::kChest).require<platform::Image>().enabled) << "level 50 hides the chest";
  EXPECT_TRUE(object(content::names::kChest).activeSelf()) << "but it is there";
  // Start 41, end 14: a = -4 + 1, b = 1 - 6, c = -4, d = -5 + x.
  EXPECT_EQ(equation().getA(), -3);
  EXPECT_EQ(equation().getB(), -5);
  EXPECT_EQ(equation().getC(), -4);
  // Since d is x-5, adding 5 gives x back. Only its range is checked, not a fixed value.
  int x = equation().getD() + 5;
  EXPECT_GE(x, 1);
  EXPECT_LE(x, 19);
  EXPECT_EQ(message(), equation().getEquation());
}

TEST_F(GameScene, LevelSetUpLabelsArrangesAndShowsAsTheRecordSays) {
  struct Case {
    int level;
    const char* labels[4];
    const char* offered;
    bool chestShown;
  };
  // Keep the levels in falling order: goToLevel only steps down, so a higher level after a lower
  // one would never be reached.
  const Case cases[] = {
      {49, {"+1x", "-1x", "-2", "+1"}, "LR", false},
      {48, {"+1x", "-2x", "-1", "+2"}, "UD", false},
      {46, {"+1x", "-2x", "-1", "+2"}, "LR", true},
      {12, {"+1x", "-2x", "-1", "+2"}, "UDLR", false},
      {6, {"+1x", "-3x", "-1", "+1"}, "UDLR", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    goToLevel(c.level);
    ASSERT_EQ(controller().getCurrentLevel(), c.level);
    EXPECT_EQ(levelLabel(), "Level " + std::to_string(c.level));
    EXPECT_EQ(label(content::names::kUp), c.labels[0]);
    EXPECT_EQ(label(content::names::kDown), c.labels[1]);
    EXPECT_EQ(label(content::names::kLeft), c.labels[2]);
    EXPECT_EQ(label(content::names::kRight), c.labels[3]);
    EXPECT_EQ(buttons(), c.offered);
    for (const char* b : {content::names::kUp, content::names::kDown, content::names::kLeft, content::names::kRight})
      EXPECT_TRUE(object(b).findChild("ArrowImage")->activeSelf()) << b << ": every arrow follows showArrows";
    if (std::string(c.offered) == "LR") {
      EXPECT_EQ(object(content::names::kLeft).position(), kDownAt);
      EXPECT_EQ(object(content::names::kRight).position(), kLeftAt);
    } else if (std::string(c.offered) == "UDLR") {
      EXPECT_EQ(object(content::names::kUp).position(), kUpAt);
      EXPECT_EQ(object(content::names::kDown).position(), kDownAt);
      EXPECT_EQ(object(content::names::kLeft).position(), kLeftAt);
      EXPECT_EQ(object(content::names::kRight).position(), kRightAt);
    }
    EXPECT_EQ(object(content::names::kChest).require<platform::Image>().enabled, c.chestShown);
    expectBoardOf(c.level);
  }
}

// Every built-in level, laid out by stepping down from level 50: the board, the piece and
// the chest stand where the record says, all four buttons are offered on the levels that
// ask for all (the game opens on a level of one pair; stepping down from it must not leave
// the other pair hidden), and the equation is solved exactly when the piece stands on the
// chest's cell.
TEST_F(GameScene, EveryBuiltInLevelIsSolvedExactlyOnTheChestsCell) {
  const auto records = builtinLevels();
  for (int level = 50; level >= 1; --level) {
    SCOPED_TRACE("level " + std::to_string(level));
    goToLevel(level);
    ASSERT_EQ(controller().getCurrentLevel(), level);
    expectBoardOf(level);
    const LevelRecord& r = records[std::size_t(level - 1)];
    if (r.getRecord("buttonDisplay").getBool("showAll")) {
      EXPECT_EQ(buttons(), "UDLR");
    }

    int start = r.getInt("startPoint"), end = r.getInt("endPoint");
    // Division gives the row and the remainder the column. From 41 to 14 this is 1-5=-4 rows down
    // and 6-1=5 columns right.
    int rowsDown = end / 8 - start / 8, colsRight = end % 8 - start % 8;
    Equation_Manager& live = equation();
    struct After {
      bool solved;
      std::string text;
      int d;
    };
    // Tries a move on a separate equation filled from the live one, so the level's own equation
    // stays as laid out for the checks that follow.
    auto after = [&](int down, int right) {
      Equation_Manager e;
      e.setData(live.getA(), live.getB(), live.getC(), live.getD());
      // A row down takes one x from both sides and a column right adds 1 to both. On level 50,
      // -3x-5=-4x+d becomes x-5=d after -4 rows, and x=d+5 after 5 columns.
      e.subx(down);
      e.add(right);
      return After{e.isEquationSolved(), e.getEquation(), e.getD()};
    };
    After atChest = after(rowsDown, colsRight);
    EXPECT_TRUE(atChest.solved) << atChest.text;
    EXPECT_TRUE(atChest.d >= 1 && atChest.d <= 19) << atChest.text;
    EXPECT_EQ(atChest.text, "x=" + std::to_string(atChest.d));
    // One row too far turns x=d into 0=-x+d, and one column short leaves x-1=d-1, so neither
    // counts as solved.
    EXPECT_FALSE(after(rowsDown + 1, colsRight).solved) << "a row off";
    EXPECT_FALSE(after(rowsDown, colsRight - 1).solved) << "a column off";
    EXPECT_EQ(live.isEquationSolved(), start == end);
  }
}

TEST_F(GameScene, LevelOneIsWonByRightLeftRight) {
  goToLevel(1);
  // The right side differs with x, so it is read once here and the later messages are worked out
  // from it.
  int d = equation().getD();
  int x = d + 3;  // x - 3 = d
  EXPECT_EQ(message(), "x-3=" + std::to_string(d));
  press('R');
  EXPECT_EQ(message(), "x-1=" + std::to_string(d + 2));
  press('L');
  EXPECT_EQ(message(), "x-2=" + std::to_string(d + 1));
  press('R');
  EXPECT_EQ(message(), "x=" + std::to_string(x) + " Level Complete!");
  EXPECT_EQ(piece().getTargetPos(), tile(37).position()) << "it halts as it meets the chest";
  // Steps count presses, not cells: these three presses cover 2, 1 and 2 cells.
  EXPECT_EQ(piece().getStepsMoved(), 3);
}

TEST_F(GameScene, PressesMoveTheTargetAndThePieceGlidesACellIn12Frames) {
  goToLevel(1);
  Vec3 start = piece().object().position();
  // Two presses in one frame add up: right 2, left 1.
  runner.click(content::names::kRight);
  runner.click(content::names::kLeft);
  runner.frame();
  EXPECT_EQ(piece().getTargetPos(), start + Vec3(100, 0, 0));
  // Both presses count, although together they move the target by just one cell of 100 units.
  EXPECT_EQ(piece().getStepsMoved(), 2);
  // The frame that took the clicks is the first of the twelve, so these ten bring the count to
  // eleven, one short of arrival.
  runner.frames(10);
  EXPECT_FALSE(piece().isAtRest()) << "100 units at 500 a second take 0.2 s";
  runner.frame();
  EXPECT_TRUE(piece().isAtRest());
  EXPECT_EQ(piece().object().position(), start + Vec3(100, 0, 0));
  auto& movement = runner.audio().played;
  EXPECT_EQ(std::count_if(movement.begin(), movement.end(), [](auto& p) { return p.clip == "movement"; }), 2);
}

TEST_F(GameScene, APressBeforeTheFirstLayOutDoesNothing) {
  // The fixture's own runner has already laid out its scene, so a second one is needed to click
  // before the first frame.
  platform::headless::Runner fresh;
  content::registerScenes(fresh.engine());
  fresh.engine().loadSceneNow("Game_Scene");
  fresh.click(content::names::kUp);  // taken at the first frame's input, before anything starts
  fresh.frame();
  Player_Controller* p = nullptr;
  // The fixture's lookup helpers search its own runner's scene, so the piece of this one is found
  // by hand.
  for (auto* o : fresh.scene().objects())
    if (o->name() == content::names::kPlayer) p = o->get<Player_Controller>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->getStepsMoved(), 0);
  EXPECT_TRUE(p->isAtRest());
  for (auto& line : fresh.logLines()) EXPECT_EQ(line.find("error"), std::string::npos) << line;
}

TEST_F(GameScene, MovingBetweenLevelsFollowsTheLevelTable) {
  click(content::names::kPrevious);
  settle();
  EXPECT_EQ(controller().getCurrentLevel(), 49);
  EXPECT_EQ(levelLabel(), "Level 49");
  expectBoardOf(49);

  click(content::names::kRetry);
  // Clicked again without settling in between: both clicks must be counted and each must play its
  // sound.
  click(content::names::kRetry);
  settle();
  EXPECT_EQ(controller().getRedosCount(), 2);
  EXPECT_EQ(levelLabel(), "Level 49");
  expectBoardOf(49);
  auto retries = std::count_if(runner.audio().played.begin(), runner.audio().played.end(),
                               [](auto& p) { return p.clip == "retry"; });
  EXPECT_EQ(retries, 2);

  // Called directly, not through the button, which shows that the count belongs to the button's
  // click and not to retry itself.
  controller().retry();  // a retry after a failure is not counted
  settle();
  EXPECT_EQ(controller().getRedosCount(), 2);

  controller().lextLevel();
  settle();
  EXPECT_EQ(controller().getCurrentLevel(), 50);
  EXPECT_EQ(controller().getRedosCount(), 0) << "the next level resets the retry count";
  EXPECT_EQ(levelLabel(), "Level 50");
  expectBoardOf(50);
}

TEST_F(GameScene, PreviousLevelOnLevelOneDoesNothing) {
  goToLevel(1);
  // The sound count and the first tile's id are noted beforehand, because a level label still
  // reading 1 would not reveal a needless new lay-out.
  auto sounds = runner.audio().played.size();
  auto firstTile = tile(0).id();
  controller().downLevel();
  settle();
  EXPECT_EQ(controller().getCurrentLevel(), 1);
  EXPECT_EQ(levelLabel(), "Level 1");
  EXPECT_EQ(tile(0).id(), firstTile) << "the board is not laid out again";
  EXPECT_EQ(runner.audio().played.size(), sounds);
}

TEST_F(GameScene, HelpLayerAndHome) {
  EXPECT_FALSE(object(content::names::kHelpLayer).activeSelf());
  click(content::names::kHelp);
  EXPECT_TRUE(object(content::names::kHelpLayer).activeSelf());
  click(content::names::kHelpClose);
  EXPECT_FALSE(object(content::names::kHelpLayer).activeSelf());
  click(content::names::kHome);
  // Must be the last line logged, so nothing else may write to the log while the home scene loads.
  EXPECT_EQ(runner.logLines().back(), "clicked");
  EXPECT_EQ(scene().name(), "Home_Scene");
}

TEST_F(GameScene, ACodeOutsideTheTableSelectsNoTile) {
  // 31 is the last valid code; -1 and 32 lie just outside either end. The error must name the
  // cell, so that a bad map entry can be found.
  EXPECT_NO_THROW(controller().templateForCode(31, 0));
  for (int code : {-1, 32}) {
    try {
      controller().templateForCode(code, 12);
      ADD_FAILURE() << code << " selected a tile";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("cell 12"), std::string::npos) << e.what();
    }
  }
}

TEST_F(GameScene, NoErrorsInTheLog) {
  // Stepping from 50 to 40 lays out ten more levels, giving the log a chance to pick up errors.
  // Only lines that begin with "error" fail the test.
  goToLevel(40);
  for (auto& line : runner.logLines()) EXPECT_EQ(line.rfind("error", 0), std::string::npos) << line;
}

}  // namespace
