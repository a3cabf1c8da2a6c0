#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/game_view.hpp"
#include "content/game_scene.hpp"
#include "content/scenes.hpp"
#include "game/board/game_controller2.hpp"
#include "game/equation/equation_manager.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/player/player_controller.hpp"
#include "game/scores/play_report.hpp"
#include "platform/headless/headless.hpp"

// The real game scene in the headless backend, with a few ways to look at it.
struct GameFixture : ::testing::Test {
  platform::headless::Runner runner;

  explicit GameFixture(std::uint32_t seed = 7) {
    runner.engine().random().seed(seed);
    content::registerScenes(runner.engine());
  }

  void openGame() {
    runner.engine().loadSceneNow("Game_Scene");
    settle();
  }

  // The game scene with a level of the test's own in level 50's place, the level it opens on.
  void openOn(const LevelRecord& level) {
    auto levels = builtinLevels();
    levels[49] = level;
    runner.engine().registerScene("Game_Scene", [levels](platform::Scene& s) { content::buildGameSceneWith(s, levels); });
    openGame();
  }

  platform::Scene& scene() { return runner.scene(); }

  // By name, shown or not.
  platform::Object& object(std::string_view name) {
    for (platform::Object* o : scene().objects())
      if (o->name() == name && !o->destroyed()) return *o;
    throw std::runtime_error("no object " + std::string(name));
  }

  template <typename T>
  static T& need(T* found, std::string_view name) {
    if (!found) throw std::runtime_error("no " + std::string(name));
    return *found;
  }

  // Frames until `done` holds, tested before each frame as the view tests it, but only
  // once a frame has run.
  bool runOnUntil(app::GameView& v, const std::function<bool()>& done, double seconds) {
    const std::uint64_t from = runner.engine().frameCount();
    return v.runUntil([&] { return runner.engine().frameCount() > from && done(); }, seconds);
  }

  // The game scene as the tools see it; a new view for each look, as a test may open the
  // scene again between frames.
  app::GameView view() { return app::GameView(runner); }

  Game_Controller2& controller() { return need(view().controller(), content::names::kController); }
  Player_Controller& piece() { return need(view().piece(), content::names::kPlayer); }
  Equation_Manager& equation() { return object("EquationManager").require<Equation_Manager>(); }
  std::string text(std::string_view name) { return object(name).require<platform::Text>().text; }
  std::string message() { return view().message(); }
  std::string levelLabel() { return view().levelLabel(); }
  // The offered direction buttons, as U, D, L, R.
  std::string buttons() { return view().buttons(); }

  platform::Object& tile(int cell) { return object(content::names::kGrid).child(std::size_t(cell)); }

  // Runs on, one frame at least, until the piece is shown at rest and nothing is pending.
  void settle(double seconds = app::kLayOutSeconds) {
    app::GameView v = view();
    runOnUntil(
        v,
        [&] {
          Player_Controller* p = v.piece();
          return p && p->object().activeSelf() && v.settled();
        },
        seconds);
  }

  // Clicks a button by name as a player would, and runs the frame that takes the click.
  void click(const std::string& name) {
    runner.click(name);
    runner.frame();
  }

  // Presses a direction, offered or not, and runs on until the piece rests or is stopped.
  void press(char letter) {
    app::GameView v = view();
    click(need(v.button(letter), "direction button").name());
    runOnUntil(v, [&] { return v.pieceAtRest(); }, app::kPressSeconds);
  }

  // Steps down with the previous-level button until `level` is laid out, telling the class
  // service of the play from there only, as the tools do (app::stepDownToLevel).
  void goToLevel(int level) {
    PlayReport* report = content::playReportOf(scene());
    if (report) report->hush();
    while (controller().getCurrentLevel() > level) {
      click(content::names::kPrevious);
      settle();
    }
    if (report) report->tellFromHere();
  }
};
