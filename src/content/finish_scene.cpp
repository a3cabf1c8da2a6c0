#include "content/finish_scene.hpp"

#include "content/layout.hpp"
#include "content/ui.hpp"
#include "platform/engine.hpp"

namespace content {

using platform::Vec3;

void buildFinishScene(platform::Scene& scene) {
  makeBackground(scene);
  makeLabel(scene, nullptr, "Title", {0, 400, 0}, "Well done!", 96);
  makeLabel(scene, nullptr, "Message", {0, 250, 0}, "You solved all sixty levels.", 44);
  makeLabel(scene, nullptr, "Line", {0, 170, 0}, "Every chest is open.", 44);
  platform::Engine& engine = scene.engine();
  makeButton(scene, nullptr, "HomeButton", {0, -300, 0}, {360, 120, 0}, "button/control", "Home",
             [&engine] { engine.loadScene("Home_Scene"); });
}

}  // namespace content
