// The rules on their own (game/rules/): what a touch does, what a trap swaps, the equation
// of a level, and the game and the rules agreeing on an attempt at every moment of rest.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/game_setup.hpp"
#include "app/game_view.hpp"
#include "content/scenes.hpp"
#include "game/board/game_controller2.hpp"
#include "game/board/hint_controller.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/levels/level.hpp"
#include "game/rules/attempt.hpp"
#include "game/rules/equation.hpp"
#include "game/solver/solver.hpp"
#include "platform/headless/headless.hpp"

namespace {

using game::TileRule;
using game::TouchEffect;

TEST(Rules, WhatATouchDoesDependsOnTheTileWhatIsHeldAndWhatIsClosed) {
  struct Case {
    TileRule rule;
    bool keyHeld, blockClosed;
    TouchEffect effect;
  };
  const Case cases[] = {
      {TileRule::Floor, false, false, TouchEffect::Nothing},   {TileRule::Trap, true, true, TouchEffect::Nothing},
      {TileRule::Fails, true, false, TouchEffect::Fails},      {TileRule::Zombie, true, false, TouchEffect::Fails},
      {TileRule::Key, false, false, TouchEffect::TakeKey},     {TileRule::Door, false, false, TouchEffect::Fails},
      {TileRule::Door, true, false, TouchEffect::Nothing},     {TileRule::SwitchA, false, false, TouchEffect::CloseBlock},
      {TileRule::SwitchB, false, true, TouchEffect::CloseBlock}, {TileRule::BlockA, true, false, TouchEffect::Nothing},
      {TileRule::BlockA, false, true, TouchEffect::Fails},     {TileRule::BlockB, false, true, TouchEffect::Fails},
  };
  for (const Case& c : cases)
    EXPECT_EQ(game::touchEffect(c.rule, c.keyHeld, c.blockClosed), c.effect)
        << int(c.rule) << " key " << c.keyHeld << " closed " << c.blockClosed;
}

// Only the first block of a letter in cell order closes, and only a switch closes it.
TEST(Rules, ASwitchClosesTheFirstBlockOfItsLetterAndTouchingItThenEndsTheAttempt) {
  game::Level level = game::generatedLevel({}, 0, 63, {1, 1, 1, 1});
  level.map[10] = 19, level.map[12] = 19, level.map[20] = 18, level.map[30] = 16, level.map[31] = 17;
  const game::SwitchableBlocks blocks = game::switchableBlocks(level);
  EXPECT_EQ(blocks.firstA, 10);
  EXPECT_EQ(blocks.firstB, -1);
  game::Attempt a = game::attemptAtStart(level);
  EXPECT_FALSE(game::touchEnds(level, blocks, a, 10)) << "an open block";
  EXPECT_TRUE(game::touchEnds(level, blocks, a, 31)) << "a door without the key";
  EXPECT_FALSE(game::touchEnds(level, blocks, a, 20));
  EXPECT_TRUE(a.closedA);
  EXPECT_TRUE(game::touchEnds(level, blocks, a, 10)) << "the closed block";
  EXPECT_FALSE(game::touchEnds(level, blocks, a, 12)) << "the second block of the letter stays open";
  EXPECT_FALSE(game::touchEnds(level, blocks, a, 30));
  EXPECT_TRUE(a.keyHeld());
  EXPECT_FALSE(game::touchEnds(level, blocks, a, 31)) << "a door with the key";

  // A switch whose block is not on the board (the level check refuses such a level) closes
  // nothing, and the scene, which shows the step, looks for no block.
  EXPECT_EQ(game::touch(level, blocks, a, 20).cell, 10);
  level.map[10] = level.map[12] = 0;
  game::Attempt b = game::attemptAtStart(level);
  EXPECT_EQ(game::touch(level, game::switchableBlocks(level), b, 20).what, game::Happened::Nothing);
  EXPECT_FALSE(b.closedA);
}

TEST(Rules, ATrapSwapsThePairOncePerVisit) {
  using game::kDown, game::kLeft, game::kRight, game::kUp, game::kAllButtons;
  struct Case {
    std::uint8_t shown;
    bool armed;
    std::optional<std::uint8_t> after;
  };
  const Case cases[] = {
      {kUp | kDown, true, kLeft | kRight}, {kLeft | kRight, true, kUp | kDown}, {kAllButtons, true, kLeft | kRight},
      {kUp | kDown, false, std::nullopt},  {kDown | kRight, true, std::nullopt},
  };
  for (const Case& c : cases) {
    game::Attempt a;
    a.shown = c.shown;
    a.trapArmed = c.armed;
    const bool sprang = game::standOnTrap(a).what == game::Happened::SwappedButtons;
    EXPECT_EQ(sprang ? std::optional<std::uint8_t>(a.shown) : std::nullopt, c.after) << int(c.shown) << " " << c.armed;
    EXPECT_FALSE(sprang && a.trapArmed) << "a trap that sprang waits until something leaves one";
  }
}

// The game's arithmetic: whatever the presses, the equation reads x = d exactly when they
// have carried the piece from the start cell to the chest's, and d is then the level's x.
TEST(Rules, TheEquationIsSolvedExactlyWhenThePressesReachTheChestsCell) {
  std::mt19937 random(5);
  for (const LevelRecord& record : builtinLevels()) {
    const game::Level level = game::levelOf(record);
    for (int x : {1, 7, 20}) {
      for (int walk = 0; walk < 40; ++walk) {
        game::Equation e = game::equationFor(level, x);
        int column = level.start % 8, row = level.start / 8;
        EXPECT_EQ(game::isSolved(e), level.start == level.end);
        for (int press = 0; press < 30; ++press) {
          const game::Press which = game::kPresses[random() % 4];
          const int step = level.stepOf(which);
          e = game::afterPress(e, which, step);
          column += game::wayOf(which).column * step;
          row += game::wayOf(which).row * step;
          const bool atChest = column == level.end % 8 && row == level.end / 8;
          ASSERT_EQ(game::isSolved(e), atChest) << game::equationText(e);
          if (atChest) {
            ASSERT_EQ(e.d, x);
          }
        }
      }
    }
  }
}

TEST(Rules, TheEquationReadsAsTheScreenShowsIt) {
  struct Case {
    game::Equation e;
    const char* text;
  };
  const Case cases[] = {{{5, 2, 4, 8}, "5x+2=4x+8"}, {{1, 0, 0, 7}, "x=7"},   {{-1, -3, 0, 0}, "-x-3=0"},
                        {{0, 4, 2, 0}, "4=2x"},       {{1, 0, -1, -5}, "x=-x-5"}};
  for (const Case& c : cases) EXPECT_EQ(game::equationText(c.e), c.text);
}

// At every moment of rest of a winning play, the attempt the scene holds is the one the
// rules reach by the same presses: the piece's cell, the key, the closed blocks, the buttons
// and the traps. (The hint starts its search from the scene's.)
TEST(Rules, TheGameHoldsTheRulesAttemptAtEveryRest) {
  const std::vector<LevelRecord>& records = builtinLevels();
  for (int n = 1; n <= int(records.size()); ++n) {
    const game::Level level = game::levelOf(records[std::size_t(n - 1)]);
    if (game::hasWalkers(level)) continue;
    SCOPED_TRACE("level " + std::to_string(n));
    const std::optional<std::string> solution = solver::solveStill(level);
    ASSERT_TRUE(solution.has_value());

    platform::headless::Runner runner;
    runner.engine().random().seed(3);
    content::registerScenes(runner.engine());
    runner.engine().loadSceneNow("Game_Scene");
    ASSERT_TRUE(app::stepDownToLevel(runner.engine(), n));
    app::GameView view(runner);
    ASSERT_TRUE(view.runUntil([&] { return view.laidOut(); }, 10));

    const game::SwitchableBlocks blocks = game::switchableBlocks(level);
    game::Attempt rules = game::attemptAtStart(level);
    ASSERT_FALSE(game::touchEnds(level, blocks, rules, level.start));
    for (std::size_t i = 0; i + 1 < solution->size(); ++i) {
      const std::optional<game::Attempt> held = attemptNow(*view.controller(), *view.piece());
      ASSERT_TRUE(held.has_value()) << "after " << i << " presses";
      // The scene draws the solution x of its equation; the rules take the scene's.
      if (i == 0) rules.equation = held->equation;
      EXPECT_EQ(*held, rules) << "after " << solution->substr(0, i);
      const char letter = (*solution)[i];
      ASSERT_EQ(game::pressFromRest(level, blocks, rules, *game::pressOfLetter(letter)), game::Outcome::Playing);
      runner.click(view.button(letter)->name());
      runner.frame();
      ASSERT_TRUE(view.runUntil([&] { return view.settled(); }, 30));
    }
  }
}

}  // namespace
