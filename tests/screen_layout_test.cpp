// Every screen on every screen a child plays on: the shape the window picks, the board as big
// as it must be, every button a finger can hit (44 CSS pixels each way at least), none over
// another or over the board or the words, none off the canvas; and a phone turned in the
// middle of a level, which moves what stands beside the board and nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/game_setup.hpp"
#include "app/game_view.hpp"
#include "content/game_scene.hpp"
#include "content/home_scene.hpp"
#include "content/layout.hpp"
#include "content/name_scene.hpp"
#include "content/scenes.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/player/player_controller.hpp"
#include "platform/headless/headless.hpp"
#include "platform/sdl/viewport.hpp"

namespace {

using content::layout::Shape;
using platform::Object;
using platform::Vec3;
using platform::sdl::Viewport;
namespace layout = content::layout;
namespace names = content::names;

// Windows in CSS pixels, as a browser has them.
struct Window {
  const char* name;
  int width, height;
  Shape shape;
  float boardShare;  // of the window's height, at least
};
const Window kWindows[] = {
    {"a phone held upright", 390, 844, Shape::Upright, 0.4f},
    {"a phone held sideways", 844, 390, Shape::Sideways, 0.8f},
    {"a tablet held upright", 820, 1180, Shape::Upright, 0.5f},
    {"a tablet held sideways", 1180, 820, Shape::Sideways, 0.7f},
    {"a desktop window", 1280, 720, Shape::Sideways, 0.8f},
    {"a square window", 1000, 1000, Shape::Upright, 0.5f},
    {"a window a little less wide than the wide shape", 1190, 1000, Shape::Upright, 0.5f},
    {"a window just as wide as the wide shape", 1200, 1000, Shape::Sideways, 0.6f},
};

const platform::Canvas& canvasFor(const Window& w) {
  static const std::vector<platform::sdl::CanvasChoice> canvases = app::gameWindowOptions(true, true).canvases;
  return platform::sdl::canvasFor(canvases, w.width, w.height);
}

struct Box {
  Vec3 centre, size;
  bool overlaps(const Box& o) const {
    return std::fabs(centre.x - o.centre.x) * 2 < size.x + o.size.x &&
           std::fabs(centre.y - o.centre.y) * 2 < size.y + o.size.y;
  }
  bool within(const platform::Canvas& c) const {
    return centre.x - size.x / 2 >= c.left() && centre.x + size.x / 2 <= c.right() &&
           centre.y - size.y / 2 >= c.bottom() && centre.y + size.y / 2 <= c.top();
  }
};

Box boxOf(const Object& o, Vec3 size) { return {o.position(), scaled(size, o.worldScale())}; }

Box boardOf(platform::Scene& scene) {
  const float side = layout::kBoardSide;
  return {scene.require(names::kGrid).position() + Vec3{side / 2, -side / 2, 0}, {side, side, 0}};
}

// What a finger can press now: the shown buttons and fields, only those on the panel that
// covers the rest when one does (the help).
std::vector<const Object*> targets(platform::Scene& scene) {
  const Object* cover = nullptr;
  for (const Object* o : scene.objects())
    if (auto* image = o->get<platform::Image>(); image && image->blocksClicks && o->activeInHierarchy()) cover = o;
  std::vector<const Object*> out;
  for (const Object* o : scene.objects()) {
    if (!o->activeInHierarchy() || o->destroyed()) continue;
    if (!o->get<platform::Button>() && !o->get<platform::InputField>()) continue;
    const Object* up = o;
    while (cover && up && up != cover) up = up->parent();
    if (!cover || up) out.push_back(o);
  }
  return out;
}

Box targetBox(const Object& o) {
  if (auto* b = o.get<platform::Button>()) return boxOf(o, b->size);
  return boxOf(o, o.require<platform::InputField>().size);
}

// The game's own words, which no button may cover.
std::vector<Box> wordsOfTheGame(platform::Scene& scene) {
  std::vector<Box> out;
  for (const char* name : {names::kLevel, names::kMessage})
    out.push_back(boxOf(scene.require(name), scene.require(name).require<platform::Text>().size));
  const Object& banner = scene.require(names::kFailureBanner);
  out.push_back(boxOf(banner, banner.require<platform::Image>().size));
  return out;
}

// A screen as a child comes to it: a box of a teacher's levels left out on the first screens, a new
// version ready on the home screen, the help open, a level of one pair of buttons and one
// of all four.
struct Screen {
  const char* name;
  content::Settings settings;
  const char* scene;
  std::function<void(platform::headless::Runner&)> then = {};
};

content::Settings withNotice() {
  content::Settings s;
  s.notice = "Some of your levels were left out";
  for (int level = 2; level < 8; ++level)
    s.notice += "\nLevel " + std::to_string(level) +
                " was left out: its check character does not match the rest; a character may be mistyped or missing.";
  return s;
}

content::Settings withLevel(int level) {
  content::Settings s;
  s.levels = {builtinLevels()[std::size_t(level - 1)]};
  return s;
}

void layOut(platform::headless::Runner& runner) {
  app::GameView view(runner);
  ASSERT_TRUE(view.runUntil([&] { return view.laidOut(); }, app::kLayOutSeconds));
}

Object& hidden(platform::Scene& scene, std::string_view name) {
  for (Object* o : scene.objects())
    if (o->name() == name) return *o;
  throw std::runtime_error("no object " + std::string(name));
}

void click(platform::headless::Runner& runner, const char* name) {
  runner.engine().queueInput({platform::InputEvent::Kind::ClickNamed, name, {}, {}});
  runner.frame();
}

// A level laid out in the game, as a child starts it upright.
struct Play {
  explicit Play(int level) {
    runner.engine().random().seed(7);
    content::registerScenes(runner.engine(), withLevel(level));
    runner.engine().loadSceneNow("Game_Scene");
    layOut(runner);
  }
  platform::headless::Runner runner;
  app::GameView view{runner};
};

std::vector<Screen> screens() {
  return {
      {"the name screen", withNotice(), content::kNameSceneName},
      {"the home screen",
       withNotice(),
       "Home_Scene",
       [](platform::headless::Runner& r) { hidden(r.scene(), content::home_names::kUpdate).setActive(true); }},
      {"the home screen's help", {}, "Home_Scene", [](auto& r) { click(r, content::home_names::kHelp); }},
      {"a level of one pair of buttons", {}, "Game_Scene", layOut},
      {"a level of all four buttons", withLevel(31), "Game_Scene", layOut},
      {"the game's help",
       withLevel(31),
       "Game_Scene",
       [](auto& r) {
         layOut(r);
         click(r, names::kHelp);
       }},
      {"the finish screen", {}, "Finish_Scene"},
  };
}

// Opens a screen built upright, then turned as the window's shape asks, as a phone that
// opens the game and is turned at once.
void open(platform::headless::Runner& runner, const Screen& screen, const platform::Canvas& canvas) {
  runner.engine().random().seed(7);
  content::registerScenes(runner.engine(), screen.settings);
  runner.engine().setCanvas(layout::kUprightCanvas);
  runner.engine().loadSceneNow(screen.scene);
  runner.frame();
  if (screen.then) screen.then(runner);
  runner.engine().setCanvas(canvas);
}

TEST(ScreenLayout, TheWindowsShapePicksTheLayoutAndTheBoardIsBigEnough) {
  for (const Window& w : kWindows) {
    const platform::Canvas& canvas = canvasFor(w);
    EXPECT_EQ(layout::shapeOf(canvas), w.shape) << w.name;
    const Viewport view = Viewport::fit(canvas, w.width, w.height);
    EXPECT_GE(layout::kBoardSide * view.scale / float(w.height), w.boardShare) << w.name;
    // The board is on the canvas, with room about it.
    const Box board{layout::kGridTopLeft + Vec3{layout::kBoardSide / 2, -layout::kBoardSide / 2, 0},
                    {layout::kBoardSide + 80, layout::kBoardSide + 80, 0}};
    EXPECT_TRUE(board.within(canvas)) << w.name;
  }
}

TEST(ScreenLayout, EveryButtonOnEveryScreenIsBigEnoughApartAndOnTheCanvas) {
  for (const Window& w : kWindows) {
    const platform::Canvas& canvas = canvasFor(w);
    const Viewport view = Viewport::fit(canvas, w.width, w.height);
    for (const Screen& screen : screens()) {
      platform::headless::Runner runner;
      open(runner, screen, canvas);
      const std::string where = std::string(screen.name) + " on " + w.name;
      std::vector<const Object*> shown = targets(runner.scene());
      ASSERT_GE(shown.size(), 1u) << where;
      std::vector<Box> others;
      if (runner.scene().name() == "Game_Scene" && !runner.scene().find(names::kHelpLayer)) {
        others = wordsOfTheGame(runner.scene());
        others.push_back(boardOf(runner.scene()));
        for (const Box& b : others) EXPECT_TRUE(b.within(canvas)) << where;
      }
      if (const Object* notice = runner.scene().find("Notice")) {
        others.push_back(boxOf(*notice, notice->require<platform::Image>().size));
        EXPECT_TRUE(others.back().within(canvas)) << where << ": the box of levels left out is off the canvas";
      }
      for (std::size_t i = 0; i < shown.size(); ++i) {
        const Box box = targetBox(*shown[i]);
        const std::string what = shown[i]->name() + " on " + where;
        EXPECT_GE(box.size.x * view.scale, 44) << what << ": too narrow for a finger";
        EXPECT_GE(box.size.y * view.scale, 44) << what << ": too low for a finger";
        EXPECT_TRUE(box.within(canvas)) << what << ": off the canvas";
        for (std::size_t j = i + 1; j < shown.size(); ++j)
          EXPECT_FALSE(box.overlaps(targetBox(*shown[j]))) << what << " and " << shown[j]->name() << " overlap";
        for (const Box& other : others) EXPECT_FALSE(box.overlaps(other)) << what << " covers the board or words";
      }
      EXPECT_TRUE(runner.logLines().empty()) << where << ": " << runner.logLines().front();
    }
  }
}

// What a screen shows, thing by thing: where each stands and how big its boxes are.
struct Seen {
  std::string name;
  bool active;
  Vec3 at, image, button, field;
  std::vector<Vec3> texts;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(platform::Scene& scene) {
  std::vector<Seen> out;
  for (const Object* o : scene.objects()) {
    Seen s{o->name(), o->activeSelf(), o->position(), {}, {}, {}, {}};
    if (auto* i = o->get<platform::Image>()) s.image = i->size;
    if (auto* b = o->get<platform::Button>()) s.button = b->size;
    if (auto* f = o->get<platform::InputField>()) s.field = f->size;
    for (const platform::Text* t : o->getAll<platform::Text>()) s.texts.push_back(t->size);
    out.push_back(std::move(s));
  }
  return out;
}

TEST(ScreenLayout, AScreenTurnedIsAsIfMadeForItsNewShapeAndTurnedBackAsItWas) {
  const platform::Canvas& sideways = layout::kSidewaysCanvas;
  for (const Screen& screen : screens()) {
    platform::headless::Runner upright, turned, madeSideways;
    open(upright, screen, layout::kUprightCanvas);
    open(turned, screen, sideways);
    madeSideways.engine().random().seed(7);
    content::registerScenes(madeSideways.engine(), screen.settings);
    madeSideways.engine().setCanvas(sideways);
    madeSideways.engine().loadSceneNow(screen.scene);
    madeSideways.frame();
    if (screen.then) screen.then(madeSideways);
    EXPECT_TRUE(seen(turned.scene()) == seen(madeSideways.scene())) << screen.name << ": turned sideways";
    turned.engine().setCanvas(layout::kUprightCanvas);
    EXPECT_TRUE(seen(turned.scene()) == seen(upright.scene())) << screen.name << ": turned back";
  }
}

TEST(ScreenLayout, ATapMadeJustBeforeThePhoneTurnedPressesWhatItWasOn) {
  // Level 1 starts with a wall every way but right. The tap on Right is taken, then the phone
  // turns before the frame that delivers it: Right is what was pressed, not whatever stands
  // at that point of the sideways screen.
  Play pressed(1), turned(1);
  ASSERT_TRUE(pressed.view.press('R'));
  const Vec3 right = turned.view.button('R')->position();
  turned.runner.clickAt(right);
  turned.runner.engine().setCanvas(layout::kSidewaysCanvas);
  ASSERT_NE(turned.view.button('R')->position(), right) << "the turn did not move Right";
  ASSERT_TRUE(turned.view.runUntil([&] { return turned.view.pieceAtRest() && turned.view.settled(); }, 5));
  EXPECT_EQ(turned.view.message(), pressed.view.message());
  EXPECT_EQ(turned.view.piece()->object().position(), pressed.view.piece()->object().position());
}

TEST(ScreenLayout, APhoneTurnedWhileThePieceMovesPlaysOnAsIfItHadNot) {
  // Level 45: a zombie walks while the piece glides down, the first press of its win; both
  // must go on as they would have.
  Play still(45), turned(45);
  for (Play* p : {&still, &turned}) {
    click(p->runner, names::kDown);
    for (int i = 0; i < 3; ++i) p->runner.frame();
  }
  ASSERT_FALSE(turned.view.pieceAtRest()) << "the piece is not on its way";
  turned.runner.engine().setCanvas(layout::kSidewaysCanvas);
  // The buttons shown stand in their places beside the board: a pair in the middle two.
  const std::string offered = turned.view.buttons();
  for (std::size_t i = 0; i < offered.size(); ++i) {
    const std::size_t place = offered.size() == 2 ? i + 1 : i;
    EXPECT_EQ(turned.view.button(offered[i])->position(), layout::kDirection[place].sideways.at) << offered[i];
  }
  for (int frame = 0; frame < 150; ++frame) {
    still.runner.frame();
    turned.runner.frame();
    ASSERT_EQ(turned.view.piece()->object().position(), still.view.piece()->object().position()) << frame;
  }
  EXPECT_EQ(turned.view.message(), still.view.message());
  EXPECT_EQ(turned.view.level(), still.view.level());
  EXPECT_EQ(turned.view.buttons(), still.view.buttons());
  const Object& a = turned.runner.scene().require(names::kGrid);
  const Object& b = still.runner.scene().require(names::kGrid);
  ASSERT_EQ(a.childCount(), b.childCount());
  for (std::size_t k = 0; k < a.childCount(); ++k) EXPECT_EQ(a.child(k).position(), b.child(k).position()) << k;
}

}  // namespace
