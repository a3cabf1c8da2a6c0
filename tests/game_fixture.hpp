#pragma once

#include <gtest/gtest.h>

#include <string>

#include "content/game_scene.hpp"
#include "content/scenes.hpp"
#include "game/board/game_controller2.hpp"
#include "game/equation/equation_manager.hpp"
#include "game/player/player_controller.hpp"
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

  platform::Scene& scene() { return runner.scene(); }

  // By name, shown or not.
  platform::Object& object(std::string_view name) {
    for (platform::Object* o : scene().objects())
      if (o->name() == name && !o->destroyed()) return *o;
    throw std::runtime_error("no object " + std::string(name));
  }

  Game_Controller2& controller() { return object(content::names::kController).require<Game_Controller2>(); }
  Player_Controller& piece() { return object(content::names::kPlayer).require<Player_Controller>(); }
  Equation_Manager& equation() { return object("EquationManager").require<Equation_Manager>(); }
  std::string text(std::string_view name) { return object(name).require<platform::Text>().text; }
  std::string message() { return text(content::names::kMessage); }
  std::string levelLabel() { return text(content::names::kLevel); }

  // The offered direction buttons, as U, D, L, R.
  std::string buttons() {
    std::string out;
    const std::pair<char, const char*> all[] = {{'U', content::names::kUp},
                                                {'D', content::names::kDown},
                                                {'L', content::names::kLeft},
                                                {'R', content::names::kRight}};
    for (auto [letter, name] : all)
      if (object(name).activeSelf()) out += letter;
    return out;
  }

  platform::Object& tile(int cell) { return object(content::names::kGrid).child(std::size_t(cell)); }

  // Runs until the piece is ready and nothing is pending.
  void settle(double seconds = 10) {
    runner.runUntil(
        [&] {
          auto& p = piece();
          return p.object().activeSelf() && p.isAtRest() && !runner.engine().hasPendingWork();
        },
        seconds);
  }

  // Clicks a button by name as a player would, and runs the frame that takes the click.
  void click(const std::string& name) {
    runner.click(name);
    runner.frame();
  }

  // Presses a direction and runs until the piece rests or is stopped.
  void press(char letter) {
    const char* name = letter == 'U'   ? content::names::kUp
                       : letter == 'D' ? content::names::kDown
                       : letter == 'L' ? content::names::kLeft
                                       : content::names::kRight;
    click(name);
    runner.runUntil([&] { return piece().isAtRest(); }, 30);
  }

  // Steps down with the previous-level button until `level` is laid out.
  void goToLevel(int level) {
    while (controller().getCurrentLevel() > level) {
      click(content::names::kPrevious);
      settle();
    }
  }
};
