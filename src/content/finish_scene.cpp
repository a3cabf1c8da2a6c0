#include "content/finish_scene.hpp"

#include "content/layout.hpp"
#include "content/placements.hpp"
#include "content/ui.hpp"
#include "game/screens/finish_words.hpp"
#include "game/screens/global_data.hpp"
#include "game/screens/twinkle.hpp"
#include "platform/engine.hpp"

namespace content {

namespace {

using layout::kBesideWidth;
using layout::kBesideX;
using platform::Object;
using platform::Vec3;

// Upright, one column; sideways, the open chest at the left where the board was, the words
// and the ways back beside it.
constexpr layout::Places kTitle{{{0, 600, 0}}, {{0, 380, 0}}};
constexpr layout::Places kChest{{{0, 220, 0}, {460, 460, 0}}, {{0, 0, 0}, {460, 460, 0}}};
constexpr layout::Places kMessage{{{0, -100, 0}, {layout::kLineWidth, 48 * 1.4f, 0}},
                                  {{kBesideX, 250, 0}, {kBesideWidth, 48 * 1.4f, 0}}};
constexpr layout::Places kLine{{{0, -175, 0}, {layout::kLineWidth, 44 * 1.4f, 0}},
                               {{kBesideX, 170, 0}, {kBesideWidth, 44 * 1.4f, 0}}};
constexpr layout::Places kPlayAgain{{{0, -380, 0}, {360, 130, 0}}, {{kBesideX, -20, 0}, {360, 130, 0}}};
constexpr layout::Places kHome{{{0, -550, 0}, {360, 120, 0}}, {{kBesideX, -190, 0}, {360, 120, 0}}};

// The stars about the chest, from its centre: each its size and its beat.
struct StarPlace {
  Vec3 fromChest;
  float size, phase;
};
constexpr StarPlace kStars[] = {{{-250, 180, 0}, 120, 0.0f}, {{260, 210, 0}, 90, 0.35f},  {{-320, -70, 0}, 70, 0.6f},
                                {{300, -40, 0}, 110, 0.15f}, {{-90, 250, 0}, 60, 0.8f},    {{120, -210, 0}, 64, 0.5f}};

}  // namespace

void buildFinishScene(platform::Scene& scene, int packLevels) {
  Placements& places = makePlacements(scene);
  makeBackground(places);
  makeLabel(places, nullptr, finish_names::kTitle, kTitle, finishTitle(GlobalData::user_name), 84);

  // The last chest stands open among stars that twinkle, each at its own beat.
  Object& chest = scene.create(finish_names::kChest);
  chest.add<platform::Image>(platform::Picture{"chest_open"}, Vec3{});
  places.place(chest, kChest);
  for (const StarPlace& star : kStars) {
    Object& o = scene.create(finish_names::kStar);
    o.add<platform::Image>(platform::Picture{"star"}, Vec3{star.size, star.size, 0});
    o.add<Twinkle>().phase = star.phase;
    places.place(o, {{kChest.upright.at + star.fromChest}, {kChest.sideways.at + star.fromChest}});
  }

  makeLabel(places, nullptr, finish_names::kMessage, kMessage, finishLine(packLevels), 48);
  makeLabel(places, nullptr, "Line", kLine, "The last chest is open.", 44);
  platform::Engine& engine = scene.engine();
  makeButton(places, nullptr, finish_names::kPlayAgain, kPlayAgain, "button/control", "Play again",
             [&engine] { engine.loadScene("Game_Scene"); });
  makeButton(places, nullptr, finish_names::kHome, kHome, "button/control", "Home",
             [&engine] { engine.loadScene("Home_Scene"); });
}

}  // namespace content
