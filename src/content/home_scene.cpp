#include "content/home_scene.hpp"

#include "content/layout.hpp"
#include "content/sounds.hpp"
#include "content/ui.hpp"
#include "game/screens/home_controller.hpp"

namespace content {

using platform::Vec3;

void buildHomeScene(platform::Scene& scene, const std::string& facebookUrl, const std::string& notice) {
  makeBackground(scene);
  makeLabel(scene, nullptr, "Title", {0, 450, 0}, "X Marks", 120);
  makeLabel(scene, nullptr, "Line", {0, 300, 0}, "Steer the piece, solve the equation.", 44);

  auto& home = scene.create(home_names::kController).add<Home_Controller>();
  home.clickSound = sounds::kClick;
  home.facebookUrl = facebookUrl;

  makeButton(scene, nullptr, home_names::kPlay, {0, -100, 0}, {360, 140, 0}, "button/control", "Play",
             [&home] { home.playButtonDidClick(); });
  makeButton(scene, nullptr, home_names::kHelp, {0, -280, 0}, {360, 120, 0}, "button/control", "How to play",
             [&home] { home.helpLayerPopUpButtonDidClick(); });
  makeButton(scene, nullptr, home_names::kFacebook, {0, -440, 0}, {360, 120, 0}, "button/control",
             "Find us on Facebook", [&home] { home.FindUsOnFacebookButtonDidClick(); });

  home.updateButton = &makeButton(scene, nullptr, home_names::kUpdate, {0, 120, 0}, {620, 100, 0}, "button/control",
                                  "A new version is ready", [&home] { home.updateButtonDidClick(); });
  home.updateButton->setActive(false);

  makeNotice(scene, notice);

  // Drawn last, over everything else, and hidden until the help button is clicked.
  home.helpLayer = &makeHelpLayer(scene, home_names::kHelpLayer, "How to play",
                                  {
                                      {"piece", "Each press moves the piece."},
                                      {"arrow/up", "Up and down change the x terms."},
                                      {"arrow/right", "Left and right change the numbers."},
                                      {"chest", "Reach the chest when x = a number."},
                                      {"tile/squareWood", "Walls stop the piece."},
                                      {"tile/bomb", "Bombs blow it up."},
                                      {"tile/campfire", "Fire burns it."},
                                      {"tile/blackhole", "Black holes swallow it."},
                                      {"tile/zombieHorizonal", "Zombies walk where the arrows point."},
                                      {"", "Keys: Enter plays, H help, Esc closes."},
                                  },
                                  [&home] { home.helpLayerDismissButtonDidClick(); });
}

}  // namespace content
