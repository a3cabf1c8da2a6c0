// Played by hints alone at a child's pace (`xmarks replay --hints`): at every rest the Hint
// button, then the button that pulses, some time after it began to pulse.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "app/replay.hpp"
#include "app/solver_commands.hpp"
#include "game/board/game_controller2.hpp"
#include "game/generator/level_draw.hpp"
#include "game/generator/shortest_path.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/rules/tiles.hpp"
#include "game/solver/solver.hpp"
#include "game/solver/timed_search.hpp"

namespace {

struct HintRun {
  int status;
  std::string out, err;
};

HintRun byHints(int level, double pace, std::uint32_t seed) {
  app::ReplayOptions options{level, "", seed};
  options.hintsPace = pace;
  std::ostringstream out, err;
  const int status = app::runReplay(options, out, err);
  return {status, out.str(), err.str()};
}

// The direction presses made before the level was won; -1 if it was not.
int pressesToWin(const std::string& lines) {
  const std::size_t won = lines.find("Level Complete!");
  if (won == std::string::npos) return -1;
  const std::string played = lines.substr(0, won);
  static const std::regex press("(^|\n)press [UDLR]: ");
  return int(std::distance(std::sregex_iterator(played.begin(), played.end(), press), std::sregex_iterator()));
}

// Attempts lost: the level laid out again other than by a press of Retry.
int attemptsLost(const std::string& lines) {
  int lost = 0;
  std::istringstream in(lines);
  std::string line, before;
  for (; std::getline(in, line); before = line)
    if (line == "retry" && before.rfind("press A: ", 0) != 0) ++lost;
  return lost;
}

constexpr double kPaces[] = {0.4, 0.7, 1.2, 2.0};

// Tools outside the game read these lines as they read replay's: a hint's line, then the
// press it showed; a wait is its own line, and the press shown once safe another.
TEST(HintsAtAChildsPace, SayWhatTheyShowInReplaysOwnLines) {
  const HintRun one = byHints(1, 0.7, 3);
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out.substr(0, one.out.find("level 2\n")),
            "level 1\nbuttons UDLR\nequation x-3=12\n"
            "press T: hint R\npress R: x-1=14\npress T: hint L\npress L: x-2=13\npress T: hint R\n"
            "press R: x=15 Level Complete!\n");

  // Level 32's zombie walks the row the piece must cross: the hint waits for it.
  const HintRun zombie = byHints(32, 0.4, 3);
  ASSERT_EQ(zombie.status, 0) << zombie.err;
  std::smatch wait;
  ASSERT_TRUE(std::regex_search(zombie.out, wait, std::regex("press T: hint wait\nhint ([UDLR])\npress ([UDLR]): ")))
      << zombie.out;
  EXPECT_EQ(wait[1], wait[2]) << "the press made is the one shown once the wait is over";
  EXPECT_GE(pressesToWin(zombie.out), 0) << zombie.out;

  // Level 37 at 0.7 s: after two presses no way on is left in the child's time as guessed;
  // Retry pulses and is pressed like any button shown, the child's time to it is one more of
  // theirs, and from the start again the hints win.
  const HintRun again = byHints(37, 0.7, 2);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(std::regex_search(again.out, std::regex("\npress T: hint retry\npress A: [^\n]+\nretry\n")))
      << again.out;
  EXPECT_GE(pressesToWin(again.out), 0) << again.out;
  EXPECT_EQ(attemptsLost(again.out), 0) << again.out;

  const HintRun fast = byHints(1, 0, 3);
  EXPECT_EQ(fast.status, 2);
  EXPECT_EQ(fast.err, "xmarks replay: --hints takes the seconds a press takes, more than 0 and at most 60, not 0\n");
}

// Wherever nothing walks, a child at any pace wins by the hints alone, in the fewest presses:
// every built-in level without a zombie and twenty generated ones, at four paces.
TEST(HintsAtAChildsPace, WinEveryStillLevelAndTwentyGeneratedOnesAtEveryPace) {
  const solver::Geometry geometry = app::gameGeometry();
  for (int level = 1; level <= kBuiltinLevelCount; ++level) {
    const game::Level rules = game::levelOf(builtinLevels()[std::size_t(level - 1)]);
    if (game::hasWalkers(rules)) continue;
    const std::size_t fewest = solver::solve(rules, geometry)->size();
    for (double pace : kPaces) {
      const HintRun run = byHints(level, pace, std::uint32_t(level));
      EXPECT_EQ(pressesToWin(run.out), int(fewest)) << "level " << level << " at " << pace << " s\n" << run.out;
    }
  }
  platform::Log quiet;
  ShortestPath holder;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    platform::Random random(seed);
    const game::Level rules = game::levelOf(makeGeneratedRecord(drawLevel(random, quiet, holder.astar)));
    const std::size_t fewest = solver::solve(rules, geometry)->size();
    for (double pace : kPaces) {
      const HintRun run = byHints(kBuiltinLevelCount + 1, pace, seed);
      EXPECT_EQ(pressesToWin(run.out), int(fewest)) << "level 51 of seed " << seed << " at " << pace << " s\n" << run.out;
    }
  }
}

// Where zombies walk, a press shown is safe whenever in the child's time it comes: followed,
// the hints never lose an attempt, though at a slow pace they may find no way a child could
// time and say so (level 38's only way stops the piece where a zombie passes every 0.6 s).
// Level 45 at a quick child's pace, and level 34 at any, are won; so are the narrow ways of
// levels 33 and 43 at 0.7 s and level 32 at 2 s, which a hint planning for a wider time than
// the child's own (its slowest press and a quarter more) never found.
TEST(HintsAtAChildsPace, NeverLoseWhereZombiesWalk) {
  const struct {
    int level;
    double pace;
    bool won;
  } cases[] = {{45, 0.4, true}, {45, 1.2, false}, {34, 0.4, true}, {34, 2.0, true}, {32, 0.7, true},
               {38, 0.4, false}, {33, 0.7, true}, {43, 0.7, true}, {32, 2.0, true}};
  for (const auto& c : cases) {
    const HintRun run = byHints(c.level, c.pace, 1);
    EXPECT_EQ(attemptsLost(run.out), 0) << "level " << c.level << " at " << c.pace << " s\n" << run.out;
    if (c.won) {
      EXPECT_GE(pressesToWin(run.out), 0) << "level " << c.level << " at " << c.pace << " s\n" << run.out;
    }
  }
}

// The search a child's hint comes from may stop part way through a moment of rest and go on
// at the next step (a frame's work in the browser): however finely its work is cut, it finds
// the same press, after the same wait, by the same way, as in one go.
TEST(HintsAtAChildsPace, TheSearchFindsTheSameWayHoweverItsWorkIsCut) {
  const solver::Geometry geometry = app::gameGeometry();
  const solver::PressTiming child{24, 60}, later{0, 40};
  for (int level : {32, 45}) {
    const game::Level rules = game::levelOf(builtinLevels()[std::size_t(level - 1)]);
    const game::Attempt start = game::attemptAtStart(rules);
    solver::PatientSearch whole(rules, geometry, start, child, later, 6);
    ASSERT_TRUE(whole.advance(std::numeric_limits<std::size_t>::max())) << level;
    for (std::size_t cut : {3, 100}) {
      solver::PatientSearch pieces(rules, geometry, start, child, later, 6);
      long steps = 0;
      while (!pieces.advance(cut)) ++steps;
      EXPECT_GT(steps, 0) << "level " << level << " in steps of " << cut << " did not pause";
      ASSERT_EQ(pieces.answer().has_value(), whole.answer().has_value()) << level << " cut " << cut;
      if (!whole.answer()) continue;
      EXPECT_EQ(pieces.answer()->press, whole.answer()->press) << level << " cut " << cut;
      EXPECT_EQ(pieces.answer()->waitFrames, whole.answer()->waitFrames) << level << " cut " << cut;
      EXPECT_EQ(pieces.answer()->way, whole.answer()->way) << level << " cut " << cut;
    }
  }
}

// Planned while the piece glides from a press, the search starts from the rest that press
// comes to: the same way on, after the same wait, as a search begun there.
TEST(HintsAtAChildsPace, TheSearchFromAPressJustMadeStartsWhereThePieceComesToRest) {
  const solver::Geometry geometry = app::gameGeometry();
  const solver::PressTiming child{24, 60}, later{20, 66};
  const game::Level rules = game::levelOf(builtinLevels()[32 - 1]);
  const game::Attempt start = game::attemptAtStart(rules);
  solver::PatientSearch fromPress(rules, geometry, start, game::Press::Right, child, later, 40);
  ASSERT_TRUE(fromPress.advance(std::numeric_limits<std::size_t>::max()));
  ASSERT_TRUE(fromPress.answer()) << "level 32 after Right";

  // The same glide played frame by frame to its rest, and searched from there.
  solver::FramePlay play(rules, geometry, start.equation);
  long frames = 0;
  play.frame(game::Press::Right);
  for (++frames; !play.atRest(); ++frames) play.frame(std::nullopt);
  ASSERT_LT(frames, 40);
  EXPECT_EQ(fromPress.lead(), 40);
  solver::PatientSearch fromRest(rules, geometry, play.attempt(), child, later, 40 - frames);
  ASSERT_TRUE(fromRest.advance(std::numeric_limits<std::size_t>::max()));
  ASSERT_TRUE(fromRest.answer());
  EXPECT_EQ(fromPress.answer()->press, fromRest.answer()->press);
  EXPECT_EQ(fromPress.answer()->waitFrames, fromRest.answer()->waitFrames);
  EXPECT_EQ(fromPress.answer()->way, fromRest.answer()->way);
}

// A search planned from sooner than its answer is due (the hint asks it while the piece is
// still on its way, and the answer takes time): a press whose wait is over before the answer
// comes is shown when it comes, so it must lose nothing whenever in the child's time after
// that it is made. Played frame by frame from the level's start at every such moment (on level
// 37, a press safe after its wait is met by the zombie's next pass 300 frames on).
TEST(HintsAtAChildsPace, APressShownWhenItsAnswerComesIsSafeFromThen) {
  const solver::Geometry geometry = app::gameGeometry();
  const solver::PressTiming child{24, 60}, later{20, 66};
  int shownLate = 0;
  for (const auto& [level, presses] : {std::pair{37, "URRUURUR"}, std::pair{45, "DUDUDDRRDR"}}) {
    const game::Level rules = game::levelOf(builtinLevels()[std::size_t(level - 1)]);
    // The fewest presses' way to a rest (each made as the piece comes to rest), then `rested`
    // frames standing, then `press` (none: standing on).
    auto played = [&](std::size_t madeFirst, long rested, std::optional<game::Press> press) {
      auto play = std::make_unique<solver::FramePlay>(rules, geometry, game::attemptAtStart(rules).equation);
      for (std::size_t n = 0; n < madeFirst; ++n) {
        play->frame(game::pressOfLetter(presses[n]));
        while (!play->atRest() && play->outcome() == game::Outcome::Playing) play->frame(std::nullopt);
      }
      for (long k = 0; k < rested && play->outcome() == game::Outcome::Playing; ++k) play->frame(std::nullopt);
      if (press && play->outcome() == game::Outcome::Playing) {
        play->frame(press);
        while (!play->atRest() && play->outcome() == game::Outcome::Playing) play->frame(std::nullopt);
      }
      return play;
    };
    for (std::size_t made = 0; made < std::char_traits<char>::length(presses); ++made) {
      const game::Attempt from = played(made, 0, std::nullopt)->attempt();
      ASSERT_EQ(from.outcome, game::Outcome::Playing) << level << " after " << made;
      for (long ready : {0L, 40L, 150L, 300L}) {
        solver::PatientAsk ask{rules, geometry, from, std::nullopt, child, later, 6};
        ask.ready = ready;
        solver::PatientSearch search(ask);
        search.advance(std::numeric_limits<std::size_t>::max());
        if (!search.answer()) continue;
        const solver::PatientPress& answer = *search.answer();
        const long shown = std::max(answer.waitFrames, search.ready());
        if (answer.waitFrames < search.ready()) ++shownLate;
        for (long k = shown + child.earliest; k <= shown + child.latest; ++k) {
          const auto play = played(made, search.lead() + k, game::pressOfLetter(answer.press));
          EXPECT_NE(play->outcome(), game::Outcome::Lost)
              << "level " << level << " after " << made << " presses, due " << ready << ": " << answer.press
              << " after " << answer.waitFrames << ", made " << k << " frames on";
        }
      }
    }
  }
  EXPECT_GT(shownLate, 0) << "no answer was shown later than its wait";
}

}  // namespace
