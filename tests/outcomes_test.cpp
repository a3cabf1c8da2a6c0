/*
 * Plays the game headless on small hand-made boards and checks what each tile does to the piece. A
 * test encodes eight rows of cell letters into a level record, opens the scene on it, presses
 * direction letters, and then reads back the message, sounds, components, log and posted forms.
 * Time moves only as the runner steps frames or runs until a condition holds, so delays are
 * measured on the engine's clock with a tolerance of a frame or two. Cells are numbered row by row
 * from 0, so cell 8 begins the second row and cell 62 lies in the last one.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "content/layout.hpp"
#include "game/play/failure_banner.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/levels/cell_codes.hpp"
#include "game/obstacles/destroyer.hpp"
#include "game/obstacles/trap_controller.hpp"
#include "game/obstacles/variable_block_controller.hpp"
#include "game/obstacles/zombie_horizonal.hpp"
#include "game/obstacles/zombie_vertical.hpp"
#include "game_fixture.hpp"

namespace {

using platform::Vec3;

// A small board in the level alphabet, eight rows of eight.
LevelRecord board(const char* rows, int start, int end, std::array<int, 4> steps = {1, 1, 1, 1},
                  std::string offered = "UDLR", bool chestShown = true) {
  // The pair flags come from exact comparison, so `offered` has to be "UDLR", "UD" or "LR";
  // another order such as "DU" would set none of the three. Steps run up first, down second and
  // right last: {1, 1, 1, 2} takes a right press from cell 8 to cell 10.
  return makeLevelRecord(decodeMapRows(rows), start, end, steps, true, offered == "UDLR", offered == "UD",
                         offered == "LR", chestShown);
}

// The game scene opened on a board of the test's own, in level 50's place.
struct Outcomes : GameFixture {
  void open(const LevelRecord& fixture) { openOn(fixture); }

  // Counts over the whole play log, earlier attempts included, so a caller waiting for a new sound
  // has to compare with a count taken beforehand.
  int soundCount(const std::string& clip) {
    auto& p = runner.audio().played;
    return int(std::count_if(p.begin(), p.end(), [&](auto& s) { return s.clip == clip; }));
  }

  // Gives an empty string when nothing has played yet, so a comparison fails cleanly instead of
  // reading the back of an empty log.
  std::string lastSound() { return runner.audio().played.empty() ? "" : runner.audio().played.back().clip; }

  // Game seconds from `from` until the level is laid out again by a retry.
  double secondsUntilRetry(double from) {
    // The baseline keeps a retry sound left in the log by an earlier case from ending the wait at
    // once.
    int retries = soundCount("retry");
    runner.runUntil([&] { return soundCount("retry") > retries; }, 5);
    return runner.engine().clock().time() - from;
  }

  // Settles before each press but not after the last one, so the caller sees the outcome exactly
  // as that final press left it.
  void pressAll(const std::string& presses) {
    for (char c : presses) {
      settle();
      press(c);
    }
  }
};

// Row 1 of each board: the piece starts on the left and walks right into the tile under test.
TEST_F(Outcomes, EveryObstacleEndsTheAttemptWithItsMessageSoundReactionAndDelay) {
  // Halt leaves the collider enabled and the body kinematic; KnockBack turns both off so that the
  // piece can be thrown.
  enum Reaction { Halt, KnockBack };
  struct Case {
    const char* name;
    const char* row1;
    // Cell 62 keeps the chest out of the piece's path. The chest case uses 9 with a right step of
    // 2, so the piece passes over the chest and does not stop on it.
    int end;
    std::array<int, 4> steps;
    const char* presses;
    // For the chest case this is compared with the first four characters of the label; the ending
    // is checked separately.
    std::string message;  // exact, or the suffix after the equation for the chest
    const char* sound;
    Reaction reaction;
    // Game seconds from the failing press to the retry sound.
    double delay;
  };
  const Case cases[] = {
      {"wall", "01000000", 62, {1, 1, 1, 1}, "R", "You bumped into a Wall!", "bump", Halt, 0.5},
      {"block", "0B000000", 62, {1, 1, 1, 1}, "R", "You bumped into a block!", "bump", KnockBack, 1.0},
      {"bomb", "03000000", 62, {1, 1, 1, 1}, "R", "You hit a bomb!", "explosion", KnockBack, 1.0},
      {"black hole", "0F000000", 62, {1, 1, 1, 1}, "R", "Blackhole!", "blackhole", Halt, 0.5},
      {"campfire", "0Q000000", 62, {1, 1, 1, 1}, "R", "You stepped into a campfire!", "blackhole", Halt, 1.0},
      {"door without the key", "0H000000", 62, {1, 1, 1, 1}, "R", "No Key!", "bump", Halt, 1.0},
      {"zombie", "0R000000", 62, {1, 1, 1, 1}, "R", "You hit a zombie!", "bump", KnockBack, 1.0},
      {"closed block", "0IJ00000", 62, {1, 1, 1, 1}, "RR", "You bumped into a block!", "bump", KnockBack, 1.0},
      {"chest crossed on the way", "00000000", 9, {1, 1, 1, 2}, "R", "x+1=", "blackhole", Halt, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row under test is the second of eight, cells 8 to 15. The piece starts on 8, so the tile
    // it meets first is 9.
    std::string rows = std::string("00000000 ") + c.row1 + " 00000000 00000000 00000000 00000000 00000000 00000000";
    open(board(rows.c_str(), 8, c.end, c.steps));
    pressAll(c.presses);
    // The reference is used again after the retry, so the test relies on the retry keeping the
    // same piece object.
    Player_Controller& p = piece();
    // Taken before any further frame runs, so the five frames stepped below for a knock-back still
    // count towards the measured delay.
    double outcomeAt = runner.engine().clock().time();
    float stoppedAtX = p.object().position().x;
    // A prefix test: rfind from position 0 can only match at the start. The chest's message
    // carries an equation, so only its two ends are compared; " not solved!" is 12 characters, and
    // the label must be at least that long or the subtraction wraps and substr throws.
    if (std::string(c.name).rfind("chest", 0) == 0) {
      EXPECT_EQ(message().substr(0, 4), c.message);
      EXPECT_EQ(message().substr(message().size() - 12), " not solved!");
    } else {
      EXPECT_EQ(message(), c.message);
    }
    EXPECT_EQ(lastSound(), c.sound);
    EXPECT_FALSE(p.canMove());
    auto& collider = p.object().require<platform::Collider>();
    auto& body = p.object().require<platform::Body2D>();
    EXPECT_FALSE(collider.isTrigger);
    if (c.reaction == KnockBack) {
      EXPECT_FALSE(collider.enabled);
      EXPECT_FALSE(body.isKinematic);
      // The throw shows only once the body has been moved for a few frames, hence the position
      // saved before them.
      runner.frames(5);
      EXPECT_LT(p.object().position().x, stoppedAtX) << "thrown to the left";
    } else {
      EXPECT_TRUE(collider.enabled);
      EXPECT_TRUE(body.isKinematic);
    }
    // Wrapped in a string so that the characters are compared and not the two pointers.
    if (std::string(c.name) == "bomb") {
      EXPECT_TRUE(p.object().require<platform::Animator>().wasFired("Die"));
      EXPECT_NE(scene().find("Explosion"), nullptr);
    }
    // The tolerance is one and a half frames at 60 a second, 0.025 s: a delay of 0.5 passes from
    // 0.475 to 0.525.
    EXPECT_NEAR(secondsUntilRetry(outcomeAt), c.delay, 1.5 / 60);
    settle();
    EXPECT_TRUE(p.canMove()) << "laid out again";
    EXPECT_TRUE(p.object().require<platform::Body2D>().isKinematic);
    EXPECT_EQ(p.object().position(), tile(8).position()) << "and resting on the start cell";
    // Half a second of idle frames gives any velocity surviving the knock-back time to show as
    // movement.
    runner.frames(30);
    EXPECT_EQ(p.object().position(), tile(8).position()) << "no left-over velocity moves it";
    // It is 1 in each pass of the loop, so opening a board must also start the count afresh.
    EXPECT_EQ(p.getObstadesCount(), 1);
    EXPECT_FALSE(p.object().require<platform::Animator>().wasFired("Die")) << "the new attempt's piece has not died";
    EXPECT_EQ(p.object().require<platform::Body2D>().velocity, Vec3{}) << "nor is it still thrown";
  }
}

TEST_F(Outcomes, TheReasonStaysOnTheBannerWellIntoTheNextAttempt) {
  struct Case {
    const char* name;
    const char* row1;
    int end;
    std::array<int, 4> steps;
  };
  const Case cases[] = {
      {"wall", "01000000", 62, {1, 1, 1, 1}},
      {"bomb", "03000000", 62, {1, 1, 1, 1}},
      {"campfire", "0Q000000", 62, {1, 1, 1, 1}},
      {"zombie", "0R000000", 62, {1, 1, 1, 1}},
      {"chest crossed on the way", "00000000", 9, {1, 1, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string rows = std::string("00000000 ") + c.row1 + " 00000000 00000000 00000000 00000000 00000000 00000000";
    open(board(rows.c_str(), 8, c.end, c.steps));
    auto& banner = object(content::names::kFailureBanner).require<FailureBanner>();
    EXPECT_FALSE(banner.isShown()) << "nothing to say before the first press";
    press('R');
    // Kept as a copy, because the label changes at the retry while the banner must go on showing
    // this text.
    const std::string reason = message();
    EXPECT_TRUE(banner.isShown());
    EXPECT_EQ(banner.reason(), reason);
    EXPECT_TRUE(banner.object().require<platform::Image>().enabled);
    // Called only to run the game up to the retry; the returned time is not needed.
    secondsUntilRetry(runner.engine().clock().time());
    const double retried = runner.engine().clock().time();
    EXPECT_NE(message(), reason) << "the label goes back to the equation at the retry, as it always did";
    // 1.4 s lies just outside the window accepted below, 1.5 s give or take 0.042, so hiding too
    // early and hiding too late both fail.
    runner.runUntil([&] { return runner.engine().clock().time() - retried >= 1.4; }, 5);
    EXPECT_EQ(banner.reason(), reason) << "still there 1.4 s into the new attempt";
    runner.runUntil([&] { return !banner.isShown(); }, 5);
    EXPECT_NEAR(runner.engine().clock().time() - retried, 1.5, 2.5 / 60);
    EXPECT_FALSE(banner.object().require<platform::Image>().enabled);
    EXPECT_EQ(banner.reason(), "");
  }
}

TEST_F(Outcomes, TheWinOpensTheChestLightsUpTheEquationAndSparklesLargeAndLong) {
  // A right step of 2 from cell 8 stops on the chest at cell 10, which wins; merely crossing the
  // chest would fail the attempt.
  open(board("00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 8, 10, {1, 1, 1, 2}));
  auto& chest = object(content::names::kChest).require<platform::Image>();
  auto& line = object(content::names::kMessage).require<platform::Text>();
  // Copied before the win, since `line` is a reference to the live label and its colour is about
  // to change. The copy also serves to check that the next level restores it.
  const std::uint32_t colour = line.colour;
  EXPECT_EQ(chest.picture.id, "chest");
  press('R');
  EXPECT_EQ(chest.picture.id, "chest_open") << "open from the win on";
  EXPECT_EQ(line.colour, content::layout::kSolvedEquationColour);
  EXPECT_NE(line.colour, colour);
  platform::Object* flash = scene().find("JewelryFlash");
  ASSERT_NE(flash, nullptr);
  EXPECT_GE(flash->require<platform::Image>().size.x, 400) << "larger than a cell and its neighbours";
  EXPECT_GE(flash->require<Destroyer>().createDestroyDelay, 1.5f) << "longer than the explosion";
  EXPECT_FALSE(piece().canMove()) << "the piece halts where the chest touches it";
  const double won = runner.engine().clock().time();
  // Just short of the 2 seconds after which the next level is laid out.
  runner.runUntil([&] { return runner.engine().clock().time() - won >= 1.9; }, 5);
  EXPECT_EQ(chest.picture.id, "chest_open") << "still open until the next level is laid out";
  runner.runUntil([&] { return controller().getCurrentLevel() == 51; }, 5);
  settle();
  EXPECT_EQ(chest.picture.id, "chest") << "the next level's chest is shut";
  EXPECT_EQ(line.colour, colour);
}

TEST_F(Outcomes, KeysDoorsAndOpenBlocksLetThePieceThrough) {
  // Key, door and open block stand on cells 9, 10 and 11. One press with a right step of 4 glides
  // over them to cell 12, so the key has to be taken in passing, before the door is reached.
  open(board("00000000 0GHJ0000 00000000 00000000 00000000 00000000 00000000 00000000", 8, 62, {1, 1, 1, 4}));
  press('R');
  EXPECT_EQ(lastSound(), "key");
  EXPECT_TRUE(controller().attempt().keyHeld());
  // The tile is switched off, not removed, and the same cell shows its key again after the retry.
  EXPECT_FALSE(tile(9).require<platform::Image>().enabled) << "the key is gone from the board";
  EXPECT_FALSE(tile(9).require<platform::Collider>().enabled);
  EXPECT_EQ(piece().object().require<platform::Image>().picture.id, "piece_key");
  EXPECT_TRUE(piece().canMove());
  EXPECT_EQ(piece().object().position(), tile(12).position()) << "past the door and the open block";
  EXPECT_EQ(soundCount("bump"), 0);

  // A failure loses the key: the next attempt starts without it.
  click(content::names::kRetry);
  settle();
  EXPECT_FALSE(controller().attempt().keyHeld());
  EXPECT_EQ(piece().object().require<platform::Image>().picture.id, "piece");
  EXPECT_TRUE(tile(9).require<platform::Image>().enabled) << "a fresh key";
}

TEST_F(Outcomes, ASwitchClosesTheFirstBlockOfItsLetter) {
  // The switch is on cell 9, one step right of the start, and its two blocks are on 11 and 13.
  open(board("00000000 0K0L0L00 00000000 00000000 00000000 00000000 00000000 00000000", 8, 62));
  auto& first = tile(11).require<Variable_Block_Controller>();
  auto& second = tile(13).require<Variable_Block_Controller>();
  // Checked before the press, so that the closed state afterwards can only come from the switch.
  EXPECT_FALSE(first.isBlocked);
  press('R');
  EXPECT_TRUE(first.isBlocked);
  EXPECT_TRUE(tile(11).require<platform::Animator>().wasFired("Close"));
  EXPECT_EQ(tile(11).require<platform::Image>().picture.id, "tile/blockB_closed") << "it shows shut";
  EXPECT_FALSE(second.isBlocked) << "only the first in cell order";
}

TEST_F(Outcomes, TheSolvedChestWinsPostsTheScoreAndLeadsOn) {
  open(board("00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", 8, 10, {1, 1, 1, 2}, "UDLR",
             false));
  EXPECT_FALSE(object(content::names::kChest).require<platform::Image>().enabled);
  press('R');
  // Read before the next level is laid out, while the equation still belongs to the level just
  // won.
  int x = equation().getD();
  EXPECT_EQ(message(), "x=" + std::to_string(x) + " Level Complete!");
  EXPECT_EQ(lastSound(), "win");
  EXPECT_TRUE(object(content::names::kChest).require<platform::Image>().enabled) << "the win shows the chest";
  ASSERT_NE(scene().find("JewelryFlash"), nullptr);
  EXPECT_EQ(scene().find("JewelryFlash")->position().z, 1);
  ASSERT_EQ(runner.http().formPosts().size(), 1u);
  double won = runner.engine().clock().time();
  runner.runUntil([&] { return controller().getCurrentLevel() == 51; }, 5);
  EXPECT_NEAR(runner.engine().clock().time() - won, 2.0, 1.5 / 60);
  settle();
  EXPECT_EQ(levelLabel(), "Level 51");
  EXPECT_EQ(scene().find("JewelryFlash"), nullptr) << "the flash removes itself";
  // The log line is matched whole, so nothing may follow the colon and space: the reply's text is
  // empty here.
  EXPECT_NE(std::find(runner.logLines().begin(), runner.logLines().end(), "WWW Ok!: "), runner.logLines().end());
}

TEST_F(Outcomes, TheScoreCarriesTheAttemptsFailuresAndRetriesAndTheWinResetsThem) {
  open(board("00000000 01000000 00000000 00000000 00000000 00000000 00000000 00000000", 8, 24, {1, 1, 1, 1}));
  press('R');  // the wall
  settle();
  press('R');  // again
  settle();
  click(content::names::kRetry);
  settle();
  // Two walls make two failures; pressing the retry button adds to the redos and leaves this count
  // alone.
  EXPECT_EQ(piece().getObstadesCount(), 2);
  // Down twice from cell 8 goes through 16 to the chest on 24.
  pressAll("DD");
  ASSERT_EQ(runner.http().formPosts().size(), 1u);
  const platform::Form& form = runner.http().formPosts()[0]->form();
  std::vector<std::string> names;
  for (auto& f : form) names.push_back(f.name);
  // Fixes the order of the fields as well, which the checks by index below depend on.
  EXPECT_EQ(names, (std::vector<std::string>{"name", "udid", "steps", "level", "duration", "redos", "obstades"}));
  EXPECT_EQ(form[1].value, "headless-device");
  // Only the winning attempt's two presses count; the two presses into the wall do not.
  EXPECT_EQ(form[2].value, "2");
  EXPECT_EQ(form[3].value, "50");
  EXPECT_EQ(form[5].value, "1") << "one press of the retry button";
  EXPECT_EQ(form[6].value, "2") << "two failures";
  const std::string& url = runner.http().formPosts()[0]->url();
  // Compares the last 15 characters, the length of the path. The min stops the subtraction from
  // wrapping on a shorter address, which then fails the comparison and does not throw.
  EXPECT_EQ(url.substr(url.size() - std::min<std::size_t>(url.size(), 15)), "/kelvark/scores");
  settle();
  EXPECT_EQ(piece().getObstadesCount(), 0);
  EXPECT_EQ(controller().getRedosCount(), 0);
}

TEST_F(Outcomes, ATrapSwapsThePairWhenThePieceStopsOnItOncePerVisit) {
  // Up is 1 with the trap right above the start; up 2 crosses the trap in column 3.
  open(board("00000000 00000000 00000000 00V00000 00000000 00000000 00000000 00000000", 34, 62, {1, 1, 1, 1}, "UD"));
  EXPECT_EQ(buttons(), "UD");
  press('U');
  runner.frames(2);
  EXPECT_EQ(buttons(), "LR") << "a stop on the trap offers the other pair";
  EXPECT_EQ(object(content::names::kLeft).position(), Vec3(-100, -520, 0)) << "in the middle places";
  EXPECT_EQ(object(content::names::kRight).position(), Vec3(100, -520, 0));
  runner.frames(30);
  EXPECT_EQ(buttons(), "LR") << "one swap per visit";
  EXPECT_FALSE(controller().attempt().trapArmed);
  // Left goes to cell 25 and the right press below returns to 26, which makes a second visit to
  // the trap.
  press('L');
  runner.frames(2);
  EXPECT_TRUE(controller().attempt().trapArmed) << "leaving re-arms it";
  press('R');
  runner.frames(2);
  EXPECT_EQ(buttons(), "UD") << "and the next stop swaps back";
  auto& log = runner.logLines();
  // Whole lines are counted after two swaps: two of the markers must appear exactly once, while
  // the third may repeat.
  EXPECT_EQ(std::count(log.begin(), log.end(), "111"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "222"), 1);
  EXPECT_GE(std::count(log.begin(), log.end(), "333"), 1);
}

TEST_F(Outcomes, APieceGlidingAcrossATrapSwapsNothing) {
  // An up step of 2 goes from 34 over the trap at 26 and stops on 18.
  open(board("00000000 00000000 00000000 00V00000 00000000 00000000 00000000 00000000", 34, 62, {2, 1, 1, 1}, "UD"));
  press('U');
  runner.frames(5);
  EXPECT_EQ(piece().object().position(), tile(18).position());
  EXPECT_EQ(buttons(), "UD");
}

TEST_F(Outcomes, ZombiesWalkTwoUnitsAFrameAndTurnOnAnyOverlap) {
  // Each zombie with a wall three cells ahead of it: right of the one that walks left and
  // right, below the one that walks up and down. Both set off that way.
  struct Case {
    const char* name;
    const char* rows;
    int cell;
    Vec3 ahead;  // one unit along the way it sets off
  };
  const Case cases[] = {
      {"left and right", "00000000 00000000 00000000 00000000 00000000 0S001000 00000000 00000000", 41, {1, 0, 0}},
      {"up and down", "00000000 00000000 0R000000 00000000 00000000 01000000 00000000 00000000", 17, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(board(c.rows, 8, 62));
    platform::Object& zombie = tile(c.cell);
    // Projects the position onto the starting direction, so the value grows while the zombie heads
    // on and shrinks after the turn, and the same checks serve both axes.
    auto along = [&] { return (zombie.localPosition.x * c.ahead.x) + (zombie.localPosition.y * c.ahead.y); };
    auto headingOn = [&] {
      // get yields null when the tile lacks the component, which is how the two kinds of zombie
      // are told apart.
      if (auto* h = zombie.get<Zombie_Horizonal>()) return h->goingRight();
      return zombie.require<Zombie_Vertical>().goingDown();
    };
    const float from = along();
    runner.frames(10);
    EXPECT_FLOAT_EQ(along(), from + 20) << "2 units a frame";
    EXPECT_TRUE(headingOn());
    // It meets the wall once its edge passes the wall's: 90 wide each, 300 apart, so after 105 units.
    runner.runUntil([&] { return !headingOn(); }, 5);
    // The edges are 300 - 90 = 210 units apart. Steps of 2 bring them level at 210 and into
    // overlap at 212; the tolerance allows one step either side.
    EXPECT_NEAR(along(), from + 212, 2.01);
    const float turnedAt = along();
    runner.frames(10);
    EXPECT_FLOAT_EQ(along(), turnedAt - 20) << "and walks back at the same pace";
  }
}

TEST_F(Outcomes, DestroyerRemovesItselfOrItsChild) {
  openGame();
  // Builds an object with one child named "Spark" and a Destroyer set up before its first frame.
  // The settings are captured by value, so the recipe does not depend on this call's parameters.
  auto make = [&](bool onCreate, float delay, bool child) -> platform::Object& {
    auto recipe = platform::makeTemplate("Effect", [=](platform::Object& root) {
      root.createChild("Spark");
      auto& d = root.add<Destroyer>();
      d.destroyOnCreate = onCreate;
      d.createDestroyDelay = delay;
      d.findChild = child;
      d.namedChild = "Spark";
    });
    return scene().instantiate(*recipe, {0, 0, 0});
  };
  platform::Object& timed = make(true, 1.5f, false);
  platform::Object& pruned = make(true, 0, true);
  platform::Object& kept = make(false, 0, false);
  runner.frame();
  EXPECT_EQ(pruned.childCount(), 0u) << "the named child goes at once";
  // With the frame above this makes 89 frames, about 1.48 s, still short of the 1.5 s delay; two
  // more bring it to about 1.52 s.
  runner.frames(88);
  EXPECT_FALSE(timed.destroyed());
  runner.frames(2);
  // find goes by name, and the timed object was made first, so getting the pruned one shows that
  // the timed one has gone.
  EXPECT_EQ(scene().find("Effect"), &pruned) << "1.5 s later the timed one is gone";

  auto& d = kept.require<Destroyer>();
  // Calls go by method name and take effect in a later frame, hence the frame stepped before each
  // check. Disabling comes first because a disabled child can still be found, while a destroyed
  // one cannot.
  d.invoke("DisableChildObject", 0);
  runner.frame();
  EXPECT_FALSE(kept.findChild("Spark")->activeSelf());
  d.invoke("DestroyChildObject", 0);
  runner.frame();
  EXPECT_EQ(kept.childCount(), 0u);
  d.invoke("DestroyChildObject", 0);  // no child of that name: nothing
  d.invoke("DestroySelf", 0);
  runner.frames(2);
  EXPECT_EQ(scene().find("Effect"), &pruned);
}

TEST_F(Outcomes, BuiltInLevelsPlayFromTheFirstPressToTheNextLevel) {
  struct Case {
    int level;
    const char* presses;
  };
  for (Case c : {Case{1, "RLR"}, Case{2, "DUD"}, Case{3, "RD"}}) {
    SCOPED_TRACE(c.level);
    // Each level starts from a scene made by the game's own builder, so real level data is played
    // here and not a board from this test.
    runner.engine().registerScene("Game_Scene", content::buildGameScene);
    openGame();
    goToLevel(c.level);
    pressAll(c.presses);
    // A search and not an equality, since the solved value of x comes before these words.
    EXPECT_NE(message().find(" Level Complete!"), std::string::npos) << message();
    settle();
    EXPECT_EQ(controller().getCurrentLevel(), c.level + 1);
    // Only a line that begins with "error" fails; the word further along in a line is accepted.
    for (auto& line : runner.logLines()) EXPECT_EQ(line.rfind("error", 0), std::string::npos) << line;
  }
}

}  // namespace
