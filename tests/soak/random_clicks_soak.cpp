// A long soak of the whole game: a player who clicks whatever the screen holds at any
// frame, most of all in the first frames after a scene opens or a level is laid out, when
// the board is still being built. Now and then they play a level's solution, so the play
// reaches the generated levels and the finish too.
//
// It runs ten million frames (about 46 hours of play at 60 frames a second) unless
// XMARKS_SOAK_FRAMES says otherwise; the sanitizer build runs a shorter one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/solver_commands.hpp"
#include "content/game_scene.hpp"
#include "content/home_scene.hpp"
#include "content/name_scene.hpp"
#include "content/scenes.hpp"
#include "game/board/game_controller2.hpp"
#include "game/player/player_controller.hpp"
#include "game/screens/global_data.hpp"
#include "platform/headless/headless.hpp"
#include "solution_cache.hpp"

namespace {

std::uint64_t soakFrames() {
  if (const char* text = std::getenv("XMARKS_SOAK_FRAMES")) return std::strtoull(text, nullptr, 10);
  return 10'000'000;
}

constexpr int kEagerFrames = 10;          // frames after a change in which the player clicks most
constexpr double kEagerChance = 0.5;      // of a click in each of those frames
constexpr double kCalmChance = 0.04;      // of a click in any other frame
constexpr double kSolutionChance = 0.3;   // of playing the solution of a level just laid out
// The buttons that leave the level are pressed less often than the others, so that the play
// also climbs through the generated levels to the finish.
constexpr double kLeavingWeight = 0.03;
constexpr double kHiddenPieceSeconds = 3;  // the longest the game scene may hide the piece
constexpr std::size_t kMostObjects = 400;  // a scene holding more is keeping what it made

class RandomClicks : public ::testing::Test {
 protected:
  platform::headless::Runner runner;
  app::GameView view{runner};
  std::mt19937 dice{110};

  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(dice) < p; }
  template <class T>
  const T& pick(const std::vector<T>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(dice)];
  }

  // Any button of the scene, shown or not (a click on a hidden one must do nothing); in the
  // game scene, Back and Home less often than the rest.
  std::string anyButton() {
    std::vector<std::string> names;
    std::vector<double> weights;
    const bool inGame = view.inGame();
    for (platform::Object* o : runner.scene().objects()) {
      if (!o->get<platform::Button>() || o->destroyed()) continue;
      const bool leaves = o->name() == content::names::kHome || o->name() == content::names::kPrevious;
      names.push_back(o->name());
      weights.push_back(inGame && leaves ? kLeavingWeight : 1.0);
    }
    return names[std::discrete_distribution<std::size_t>(weights.begin(), weights.end())(dice)];
  }

  std::optional<std::string> solution() {
    return solutions_.of(view.controller()->levels().at(std::size_t(view.level() - 1)));
  }

 private:
  SolutionCache solutions_;
};

TEST_F(RandomClicks, AnyButtonAtAnyFrameLeavesNoErrorNoLostPieceAndNoPileOfObjects) {
  const std::uint64_t frames = soakFrames();
  GlobalData::user_name.clear();
  runner.engine().random().seed(110);
  content::registerScenes(runner.engine());
  std::uint64_t scenesOpened = 0, layouts = 0, clicks = 0, solutionsWon = 0, finishes = 0;
  runner.engine().onSceneLoaded = [&](const std::string& name) {
    ++scenesOpened;
    if (name == "Finish_Scene") ++finishes;
  };
  runner.engine().loadSceneNow(content::kFirstScene);

  const std::vector<std::string> names = {"Ada", "  Zoë ", "", "名前", "x"};
  std::string sceneSeen;
  std::uint64_t layoutSeen = 0;
  int eager = kEagerFrames;
  double pieceHiddenSince = -1;

  while (runner.engine().frameCount() < frames) {
    const std::string scene = runner.scene().name();
    const std::uint64_t layout = view.inGame() ? view.layout() : 0;
    if (scene != sceneSeen || layout != layoutSeen) {
      if (layout != layoutSeen && layout != 0) ++layouts;
      sceneSeen = scene;
      layoutSeen = layout;
      eager = kEagerFrames;
    }

    if (view.inGame() && layout != 0 && eager == kEagerFrames && view.laidOut() && chance(kSolutionChance)) {
      const std::optional<std::string> presses = solution();
      ASSERT_TRUE(presses.has_value()) << "level " << view.level() << " has no solution";
      const app::PlayResult play = app::playSolution(runner, *presses);
      ASSERT_TRUE(play.won) << "level " << view.level() << ": " << play.why;
      ++solutionsWon;
      continue;
    }

    if (chance(eager > 0 ? kEagerChance : kCalmChance)) {
      ++clicks;
      if (scene == content::kNameSceneName && chance(0.3))
        runner.type(content::name_names::kNameField, pick(names));
      else
        runner.click(anyButton());
    }
    if (eager > 0) --eager;
    runner.frame();

    for (const std::string& line : runner.logLines())
      ASSERT_NE(line.rfind("error", 0), 0u) << line << " (frame " << runner.engine().frameCount() << ")";
    runner.logSink().clear();
    ASSERT_LE(runner.scene().objects().size(), kMostObjects) << "in " << runner.scene().name();

    // The piece may hide only while its level is laid out.
    Player_Controller* piece = view.inGame() ? view.piece() : nullptr;
    const double now = runner.engine().clock().time();
    if (piece && !piece->object().activeSelf()) {
      if (pieceHiddenSince < 0) pieceHiddenSince = now;
      ASSERT_LT(now - pieceHiddenSince, kHiddenPieceSeconds) << "the piece is gone on level " << view.level();
    } else {
      pieceHiddenSince = -1;
    }
    runner.http().requests.clear();
  }

  // The play went where it was meant to go.
  const std::string summary = std::to_string(clicks) + " clicks, " + std::to_string(layouts) + " lay-outs, " +
                              std::to_string(scenesOpened) + " scenes, " + std::to_string(solutionsWon) +
                              " solutions won, " + std::to_string(finishes) + " finishes";
  std::printf("%s\n", summary.c_str());
  EXPECT_GT(layouts, frames / 2000) << summary;
  EXPECT_GT(scenesOpened, frames / 20000) << summary;
  EXPECT_GT(solutionsWon, frames / 20000) << summary;
}

}  // namespace
