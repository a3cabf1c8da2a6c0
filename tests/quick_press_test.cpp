#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/solver_commands.hpp"
#include "content/game_scene.hpp"
#include "content/scenes.hpp"
#include "game/board/game_controller2.hpp"
#include "game/player/player_controller.hpp"
#include "platform/headless/headless.hpp"

// A child presses whatever is on screen, as fast as a key repeats: straight after the game
// scene opens and straight after a level change, while the board is still being laid out.
// Every such press either does what its button says or nothing, and the direction press
// that follows it moves the piece once the board stands.

namespace {

namespace names = content::names;

const char* const kButtons[] = {names::kUp,    names::kDown, names::kLeft, names::kRight,
                                names::kRetry, names::kHelp, names::kHome, names::kPrevious};

// How the board came to be laid out just before the quick press.
enum class Change { SceneOpened, BackALevel, LevelWon };

struct QuickPress {
  Change change;
  const char* button;
  int framesAfter;  // frames run between the change and the press
};

std::string describe(const QuickPress& c) {
  const char* change = c.change == Change::SceneOpened ? "scene opened"
                       : c.change == Change::BackALevel ? "back a level"
                                                         : "level won";
  return std::string(c.button) + " in frame " + std::to_string(c.framesAfter + 1) + " after " + change;
}

std::vector<QuickPress> allQuickPresses() {
  std::vector<QuickPress> cases;
  for (Change change : {Change::SceneOpened, Change::BackALevel, Change::LevelWon})
    for (const char* button : kButtons)
      for (int frames = 0; frames < 10; ++frames) cases.push_back({change, button, frames});
  return cases;
}

class QuickPresses : public ::testing::TestWithParam<QuickPress> {
 protected:
  platform::headless::Runner runner;
  app::GameView view{runner};

  QuickPresses() {
    runner.engine().random().seed(11);
    content::registerScenes(runner.engine());
  }

  // Brings the game to the moment of the change; the change's own frame has run.
  void change(Change how) {
    runner.engine().loadSceneNow("Game_Scene");
    if (how == Change::SceneOpened) return;
    ASSERT_TRUE(app::settleLevel(runner));
    if (how == Change::BackALevel) {
      runner.click(names::kPrevious);
      runner.frame();
      return;
    }
    // Level 49 is won; the change is the frame in which level 50 starts to lay out.
    runner.click(names::kPrevious);
    runner.frame();
    ASSERT_TRUE(app::settleLevel(runner));
    const auto solution = solver::solve(game::levelOf(view.controller()->levels().at(48)), app::gameGeometry());
    ASSERT_TRUE(solution.has_value());
    ASSERT_TRUE(app::playSolution(runner, *solution, app::Until::Win).won);
    ASSERT_TRUE(runner.runUntil([&] { return view.level() == 50; }, 3));
  }

  std::vector<std::string> errorLines() const {
    std::vector<std::string> out;
    for (const std::string& line : runner.logLines())
      if (line.rfind("error", 0) == 0) out.push_back(line);
    return out;
  }
};

TEST_P(QuickPresses, DoWhatTheirButtonSaysOrNothingAndTheNextPressMoves) {
  const QuickPress c = GetParam();
  SCOPED_TRACE(describe(c));
  ASSERT_NO_FATAL_FAILURE(change(c.change));
  const int levelBefore = view.level();

  // The direction the level on the board offers, pressed in the very next frame as a key
  // held down repeats.
  const LevelRecord& record = view.controller()->levels().at(std::size_t(view.level() - 1));
  const bool upDown = record.getRecord("buttonDisplay").getBool("showAll") ||
                      record.getRecord("buttonDisplay").getBool("showUpDown");
  const char* next = upDown ? names::kDown : names::kRight;

  runner.frames(c.framesAfter);
  runner.click(c.button);
  runner.frame();
  runner.click(next);
  runner.frame();
  const std::string button = c.button;
  if (button == names::kHome) {
    ASSERT_TRUE(runner.runUntil([&] { return runner.scene().name() == "Home_Scene"; }, 1));
    EXPECT_EQ(errorLines(), std::vector<std::string>{});
    return;
  }

  // The board stands; the quick press did its work and counted only when it did.
  ASSERT_TRUE(app::settleLevel(runner)) << "the board never stood after the quick presses";
  const int expectedRedos = button == names::kRetry ? 1 : 0;
  EXPECT_EQ(view.controller()->getRedosCount(), expectedRedos);
  const int expectedLevel = button == names::kPrevious ? levelBefore - 1 : levelBefore;
  EXPECT_EQ(view.level(), expectedLevel);

  // A direction press now moves the piece and the equation.
  if (button == names::kHelp) runner.click(names::kHelpClose), runner.frame();
  char offered = 0;
  for (char letter : {'U', 'D', 'L', 'R'})
    if (!offered && view.button(letter)->activeSelf()) offered = letter;
  ASSERT_NE(offered, 0);
  const std::string equationBefore = view.message();
  const int stepsBefore = view.piece()->getStepsMoved();
  runner.click(view.button(offered)->name());
  runner.frame();
  EXPECT_EQ(view.piece()->getStepsMoved(), stepsBefore + 1) << "press " << offered << " was not taken";
  EXPECT_NE(view.message(), equationBefore);
  EXPECT_EQ(errorLines(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(FirstTenFrames, QuickPresses, ::testing::ValuesIn(allQuickPresses()),
                         [](const ::testing::TestParamInfo<QuickPress>& info) {
                           std::string name = describe(info.param);
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace

namespace {

// Two keys in one frame: the retry hides the piece for its new lay-out, so the press that
// follows in the same frame finds no piece to move and changes nothing.
TEST(QuickPressesInOneFrame, APressBehindARetryMovesNothingUntilTheBoardStands) {
  platform::headless::Runner runner;
  runner.engine().random().seed(11);
  content::registerScenes(runner.engine());
  runner.engine().loadSceneNow("Game_Scene");
  ASSERT_TRUE(app::settleLevel(runner));
  app::GameView view(runner);
  const std::size_t soundsBefore = runner.audio().played.size();

  runner.click(names::kRetry);
  runner.click(names::kDown);
  runner.frame();
  EXPECT_EQ(view.piece()->getStepsMoved(), 0);
  EXPECT_TRUE(view.piece()->isAtRest());
  ASSERT_EQ(runner.audio().played.size(), soundsBefore + 1) << "only the retry's own sound";
  EXPECT_EQ(view.controller()->getRedosCount(), 1);
}

}  // namespace
