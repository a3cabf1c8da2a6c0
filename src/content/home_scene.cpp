#include "content/home_scene.hpp"

#include "content/layout.hpp"
#include "content/ui.hpp"
#include "platform/engine.hpp"

namespace content {

using platform::Vec3;

void buildHomeScene(platform::Scene& scene) {
  scene.create("Background").add<platform::Image>(platform::Picture{"background"},
                                                  Vec3{layout::kCanvasWidth, layout::kCanvasHeight, 0});
  makeLabel(scene, nullptr, "Title", {0, 450, 0}, "X Marks", 120);
  makeLabel(scene, nullptr, "Line", {0, 300, 0}, "Steer the piece, solve the equation.", 44);
  platform::Engine& engine = scene.engine();
  makeButton(scene, nullptr, "PlayButton", {0, -100, 0}, {360, 140, 0}, "button/control", "Play",
             [&engine] { engine.loadScene("Game_Scene"); });
}

}  // namespace content
