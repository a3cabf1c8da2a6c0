#include "content/home_scene.hpp"

#include "content/layout.hpp"
#include "content/placements.hpp"
#include "content/sounds.hpp"
#include "content/ui.hpp"
#include "game/screens/home_controller.hpp"

namespace content {

namespace {

using layout::kBesideX;

// Upright, one column; sideways, the words at the left where the board would be, the
// buttons beside them.
// The words and the buttons stand high enough to leave room at the foot for the box of a
// teacher's levels left out.
constexpr layout::Places kTitle{{{0, 450, 0}}, {{0, 230, 0}}};
constexpr layout::Places kLine{{{0, 300, 0}}, {{0, 90, 0}}};
constexpr layout::Places kUpdate{{{0, 120, 0}, {620, 110, 0}}, {{0, -60, 0}, {620, 110, 0}}};
constexpr layout::Places kPlay{{{0, -50, 0}, {360, 140, 0}}, {{kBesideX, 170, 0}, {360, 140, 0}}};
constexpr layout::Places kHelp{{{0, -220, 0}, {360, 120, 0}}, {{kBesideX, 0, 0}, {360, 120, 0}}};
constexpr layout::Places kFacebook{{{0, -380, 0}, {360, 120, 0}}, {{kBesideX, -160, 0}, {360, 120, 0}}};
// Under the last button to the canvas's foot; sideways, under the words at the left.
constexpr layout::Places kNoticeRoom{{{0, -625, 0}, {layout::kNoticeWidth, 320, 0}},
                                     {{0, -277, 0}, {layout::kNoticeWidth, 285, 0}}};

}  // namespace

void buildHomeScene(platform::Scene& scene, const std::string& facebookUrl, const std::string& notice) {
  Placements& places = makePlacements(scene);
  makeBackground(places);
  makeLabel(places, nullptr, "Title", kTitle, "X Marks", 120);
  makeLabel(places, nullptr, "Line", kLine, "Steer the piece, solve the equation.", 44);

  auto& home = scene.create(home_names::kController).add<Home_Controller>();
  home.clickSound = sounds::kClick;
  home.facebookUrl = facebookUrl;

  makeButton(places, nullptr, home_names::kPlay, kPlay, "button/control", "Play",
             [&home] { home.playButtonDidClick(); });
  makeButton(places, nullptr, home_names::kHelp, kHelp, "button/control", "How to play",
             [&home] { home.helpLayerPopUpButtonDidClick(); });
  makeButton(places, nullptr, home_names::kFacebook, kFacebook, "button/control", "Find us on Facebook",
             [&home] { home.FindUsOnFacebookButtonDidClick(); });

  home.updateButton = &makeButton(places, nullptr, home_names::kUpdate, kUpdate, "button/control",
                                  "A new version is ready", [&home] { home.updateButtonDidClick(); });
  home.updateButton->setActive(false);

  makeNotice(places, notice, kNoticeRoom);

  // Drawn last, over everything else, and hidden until the help button is clicked.
  home.helpLayer = &makeHelpLayer(places, home_names::kHelpLayer, "How to play",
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
