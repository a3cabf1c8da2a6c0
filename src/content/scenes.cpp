#include "content/scenes.hpp"

#include "content/finish_scene.hpp"
#include "content/game_scene.hpp"
#include "content/home_scene.hpp"

namespace content {

void registerScenes(platform::Engine& engine) {
  engine.registerScene("Home_Scene", buildHomeScene);
  engine.registerScene("Game_Scene", buildGameScene);
  engine.registerScene("Finish_Scene", buildFinishScene);
}

}  // namespace content
