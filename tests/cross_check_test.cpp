#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/game_view.hpp"
#include "app/solver_commands.hpp"
#include "content/game_scene.hpp"
#include "content/scenes.hpp"
#include "game/board/game_controller2.hpp"
#include "game/equation/equation_manager.hpp"
#include "game/generator/level_draw.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/levels/cell_codes.hpp"
#include "game/levels/level.hpp"
#include "game/levels/level_check.hpp"
#include "game/obstacles/variable_block_controller.hpp"
#include "game/obstacles/zombie_horizonal.hpp"
#include "game/obstacles/zombie_vertical.hpp"
#include "game/player/player_controller.hpp"
#include "game/scores/play_report.hpp"
#include "game/rules/attempt.hpp"
#include "game/rules/tiles.hpp"
#include "game/solver/timed_search.hpp"
#include "platform/headless/headless.hpp"

// Random presses at random moments in the real game, held frame by frame beside the rules'
// own play of the same presses: at every rest the board on screen (the piece's cell, the
// equation, the key, the blocks, the buttons, the zombies) is the rules' attempt, every
// attempt ends in the frame the rules end it and as they end it, and nothing is logged as
// an error. The boards: the built-in levels, generated ones and boards a teacher might make,
// with every kind of tile.

namespace {

struct Trial {
  std::string name;
  LevelRecord record;
};

// How many generated levels and teachers' boards: fewer where the sanitizers slow the game.
int countFromEnvironment(const char* name, int otherwise) {
  const char* set = std::getenv(name);
  return set && *set ? std::atoi(set) : otherwise;
}

std::vector<Trial> builtinTrials() {
  std::vector<Trial> trials;
  const std::vector<LevelRecord>& levels = builtinLevels();
  for (std::size_t i = 0; i < levels.size(); ++i) trials.push_back({"level " + std::to_string(i + 1), levels[i]});
  return trials;
}

std::vector<Trial> generatedTrials(int count) {
  std::vector<Trial> trials;
  platform::Log quiet;
  ShortestPath holder;
  for (int seed = 1; seed <= count; ++seed) {
    platform::Random random(std::uint32_t(seed) * 7919u);
    trials.push_back(
        {"generated level of seed " + std::to_string(seed), makeGeneratedRecord(drawLevel(random, quiet, holder.astar))});
  }
  return trials;
}

// A board as a teacher might draw one: any tile anywhere, zombies, switches, traps, keys and
// doors among them, any steps and either pair of buttons or both.
LevelRecord teachersBoard(std::mt19937& rng) {
  for (;;) {
    std::array<int, 64> map{};
    const int filled = int(rng() % 40);
    for (int n = 0; n < filled; ++n) map[rng() % 64] = int(1 + rng() % 31);
    const int start = int(rng() % 64), end = int(rng() % 64);
    if (rng() % 4) map[std::size_t(start)] = 0;
    if (rng() % 4) map[std::size_t(end)] = 0;
    std::array<int, 4> steps{};
    for (int& s : steps) s = int(1 + rng() % (rng() % 3 ? 3 : game::kMaxSteps));
    const int buttons = int(rng() % 3);
    const LevelRecord record =
        makeLevelRecord(map, start, end, steps, rng() % 2 == 0, buttons == 0, buttons == 1, buttons == 2, rng() % 2 == 0);
    // Only boards the level check lets in: levelOf refuses the others.
    try {
      (void)game::levelOf(record);
    } catch (const game::UnplayableLevel&) {
      continue;
    }
    return record;
  }
}

std::vector<Trial> teachersTrials(int count) {
  std::vector<Trial> trials;
  std::mt19937 rng(2024);
  for (int n = 1; n <= count; ++n) trials.push_back({"teacher's board " + std::to_string(n), teachersBoard(rng)});
  return trials;
}

std::string text(const game::Attempt& a) {
  std::string t = "piece at row " + std::to_string(a.row) + " column " + std::to_string(a.column) + ", equation " +
                  game::equationText(a.equation) + (a.keyHeld() ? ", key held" : "") + ", keys gone " +
                  std::to_string(a.keysTaken) + (a.closedA ? ", A closed" : "") + (a.closedB ? ", B closed" : "") +
                  ", buttons " + std::to_string(a.shown);
  for (const game::Walker& w : a.walkers)
    t += ", zombie of cell " + std::to_string(w.cell) + " at " + std::to_string(w.along) + (w.forward ? " ahead" : " back");
  return t;
}

// The game held beside the rules on one board.
class SideBySide {
 public:
  SideBySide(const Trial& trial, std::uint32_t seed) : level_(game::levelOf(trial.record)), rng_(seed) {
    runner_.engine().random().seed(seed);
    content::registerScenes(runner_.engine());
    auto levels = std::make_shared<std::vector<LevelRecord>>(builtinLevels());
    (*levels)[std::size_t(kBuiltinLevelCount - 1)] = trial.record;
    runner_.engine().registerScene("Game_Scene", [levels](platform::Scene& s) { content::buildGameSceneWith(s, *levels); });
    runner_.engine().loadSceneNow("Game_Scene");
    // Nobody's play: the class service hears nothing, and the level is not solved for it.
    content::playReportOf(runner_.scene())->hush();
  }

  // Up to `presses` presses, over as many attempts as they take; stops at a win.
  void play(int presses) {
    app::GameView view(runner_);
    std::uint64_t before = 0;
    // A level lost before any press (its piece laid out on a wall) is played a few times.
    for (int attempt = 1; presses > 0 && attempt <= 6; ++attempt) {
      // A fresh lay-out with the piece ready. A halted piece that something touches again
      // has its attempt end again, and a retry of its own may come later still: whatever
      // is pending then is not waited for.
      ASSERT_TRUE(view.runUntil(
          [&] {
            return view.level() != kBuiltinLevelCount || (view.layout() != before && view.layout() != 0 && piece().canMove());
          },
          app::kLayOutSeconds))
          << "attempt " << attempt << " is never laid out";
      // A piece laid out on its chest wins before any press.
      if (view.level() != kBuiltinLevelCount) return;
      before = view.layout();
      solver::FramePlay rules(level_, app::gameGeometry(), equationOnScreen());
      int wait = nextWait();
      for (int frame = 1;; ++frame) {
        SCOPED_TRACE("attempt " + std::to_string(attempt) + ", frame " + std::to_string(frame));
        ASSERT_LT(frame, 20000) << "the attempt never ends nor rests";
        std::optional<game::Press> press;
        if (presses > 0 && wait-- <= 0) {
          press = pressAmongShown(view);
          wait = nextWait();
          if (press) {
            --presses;
            runner_.click(view.button(game::letterOf(*press))->name());
          }
        }
        runner_.frame();
        rules.frame(press);
        // The retry of an attempt that ended twice lays the level out under this one.
        if (view.layout() != before) break;
        const game::Outcome outcome = outcomeOnScreen();
        ASSERT_EQ(int(outcome), int(rules.outcome())) << "0 playing, 1 lost, 2 won; the screen says " << view.message();
        if (outcome == game::Outcome::Won) return;
        if (outcome == game::Outcome::Lost) break;
        if (!atRestOnScreen()) continue;
        ASSERT_TRUE(rules.atRest()) << "the piece rests on screen, not by the rules";
        ASSERT_EQ(text(attemptOnScreen()), text(rules.attempt()))
            << "on the board " << encodeMapRows(level_.map) << ", start " << level_.start << ", chest " << level_.end;
        if (presses == 0) return;
      }
    }
  }

  std::vector<std::string> errorLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : runner_.logLines())
      if (line.rfind("error", 0) == 0) lines.push_back(line);
    return lines;
  }

 private:
  // Mostly a pause at rest, now and then a press hard on the last one, while the piece glides.
  int nextWait() { return rng_() % 3 == 0 ? int(rng_() % 4) : int(rng_() % 40); }

  std::optional<game::Press> pressAmongShown(app::GameView& view) {
    std::vector<game::Press> shown;
    for (game::Press press : game::kPresses)
      if (view.button(game::letterOf(press))->activeInHierarchy()) shown.push_back(press);
    if (shown.empty()) return std::nullopt;
    return shown[rng_() % shown.size()];
  }

  Game_Controller2& controller() { return *app::GameView(runner_).controller(); }
  Player_Controller& piece() { return *app::GameView(runner_).piece(); }

  game::Equation equationOnScreen() {
    const Equation_Manager& e = runner_.scene().requireWithTag("EquationManager").require<Equation_Manager>();
    return {e.getA(), e.getB(), e.getC(), e.getD()};
  }

  bool atRestOnScreen() {
    Player_Controller& p = piece();
    return p.canMove() && p.object().localPosition == p.getTargetPos();
  }

  game::Outcome outcomeOnScreen() {
    Player_Controller& p = piece();
    if (p.canMove()) return game::Outcome::Playing;
    const std::string message = app::GameView(runner_).message();
    const std::string won = " Level Complete!";
    const bool isWin = message.size() >= won.size() && message.compare(message.size() - won.size(), won.size(), won) == 0;
    return isWin ? game::Outcome::Won : game::Outcome::Lost;
  }

  // What the scene's objects show, read from them alone.
  game::Attempt attemptOnScreen() {
    Game_Controller2& c = controller();
    Player_Controller& p = piece();
    game::Attempt a;
    const auto place = c.placeOf(p.object().position());
    a.row = (*place)[0];
    a.column = (*place)[1];
    a.equation = equationOnScreen();
    const game::SwitchableBlocks blocks = game::switchableBlocks(level_);
    const platform::Object& grid = *c.grid();
    for (int cell = 0; cell < 64; ++cell) {
      const platform::Object& tile = grid.child(std::size_t(cell));
      if (tile.tag() == "Key" && !tile.require<platform::Image>().enabled) a.keysTaken |= std::uint64_t(1) << cell;
      if (const auto* block = tile.get<Variable_Block_Controller>(); block && block->isBlocked) {
        if (cell == blocks.firstA) a.closedA = true;
        else if (cell == blocks.firstB) a.closedB = true;
        else ADD_FAILURE() << "the block of cell " << cell << " is closed, and it is not the first of its letter";
      }
      if (const auto* z = tile.get<Zombie_Horizonal>()) a.walkers.push_back({cell, tile.localPosition.x, z->goingRight()});
      if (const auto* z = tile.get<Zombie_Vertical>()) a.walkers.push_back({cell, tile.localPosition.y, z->goingDown()});
    }
    const bool shownWithKey = p.object().require<platform::Image>().picture.id == "piece_key";
    if (shownWithKey != a.keyHeld())
      ADD_FAILURE() << "the piece is shown " << (shownWithKey ? "with" : "without") << " a key, and the board "
                    << (a.keyHeld() ? "without one" : "with every key");
    a.shown = 0;
    for (game::Press press : game::kPresses)
      if (app::GameView(runner_).button(game::letterOf(press))->activeSelf()) a.shown |= game::wayOf(press).button;
    return a;
  }

  game::Level level_;
  std::mt19937 rng_;
  platform::headless::Runner runner_;
};

void playEach(const std::vector<Trial>& trials, int presses) {
  std::uint32_t seed = 1;
  for (const Trial& trial : trials) {
    SCOPED_TRACE(trial.name);
    SideBySide game(trial, seed++);
    game.play(presses);
    EXPECT_EQ(game.errorLines(), std::vector<std::string>{});
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(CrossCheck, RandomPlayOnTheBuiltInLevelsIsTheRulesPlayAtEveryRest) { playEach(builtinTrials(), 24); }

TEST(CrossCheck, RandomPlayOnGeneratedLevelsIsTheRulesPlayAtEveryRest) {
  playEach(generatedTrials(countFromEnvironment("XMARKS_CROSS_CHECK_GENERATED", 1000)), 8);
}

TEST(CrossCheck, RandomPlayOnTeachersBoardsIsTheRulesPlayAtEveryRest) {
  playEach(teachersTrials(countFromEnvironment("XMARKS_CROSS_CHECK_BOARDS", 1000)), 10);
}

}  // namespace
