/*
 * Ties each scene name to a function that builds that scene from the settings. The functions hold
 * their own copies of the values they use, so the Settings object, which may be the default
 * argument's temporary, need not outlive registration.
 */
#include "content/scenes.hpp"

#include "content/finish_scene.hpp"
#include "content/game_scene.hpp"
#include "content/home_scene.hpp"
#include "content/name_scene.hpp"
#include "game/scores/play_report.hpp"
#include "game/scores/post_data_script.hpp"

namespace content {

void registerScenes(platform::Engine& engine, const Settings& settings) {
  engine.registerScene("Home_Scene", [facebookUrl = settings.facebookUrl, notice = settings.notice](
                                         platform::Scene& s) { buildHomeScene(s, facebookUrl, notice); });
  engine.registerScene(kNameSceneName, [notice = settings.notice](platform::Scene& s) { buildNameScene(s, notice); });
  engine.registerScene("Game_Scene", [scoreUrl = settings.scoreUrl, levels = settings.levels,
                                     numbers = settings.levelNumbers, opening = settings.packOpeningLevel,
                                     title = settings.packTitle](platform::Scene& s) {
    if (levels.empty())
      buildGameScene(s);
    else
      buildPackGameScene(s, levels, numbers, opening);
    // Must follow the build above, which makes the objects looked up here. Both score senders get
    // the same base address, whichever game was built.
    s.require("PostData").require<PostDataScript>().baseAddressSetting = scoreUrl;
    PlayReport& report = *playReportOf(s);
    report.scoreBase = scoreUrl;
    if (!levels.empty()) report.packTitle = title;
  });
  // Just the count is kept: 0 stands for the built-in game.
  engine.registerScene("Finish_Scene", [packLevels = int(settings.levels.size())](platform::Scene& s) {
    buildFinishScene(s, packLevels);
  });
}

}  // namespace content
