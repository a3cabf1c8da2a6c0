#include "content/finish_scene.hpp"

#include "content/layout.hpp"
#include "content/ui.hpp"
#include "game/screens/finish_words.hpp"
#include "game/screens/global_data.hpp"
#include "game/screens/twinkle.hpp"
#include "platform/engine.hpp"

namespace content {

using platform::Object;
using platform::Vec3;

void buildFinishScene(platform::Scene& scene, int packLevels) {
  makeBackground(scene);
  makeLabel(scene, nullptr, finish_names::kTitle, {0, 600, 0}, finishTitle(GlobalData::user_name), 84);

  // The last chest stands open among stars that twinkle, each at its own beat.
  Object& chest = scene.create(finish_names::kChest);
  chest.localPosition = {0, 220, 0};
  chest.add<platform::Image>(platform::Picture{"chest_open"}, Vec3{460, 460, 0});
  struct StarPlace {
    Vec3 at;
    float size, phase;
  };
  const StarPlace stars[] = {{{-250, 400, 0}, 120, 0.0f},  {{260, 430, 0}, 90, 0.35f}, {{-320, 150, 0}, 70, 0.6f},
                             {{300, 180, 0}, 110, 0.15f}, {{-90, 470, 0}, 60, 0.8f},   {{120, 10, 0}, 64, 0.5f}};
  for (const StarPlace& place : stars) {
    Object& star = scene.create(finish_names::kStar);
    star.localPosition = place.at;
    star.add<platform::Image>(platform::Picture{"star"}, Vec3{place.size, place.size, 0});
    star.add<Twinkle>().phase = place.phase;
  }

  makeLabel(scene, nullptr, finish_names::kMessage, {0, -100, 0}, finishLine(packLevels), 48);
  makeLabel(scene, nullptr, "Line", {0, -175, 0}, "The last chest is open.", 44);
  platform::Engine& engine = scene.engine();
  makeButton(scene, nullptr, finish_names::kPlayAgain, {0, -380, 0}, {360, 130, 0}, "button/control", "Play again",
             [&engine] { engine.loadScene("Game_Scene"); });
  makeButton(scene, nullptr, finish_names::kHome, {0, -550, 0}, {360, 120, 0}, "button/control", "Home",
             [&engine] { engine.loadScene("Home_Scene"); });
}

}  // namespace content
