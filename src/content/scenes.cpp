#include "content/scenes.hpp"

#include "content/finish_scene.hpp"
#include "content/game_scene.hpp"
#include "content/home_scene.hpp"
#include "content/name_scene.hpp"
#include "game/scores/post_data_script.hpp"

namespace content {

void registerScenes(platform::Engine& engine, const Settings& settings) {
  engine.registerScene("Home_Scene",
                       [facebookUrl = settings.facebookUrl](platform::Scene& s) { buildHomeScene(s, facebookUrl); });
  engine.registerScene(kNameSceneName, buildNameScene);
  engine.registerScene("Game_Scene", [scoreUrl = settings.scoreUrl](platform::Scene& s) {
    buildGameScene(s);
    s.require("PostData").require<PostDataScript>().baseAddressSetting = scoreUrl;
  });
  engine.registerScene("Finish_Scene", buildFinishScene);
}

}  // namespace content
