// The game's window without a display: SDL's offscreen driver and software renderer draw
// the real scenes, and the tests read the pixels, click, tap and press keys through SDL's
// own event queue, as a player's would arrive.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/play.hpp"
#include "content/finish_scene.hpp"
#include "content/game_scene.hpp"
#include "content/home_scene.hpp"
#include "content/name_scene.hpp"
#include "content/scenes.hpp"
#include "content/tiles.hpp"
#include "game/board/game_controller2.hpp"
#include "game/equation/step_caption.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/obstacles/variable_block_controller.hpp"
#include "game/player/player_controller.hpp"
#include "game/screens/global_data.hpp"
#include "platform/engine.hpp"
#include "platform/sdl/font_lookup.hpp"
#include "platform/sdl/game_window.hpp"
#include "platform/sdl/mixer_audio.hpp"

namespace {

using platform::Object;
using platform::Vec3;
using platform::sdl::Capture;
using platform::sdl::GameWindow;
namespace names = content::names;

struct Box {
  int x0, y0, x1, y1;  // pixels, x1 and y1 excluded
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
};

bool differ(std::uint32_t a, std::uint32_t b) {
  for (int shift = 8; shift < 32; shift += 8)
    if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 24) return true;
  return false;
}

// The share of a box's pixels that differ between two pictures of the window.
double changed(const Capture& a, const Capture& b, Box box) {
  int n = 0, all = 0;
  for (int y = std::max(box.y0, 0); y < std::min(box.y1, a.height); ++y)
    for (int x = std::max(box.x0, 0); x < std::min(box.x1, a.width); ++x) {
      ++all;
      if (differ(a.at(x, y), b.at(x, y))) ++n;
    }
  return all ? double(n) / all : 0;
}

// The smallest box around every pixel that differs; empty when none does.
Box changedBounds(const Capture& a, const Capture& b) {
  Box out{a.width, a.height, 0, 0};
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (differ(a.at(x, y), b.at(x, y))) {
        out.x0 = std::min(out.x0, x);
        out.y0 = std::min(out.y0, y);
        out.x1 = std::max(out.x1, x + 1);
        out.y1 = std::max(out.y1, y + 1);
      }
  if (out.x1 <= out.x0) return {0, 0, 0, 0};
  return out;
}

// The real scenes in an offscreen window, with the ways a player reaches them.
struct SdlWindow : ::testing::Test {
  platform::Engine engine;
  std::shared_ptr<platform::MemorySink> windowLog = std::make_shared<platform::MemorySink>();
  std::unique_ptr<GameWindow> window;

  SdlWindow() {
    GlobalData::user_name.clear();
    engine.random().seed(7);
    content::registerScenes(engine);
  }

  void open(int width = 0, int height = 0) {
    platform::sdl::WindowOptions options = app::gameWindowOptions(true, true);
    options.width = width;
    options.height = height;
    options.log = windowLog;
    window = std::make_unique<GameWindow>(engine, options);
  }

  void openScene(const std::string& name) {
    if (!window) open();
    engine.loadSceneNow(name);
    frames(2);
  }

  void openGame(int level = 50) {
    if (!window) open();
    engine.loadSceneNow("Game_Scene");
    ASSERT_TRUE(app::stepDownToLevel(engine, level)) << "level " << level;
  }

  // Frames as the window runs them: what the player did, then the engine's frame, then
  // (when asked, as the game always does) the drawing.
  void frames(int n, bool draw = false) {
    for (int i = 0; i < n; ++i) {
      window->handleEvents();
      engine.frame(platform::sdl::kFrameSeconds);
      if (draw) window->draw();
    }
  }

  Capture shot(const std::string& keepAs = "") {
    window->draw();
    // Kept where a developer can look at what the test saw.
    if (!keepAs.empty()) {
      std::string error;
      window->savePng(::testing::TempDir() + "xmarks_" + keepAs + ".png", error);
    }
    return window->capture();
  }

  platform::Scene& scene() { return *engine.scene(); }
  Object& object(std::string_view name) {
    for (Object* o : scene().objects())
      if (o->name() == name && !o->destroyed()) return *o;
    throw std::runtime_error("no object " + std::string(name));
  }
  std::string text(std::string_view name) { return object(name).require<platform::Text>().text; }

  float px(float x) { return window->viewport().toPixelX(x); }
  float py(float y) { return window->viewport().toPixelY(y); }
  Box boxAt(Vec3 centre, Vec3 size) {
    return {int(px(centre.x - size.x / 2)), int(py(centre.y + size.y / 2)), int(px(centre.x + size.x / 2)),
            int(py(centre.y - size.y / 2))};
  }
  Box boxOf(const Object& o, Vec3 size) { return boxAt(o.position(), size); }

  // Player events, as SDL hands them to the window.
  void clickAt(Vec3 p, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.which = which;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    float ppp = window->pixelsPerPoint();
    e.button.x = int(px(p.x) / ppp);
    e.button.y = int(py(p.y) / ppp);
    SDL_PushEvent(&e);
  }
  void tapAt(Vec3 p) {
    SDL_Event e{};
    e.type = SDL_FINGERDOWN;
    const auto& v = window->viewport();
    e.tfinger.x = px(p.x) / float(v.pixelWidth);
    e.tfinger.y = py(p.y) / float(v.pixelHeight);
    SDL_PushEvent(&e);
  }
  void key(SDL_Keycode code, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = code;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(code);
    SDL_PushEvent(&e);
  }
  void typeText(const std::string& utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8.c_str(), sizeof e.text.text);
    SDL_PushEvent(&e);
  }

  Player_Controller& piece() { return object(names::kPlayer).require<Player_Controller>(); }
  void settle() {
    for (int i = 0; i < 600; ++i) {
      if (piece().object().activeSelf() && piece().canMove() && piece().isAtRest() && !engine.hasPendingWork())
        return;
      frames(1);
    }
  }
};

// -------------------------------------------------------------------------- the game scene

TEST_F(SdlWindow, TheGameSceneDrawsAllSixtyFourCellsAndEveryTileOnThem) {
  openGame(50);
  object(names::kPlayer).setActive(false);
  object(names::kChest).setActive(false);
  Capture board = shot("game_board");
  Object& grid = object(names::kGrid);
  ASSERT_EQ(grid.childCount(), 64u);

  // Without the board, each of the 64 cells shows the background: every cell was drawn.
  grid.setActive(false);
  Capture bare = shot();
  grid.setActive(true);
  for (std::size_t k = 0; k < 64; ++k) {
    Box cell = boxOf(grid.child(k), {100, 100, 0});
    EXPECT_GT(changed(board, bare, cell), 0.9) << "cell " << k << " is not drawn";
  }

  // Each tile's own picture: leaving it out changes its cell unless it is an empty floor.
  int obstacles = 0;
  for (std::size_t k = 0; k < 64; ++k) {
    Object& tile = grid.child(k);
    auto& image = tile.require<platform::Image>();
    std::string picture = image.picture.id;
    image.enabled = false;
    Capture without = shot();
    image.enabled = true;
    double share = changed(board, without, boxOf(tile, {100, 100, 0}));
    if (picture == "tile/empty") {
      EXPECT_LT(share, 0.02) << "cell " << k << " (" << picture << ")";
    } else {
      EXPECT_GT(share, 0.15) << "cell " << k << " (" << picture << ") is not drawn";
      ++obstacles;
    }
  }
  EXPECT_GT(obstacles, 20);
}

// The first frame's pictures are made ahead, side by side (the desktop) or in short turns
// (the page): it shows what any other frame would, on each screen, and a still screen is
// not drawn again after it.
TEST_F(SdlWindow, TheFirstFrameDrawnAheadShowsWhatAnyFrameShows) {
  for (bool inTurns : {false, true})
    for (const char* scene : {"User_Info_Scene", "Home_Scene", "Game_Scene"}) {
      const std::string what = std::string(scene) + (inTurns ? " made in turns" : " made side by side");
      window.reset();
      open();
      if (std::string(scene) == "Game_Scene") {
        openGame(45);
      } else {
        engine.loadSceneNow(scene);
        frames(2);
      }
      if (inTurns) {
        int turns = 0;
        while (window->prepareFirstFrame(0) && turns < 1000) ++turns;
        EXPECT_GT(turns, 1) << what << ": one picture a turn, so several turns";
        window->draw();
      } else {
        window->drawFirstFrame();
      }
      Capture first = window->capture();
      if (std::string(scene) != "Game_Scene") {  // its zombies walk
        EXPECT_FALSE(window->drawIfChanged()) << what << " drawn again though nothing changed";
      }
      Capture again = shot();
      EXPECT_EQ(changedBounds(first, again).width(), 0) << what;
      EXPECT_GT(changed(first, Capture{first.width, first.height, std::vector<std::uint32_t>(first.pixels.size())},
                        {0, 0, first.width, first.height}),
                0.9)
          << what << " drew nothing";
    }
}

TEST_F(SdlWindow, TheEquationIsTheLargestTextAndTheLevelIsShown) {
  openGame(50);
  Capture game = shot("game");
  auto& message = object(names::kMessage).require<platform::Text>();
  auto& level = object(names::kLevel).require<platform::Text>();
  ASSERT_EQ(level.text, "Level 50");
  ASSERT_FALSE(message.text.empty());

  auto boundsWithout = [&](platform::Text& t) {
    t.enabled = false;
    Capture without = shot();
    t.enabled = true;
    return changedBounds(game, without);
  };
  Box equation = boundsWithout(message);
  Box label = boundsWithout(level);
  ASSERT_GT(equation.height(), 0) << "the equation is not drawn";
  ASSERT_GT(label.height(), 0) << "the level is not drawn";
  // The level label stands at the top left, inside the canvas.
  EXPECT_LT(label.x1, int(px(0))) << "the level label is not at the left";
  EXPECT_GE(label.x0, 0);
  EXPECT_LT(label.y1, int(py(420))) << "the level label is not above the board";
  // After the board, the equation is the largest thing on screen: taller than any label.
  EXPECT_GT(equation.height(), label.height() * 3 / 2);
  for (const char* b : {names::kRetry, names::kHelp, names::kHome, names::kPrevious, names::kUp}) {
    auto& t = object(b).findChild("Label")->require<platform::Text>();
    EXPECT_GT(equation.height(), boundsWithout(t).height()) << b;
  }

  // A long message still fits on the canvas: it is made smaller, not cut off.
  message.text = "-12x+15=-11x+34 Level Complete! Well done, well done!";
  Capture longer = shot();
  message.enabled = false;
  Box fitted = changedBounds(longer, shot());
  message.enabled = true;
  EXPECT_GT(fitted.x0, int(px(-450)));
  EXPECT_LT(fitted.x1, int(px(450)));
}

// The columns where a text's ink stands, left to right, as runs of columns: one run a
// character for the equation's characters, which never touch in the game's font.
std::vector<std::pair<int, int>> inkRuns(const Capture& with, const Capture& without) {
  std::vector<bool> inked(std::size_t(with.width), false);
  for (int y = 0; y < with.height; ++y)
    for (int x = 0; x < with.width; ++x)
      if (differ(with.at(x, y), without.at(x, y))) inked[std::size_t(x)] = true;
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < with.width; ++x)
    if (inked[std::size_t(x)]) {
      if (runs.empty() || runs.back().second != x) runs.push_back({x, x});
      runs.back().second = x + 1;
    }
  return runs;
}

// Each press's step is drawn in the game's own font centred under the terms it changed,
// upright and sideways: numbers of one to three digits, a term of 0 not written, a line too
// long for its box drawn smaller. Its minus is the equation's, as wide as the plus.
TEST_F(SdlWindow, EachStepIsDrawnUnderTheTermsItChanged) {
  struct Case {
    game::Equation now;
    char press;
    int step;
  };
  const Case cases[] = {{{6, 5, 5, 6}, 'R', 1},         {{6, 5, 5, 6}, 'L', 1},          {{6, 5, 5, 6}, 'U', 1},
                        {{-1, -5, -2, 3}, 'D', 2},      {{-1, -5, -2, 3}, 'L', 1},       {{12, -123, 11, 100}, 'L', 3},
                        {{12, -123, 11, 100}, 'U', 1}, {{6, 0, 5, 6}, 'L', 1},          {{1, 3, 0, 5}, 'D', 1},
                        {{-6, -7, -7, 12}, 'R', 2}};
  for (const bool sideways : {false, true}) {
    window.reset();
    open(sideways ? 1600 : 900, sideways ? 900 : 1600);
    openGame(1);
    platform::Text& equation = object(names::kMessage).require<platform::Text>();
    StepCaption& caption = object(names::kStepCaption).require<StepCaption>();
    std::map<std::string, int> stepWidths;
    for (const Case& c : cases) {
      const std::string text = game::equationText(c.now);
      const std::string what = text + " " + c.press + (sideways ? " sideways" : " upright");
      equation.text = text;
      caption.showPress(*game::pressOfLetter(c.press), c.step, c.now);
      const Capture all = shot(sideways ? "" : "step_caption");
      const auto without = [&](platform::Text& t) {
        t.enabled = false;
        Capture shown = shot();
        t.enabled = true;
        return shown;
      };
      const std::vector<std::pair<int, int>> glyphs = inkRuns(all, without(equation));
      ASSERT_EQ(glyphs.size(), text.size()) << what << ": a character of the equation is not drawn on its own";

      // Where each side's changed term stands in the equation's ink: from its first
      // character's ink to its last's; a term not written, half-way across the gap it leaves.
      const bool xStep = c.press == 'U' || c.press == 'D';
      std::size_t sideStart = 0;
      for (const char* side : {"Left", "Right"}) {
        const bool left = std::string(side) == "Left";
        const game::SideTerms terms = left ? game::sideTerms(c.now.a, c.now.b) : game::sideTerms(c.now.c, c.now.d);
        const std::size_t from = sideStart + (xStep ? 0 : terms.x.size());
        const std::size_t to = from + (xStep ? terms.x.size() : terms.number.size());
        const double termCentre = from < to ? (glyphs[from].first + glyphs[to - 1].second) / 2.0
                                            : (glyphs[from - 1].second + glyphs[from].first) / 2.0;
        platform::Text& stepText = object(names::kStepCaption).findChild(side)->require<platform::Text>();
        const Box step = changedBounds(all, without(stepText));
        ASSERT_GT(step.width(), 0) << what << ": no step under the " << side << " side";
        // Within the few pixels by which a character's ink sits off the middle of its advance.
        EXPECT_NEAR((step.x0 + step.x1) / 2.0, termCentre, 5) << what << ", " << side << " side";
        EXPECT_GT(step.y0, int(py(object(names::kMessage).position().y))) << what << ": under the equation";
        stepWidths[stepText.text] = step.width();
        sideStart += terms.x.size() + terms.number.size() + 1;
      }
    }
    EXPECT_NEAR(stepWidths["-1"], stepWidths["+1"], 1) << "the minus is drawn as wide as the plus, not as a hyphen";
  }
}

TEST_F(SdlWindow, ButtonsAreDrawnWhereTheSceneHasPutThemAndHiddenOnesNowhere) {
  struct Case {
    const char* name;
    int width, height;  // 0: the canvas's own size
    Vec3 free;          // a place where nothing is drawn
  };
  const Case cases[] = {
      {"an upright window", 0, 0, {250, 700, 0}},
      {"a wide window, the buttons beside the board", 1600, 900, {1000, 420, 0}},
  };
  for (const Case& c : cases) {
    window.reset();
    open(c.width, c.height);
    openGame(50);
    Capture game = shot();
    // Level 50 offers up and down only.
    ASSERT_TRUE(object(names::kUp).activeSelf());
    ASSERT_TRUE(object(names::kDown).activeSelf());
    ASSERT_FALSE(object(names::kLeft).activeSelf());
    ASSERT_FALSE(object(names::kRight).activeSelf());
    for (const char* name : {names::kUp, names::kDown, names::kRetry, names::kHelp, names::kHome, names::kPrevious}) {
      Object& b = object(name);
      Vec3 size = b.require<platform::Button>().size;
      b.setActive(false);
      Capture without = shot();
      b.setActive(true);
      EXPECT_GT(changed(game, without, boxOf(b, size * 0.9f)), 0.6) << name << " is not drawn at its place in " << c.name;
      // Nothing around it belongs to it.
      Box around = boxOf(b, size * 1.15f);
      Box whole = changedBounds(game, without);
      EXPECT_GE(whole.x0, around.x0) << name << " in " << c.name;
      EXPECT_LE(whole.x1, around.x1) << name << " in " << c.name;
      EXPECT_GE(whole.y0, around.y0) << name << " in " << c.name;
      EXPECT_LE(whole.y1, around.y1) << name << " in " << c.name;
    }
    // A hidden button is drawn nowhere: moved to a free place, it changes nothing until it
    // shows there.
    Object& left = object(names::kLeft);
    left.setPosition(c.free);
    Capture hidden = shot();
    EXPECT_EQ(changedBounds(game, hidden).width(), 0) << c.name;
    left.setActive(true);
    EXPECT_GT(changed(hidden, shot(), boxOf(left, left.require<platform::Button>().size * 0.9f)), 0.6) << c.name;
  }
}

TEST_F(SdlWindow, AClickOrATapOnAButtonReachesItsHandlerOnce) {
  openGame(50);
  shot();
  Object& help = object(names::kHelpLayer);
  ASSERT_FALSE(help.activeSelf());

  clickAt(object(names::kHelp).position());
  frames(1);
  EXPECT_TRUE(help.activeSelf()) << "the click on Help did not reach its handler";
  shot("game_help");
  clickAt(object(names::kHelpClose).position());
  frames(1);
  EXPECT_FALSE(help.activeSelf()) << "the click on Close did not reach its handler";

  // A tap comes with a mouse click that SDL makes from it: the button is pressed once.
  tapAt(object(names::kPrevious).position());
  clickAt(object(names::kPrevious).position(), SDL_TOUCH_MOUSEID);
  frames(1);
  settle();
  EXPECT_EQ(text(names::kLevel), "Level 49");

  // A click in the bars beside the canvas, or on no button, presses nothing.
  clickAt({0, 0, 0});
  frames(1);
  settle();
  EXPECT_EQ(text(names::kLevel), "Level 49");
}

TEST_F(SdlWindow, ClicksFindTheirButtonsInAWindowOfAnotherShape) {
  // A square window: the canvas is letterboxed with bars left and right.
  open(1000, 1000);
  openGame(50);
  EXPECT_GT(window->viewport().left, 100);
  shot("game_square_window");
  clickAt(object(names::kHelp).position());
  frames(1);
  EXPECT_TRUE(object(names::kHelpLayer).activeSelf());
}

TEST_F(SdlWindow, AnArrowKeyPressesTheShownButtonOfItsDirection) {
  openGame(50);
  std::string before = text(names::kMessage);
  Vec3 target = piece().getTargetPos();
  int up = piece().upSteps;

  // Left and right are not offered on level 50: their keys do nothing.
  key(SDLK_LEFT);
  key(SDLK_RIGHT);
  frames(1);
  EXPECT_EQ(text(names::kMessage), before);
  EXPECT_EQ(piece().getTargetPos(), target);

  key(SDLK_UP);
  // Held down, the key repeats; the button is pressed once.
  key(SDLK_UP, true);
  frames(1);
  EXPECT_NE(text(names::kMessage), before);
  EXPECT_FLOAT_EQ(piece().getTargetPos().y, target.y + 100.0f * float(up));
  EXPECT_FLOAT_EQ(piece().getTargetPos().x, target.x);
}

TEST_F(SdlWindow, KeysForHelpRetryBackAndHome) {
  openGame(50);
  Object& help = object(names::kHelpLayer);
  key(SDLK_h);
  frames(1);
  EXPECT_TRUE(help.activeSelf());
  // While the help covers the board, the board's keys wait.
  Vec3 target = piece().getTargetPos();
  key(SDLK_UP);
  key(SDLK_b);
  frames(1);
  EXPECT_EQ(piece().getTargetPos(), target);
  EXPECT_EQ(text(names::kLevel), "Level 50");
  key(SDLK_ESCAPE);
  frames(1);
  EXPECT_FALSE(help.activeSelf());

  key(SDLK_b);
  frames(1);
  settle();
  EXPECT_EQ(text(names::kLevel), "Level 49");

  int redos = object(names::kController).require<Game_Controller2>().getRedosCount();
  key(SDLK_r);
  frames(1);
  settle();
  EXPECT_EQ(object(names::kController).require<Game_Controller2>().getRedosCount(), redos + 1);

  key(SDLK_ESCAPE);
  frames(3);
  EXPECT_EQ(scene().name(), "Home_Scene");
}

// -------------------------------------------------------------------------- what moves

TEST_F(SdlWindow, WhatTheEngineAnimatesShowsOnScreen) {
  open();
  engine.registerScene("Stage", [](platform::Scene& s) {
    s.create("Background").add<platform::Image>(platform::Picture{"background"}, Vec3{900, 1600, 0});
    Object& piece = s.create("Piece");
    piece.localPosition = {-200, 300, 0};
    piece.add<platform::Image>(platform::Picture{"piece"}, Vec3{80, 80, 0});
    piece.add<platform::Animator>();
    s.instantiate(*content::makeTileTemplate(game::tileKinds()[19]), {200, 300, 0});  // block A
  });
  engine.loadSceneNow("Stage");
  frames(1);
  Object& block = *scene().findWithTag("Variable_Block_A");
  Object& piece = object("Piece");
  Box pieceBox = boxAt(piece.position(), {110, 110, 0});
  Box blockBox = boxOf(block, {100, 100, 0});
  Capture still = shot();

  // The piece dies: it spins away and shrinks, where it stood.
  piece.require<platform::Animator>().setTrigger(platform::Animator::stringToHash("Die"));
  frames(30, true);
  Capture dying = shot();
  EXPECT_GT(changed(still, dying, pieceBox), 0.2) << "the piece does not show its end";
  piece.setActive(false);
  Capture gone = shot();
  piece.setActive(true);
  EXPECT_GT(changed(still, gone, pieceBox), changed(dying, gone, pieceBox)) << "the piece did not shrink";

  // The block closes: it shows shut, and differs from the open block.
  block.require<Variable_Block_Controller>().close();
  frames(2, true);
  Capture closing = shot();
  frames(30, true);
  Capture closed = shot("closed_block");
  EXPECT_GT(changed(still, closed, blockBox), 0.3) << "the block does not look closed";
  EXPECT_GT(changed(closing, closed, blockBox), 0.05) << "the block closed without being seen to";
  EXPECT_EQ(block.require<platform::Image>().picture.id, "tile/blockA_closed");

  // An explosion grows, fades and is gone with its object.
  scene().instantiate(*content::makeEffectTemplate("Explosion", "effect/explosion", 1.0f), {0, -200, 0});
  frames(1, true);
  Box effectBox = boxAt({0, -200, 0}, {200, 200, 0});
  Capture early = shot();
  frames(24, true);
  Capture middle = shot();
  EXPECT_GT(changed(still, middle, effectBox), changed(still, early, effectBox)) << "the explosion does not grow";
  frames(60, true);
  EXPECT_LT(changed(still, shot(), effectBox), 0.01) << "the explosion stays";
}

// -------------------------------------------------------------------------- the other scenes

TEST_F(SdlWindow, TheNameScreenTakesTypedTextBackspaceAndEnter) {
  openScene(content::kNameSceneName);
  Capture empty = shot("name_screen");
  Object& field = object(content::name_names::kNameField);
  auto& input = field.require<platform::InputField>();
  // The title, the question, the field and the buttons are all drawn.
  for (const char* name : {"Title", "Line"}) {
    auto& t = object(name).require<platform::Text>();
    t.enabled = false;
    EXPECT_GT(changedBounds(empty, shot()).height(), 10) << name;
    t.enabled = true;
  }
  for (const char* name : {content::name_names::kConfirm, content::name_names::kHome}) {
    Object& b = object(name);
    b.setActive(false);
    EXPECT_GT(changed(empty, shot(), boxOf(b, b.require<platform::Button>().size * 0.9f)), 0.6) << name;
    b.setActive(true);
  }

  typeText("Zoë");
  typeText("h");  // a letter that is also a key of the game: here it is typed
  frames(1);
  EXPECT_EQ(input.text, "Zoëh");
  key(SDLK_BACKSPACE);
  frames(1);
  EXPECT_EQ(input.text, "Zoë");
  Capture typed = shot("name_typed");
  EXPECT_GT(changed(empty, typed, boxOf(field, input.size)), 0.01) << "the typed name is not drawn";

  key(SDLK_RETURN);
  frames(2);
  EXPECT_EQ(scene().name(), "Game_Scene");
  EXPECT_EQ(GlobalData::user_name, "Zoë");
}

TEST_F(SdlWindow, ANameKeepsInsideItsFieldAndACutOneEndsInAnEllipsis) {
  openScene(content::kNameSceneName);
  Object& field = object(content::name_names::kNameField);
  auto& input = field.require<platform::InputField>();
  input.focused = false;  // no caret blinking between the pictures
  input.placeholder.clear();
  const Capture bare = shot();
  const Box inside = boxOf(field, input.size);
  const int pad = inside.width() / 25;  // 4 % of the field on either side
  struct Case {
    const char* name;
    std::string typed;
  };
  const Case cases[] = {
      {"a short name", "Ada"},
      {"a name of the limit's length in wide letters", std::string(32, 'W')},
      {"a name typed past the limit", std::string(41, 'M')},
  };
  for (const Case& c : cases) {
    input.text.clear();
    input.cut = false;
    input.typeText(c.typed);
    const Box drawn = changedBounds(bare, shot());
    ASSERT_GT(drawn.width(), 0) << c.name << ": nothing drawn";
    EXPECT_GE(drawn.x0, inside.x0 + pad) << c.name << ": the text touches the field's left border";
    EXPECT_LE(drawn.x1, inside.x1 - pad) << c.name << ": the text touches the field's right border";
    EXPECT_GE(drawn.y0, inside.y0) << c.name;
    EXPECT_LE(drawn.y1, inside.y1) << c.name;
  }

  // The last case was cut at the field's limit; a cut name says so at its end, where the
  // typing is, in dots on its line.
  EXPECT_EQ(input.characterCount(), std::size_t(content::kNameCharacterLimit));
  EXPECT_TRUE(input.cut);
  shot("name_cut");
  input.text = "Ada";
  input.cut = false;
  const Capture whole = shot();
  const Box name = changedBounds(bare, whole);
  input.cut = true;
  const Box sign = changedBounds(whole, shot());
  ASSERT_GT(sign.width(), 0) << "a cut name looks as one that was not cut";
  EXPECT_GE(sign.x0, name.x1 - 1) << "the sign of the cut is not after the name";
  EXPECT_LT(sign.height(), name.height() / 2) << "the sign of the cut is not an ellipsis on the line";
  input.backspace();
  EXPECT_FALSE(input.cut) << "rubbed out, the name is no longer cut";
}

TEST_F(SdlWindow, AnEmojiInANameIsDrawnInItsColoursOnTheNamesLine) {
  if (!platform::sdl::FallbackFonts().fileFor(U'\U0001F98A'))
    GTEST_SKIP() << "no face here draws the fox (scripts/install-deps installs fonts-noto-color-emoji)";
  openScene(content::kNameSceneName);
  Object& field = object(content::name_names::kNameField);
  auto& input = field.require<platform::InputField>();
  input.focused = false;
  input.placeholder.clear();
  const Capture bare = shot();
  const Box inside = boxOf(field, input.size);
  input.text = "Ada";
  const Box ada = changedBounds(bare, shot());
  input.text = "Ada \U0001F98A";
  const Capture fox = shot("name_fox");
  const Box both = changedBounds(bare, fox);
  ASSERT_GT(both.x1, ada.x1) << "the fox is not drawn";
  EXPECT_LT(both.height(), inside.height() * 6 / 10) << "the fox is not on the name's line";
  EXPECT_GE(both.y0, inside.y0);
  EXPECT_LE(both.y1, inside.y1);
  // Orange, as the emoji font draws it: not a box in the text's colour.
  int orange = 0;
  for (int y = both.y0; y < both.y1; ++y)
    for (int x = ada.x1; x < both.x1; ++x) {
      const std::uint32_t p = fox.at(x, y);
      const int r = int(p >> 24), b = int((p >> 8) & 0xff);
      if (r > 170 && r > b + 90) ++orange;
    }
  EXPECT_GT(orange, 20) << "the fox is not in its colours";
}

TEST_F(SdlWindow, TheHomeAndFinishScreensShowTheirTitleAndButtons) {
  struct Case {
    const char* scene;
    std::vector<const char*> texts;
    std::vector<const char*> buttons;
  };
  const Case cases[] = {
      {"Home_Scene",
       {"Title", "Line"},
       {content::home_names::kPlay, content::home_names::kHelp, content::home_names::kFacebook}},
      {"Finish_Scene", {"Title", "Message", "Line"}, {"PlayAgainButton", "HomeButton"}},
  };
  for (const Case& c : cases) {
    window.reset();
    openScene(c.scene);
    Capture screen = shot(c.scene);
    for (const char* name : c.texts) {
      auto& t = object(name).require<platform::Text>();
      t.enabled = false;
      EXPECT_GT(changedBounds(screen, shot()).height(), 10) << c.scene << ": " << name;
      t.enabled = true;
    }
    for (const char* name : c.buttons) {
      Object& b = object(name);
      b.setActive(false);
      EXPECT_GT(changed(screen, shot(), boxOf(b, b.require<platform::Button>().size * 0.9f)), 0.6)
          << c.scene << ": " << name;
      b.setActive(true);
    }
  }
  // Enter on the home screen plays.
  window.reset();
  openScene("Home_Scene");
  key(SDLK_RETURN);
  frames(30);
  EXPECT_EQ(scene().name(), "Game_Scene");
}

// -------------------------------------------------------------------------- pictures, sound

TEST_F(SdlWindow, AMissingPictureShowsAndIsLoggedOnceAndABadNameReadsNoFile) {
  open();
  engine.registerScene("Stage", [](platform::Scene& s) {
    s.create("Lost").add<platform::Image>(platform::Picture{"tile/no_such_tile"}, Vec3{100, 100, 0});
    s.create("Sneaky").add<platform::Image>(platform::Picture{"../../etc/passwd"}, Vec3{100, 100, 0});
  });
  engine.loadSceneNow("Stage");
  Capture first = shot();
  shot();
  ASSERT_EQ(windowLog->lines().size(), 2u);
  EXPECT_NE(windowLog->lines()[0].find("tile/no_such_tile"), std::string::npos) << windowLog->lines()[0];
  EXPECT_NE(windowLog->lines()[1].find("not a picture name"), std::string::npos) << windowLog->lines()[1];
  // Drawn as a crossed box, so that it is seen.
  object("Sneaky").setActive(false);
  object("Lost").setActive(false);
  EXPECT_GT(changed(first, shot(), boxAt({0, 0, 0}, {100, 100, 0})), 0.02);
}

// Clips made later, one at each call (a page's script stays short): one played before its
// turn is made for it, and the turns then skip it.
TEST(SdlSound, ClipsMadeOneByOnePlayAsTheyWouldAllMadeAtOnce) {
  SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
  platform::Log log(std::make_shared<platform::MemorySink>());
  platform::sdl::MixerAudio audio(log, true);
  EXPECT_EQ(audio.clipCount(), 0u);
  audio.playClipAtPoint(platform::SoundClip{"win"}, {}, 1.0f);
  EXPECT_EQ(audio.clipCount(), 1u);
  EXPECT_EQ(audio.plays(), 1u);
  int made = 0;
  while (audio.makeNextClip()) ++made;
  EXPECT_EQ(made, 7);
  EXPECT_EQ(audio.clipCount(), 8u);
  for (const char* clip : {"movement", "bump", "win", "key", "blackhole", "explosion", "retry", "click"})
    audio.playClipAtPoint(platform::SoundClip{clip}, {0, 0, -10}, 1.0f);
  EXPECT_EQ(audio.plays(), 9u);
  EXPECT_TRUE(static_cast<platform::MemorySink&>(*log.sink()).lines().empty());
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
}

TEST(SdlSound, EveryClipOfTheGamePlaysOnAnAudioDevice) {
  SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
  platform::Log log(std::make_shared<platform::MemorySink>());
  platform::sdl::MixerAudio audio(log);
  EXPECT_EQ(audio.clipCount(), 8u);
  for (const char* clip : {"movement", "bump", "win", "key", "blackhole", "explosion", "retry", "click"})
    audio.playClipAtPoint(platform::SoundClip{clip}, {0, 0, -10}, 1.0f);
  EXPECT_EQ(audio.plays(), 8u);
  // A clip the window has no sound for plays nothing and is noted once.
  audio.playClipAtPoint(platform::SoundClip{"tuba"}, {}, 1.0f);
  audio.playClipAtPoint(platform::SoundClip{"tuba"}, {}, 1.0f);
  auto& lines = static_cast<platform::MemorySink&>(*log.sink()).lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("tuba"), std::string::npos);
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
}

TEST_F(SdlWindow, WithoutAnAudioDeviceTheGameIsSilentAndSaysWhy) {
  SDL_SetHint(SDL_HINT_AUDIODRIVER, "no-such-audio");
  platform::sdl::WindowOptions options = app::gameWindowOptions(true, false);
  options.log = windowLog;
  window = std::make_unique<GameWindow>(engine, options);
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  EXPECT_FALSE(window->hasSound());
  EXPECT_NE(window->soundNote().find("no audio device"), std::string::npos) << window->soundNote();
  // The game goes on, silently.
  openGame(49);
  key(SDLK_UP);
  frames(5);
}

// -------------------------------------------------------------------------- the command

TEST(SdlPlay, AScreenshotOfALevelIsWrittenWithoutADisplay) {
  struct Case {
    const char* name;
    std::optional<app::WindowSize> size;
    int width, height;
  };
  const Case cases[] = {
      {"upright", std::nullopt, 900, 1600},
      {"sideways", app::WindowSize{1600, 900}, 1600, 900},
  };
  for (const Case& c : cases) {
    std::string file = ::testing::TempDir() + "xmarks_play_level_12_" + c.name + ".png";
    std::filesystem::remove(file);
    app::PlayOptions options;
    options.level = 12;
    options.screenshot = file;
    options.frames = 5;
    options.size = c.size;
    std::ostringstream err;
    ASSERT_EQ(app::runGame(options, err), 0) << c.name << ": " << err.str();
    EXPECT_EQ(err.str(), "") << c.name;
    SDL_Surface* png = IMG_Load(file.c_str());
    ASSERT_NE(png, nullptr) << c.name << ": " << IMG_GetError();
    EXPECT_EQ(png->w, c.width) << c.name;
    EXPECT_EQ(png->h, c.height) << c.name;
    SDL_FreeSurface(png);
  }
}

// ------------------------------------------------------------------ scripted pictures

// `xmarks --level N --presses SEQ --screenshot FILE --frames F`, read back as pixels.
Capture scriptedPicture(int level, const std::string& presses, int frames) {
  std::string file = ::testing::TempDir() + "xmarks_level_" + std::to_string(level) + "_" +
                     (presses.empty() ? "none" : presses) + "_" + std::to_string(frames) + ".png";
  app::PlayOptions options;
  options.level = level;
  options.screenshot = file;
  options.frames = frames;
  options.presses = presses;
  std::ostringstream err;
  EXPECT_EQ(app::runGame(options, err), 0) << err.str();
  Capture out;
  SDL_Surface* png = IMG_Load(file.c_str());
  if (!png) {
    ADD_FAILURE() << file << ": " << IMG_GetError();
    return out;
  }
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_RGBA8888, 0);
  SDL_FreeSurface(png);
  out.width = rgba->w;
  out.height = rgba->h;
  out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
  for (int y = 0; y < out.height; ++y)
    std::memcpy(&out.pixels[std::size_t(y) * std::size_t(out.width)],
                static_cast<const char*>(rgba->pixels) + std::ptrdiff_t(y) * rgba->pitch,
                std::size_t(out.width) * 4);
  SDL_FreeSurface(rgba);
  return out;
}

// A screenshot is the canvas at one pixel a unit: scene point (x, y) is pixel (450 + x, 800 - y).
Box cellBox(int cell, int inset = 10) {
  int x0 = 450 - 400 + 100 * (cell % 8), y0 = 800 - 420 + 100 * (cell / 8);
  return {x0 + inset, y0 + inset, x0 + 100 - inset, y0 + 100 - inset};
}

// The share of a box's pixels that are not the floor, as an empty cell's middle shows it in
// the same picture (so that a new shade of the floor or of a piece changes nothing here).
double shareNotFloor(const Capture& c, Box box, int emptyCell) {
  Box floor = cellBox(emptyCell);
  const std::uint32_t bare = c.at(floor.x0 + 40, floor.y0 + 40);
  int n = 0, all = 0;
  for (int y = std::max(box.y0, 0); y < std::min(box.y1, c.height); ++y)
    for (int x = std::max(box.x0, 0); x < std::min(box.x1, c.width); ++x) {
      ++all;
      if (differ(c.at(x, y), bare)) ++n;
    }
  return all ? double(n) / all : 0;
}

TEST(SdlPlay, AfterABombAndItsRetryThePieceStandsOnTheStartCellAsAtTheStart) {
  const int level = 12;  // -1 twice walks into a bomb
  const int emptyCell = 9;
  const int start = builtinLevels()[level - 1].getInt("startPoint");
  const double atStart = shareNotFloor(scriptedPicture(level, "", 5), cellBox(start), emptyCell);
  ASSERT_GT(atStart, 0.3) << "the piece is not seen at the start of level " << level;
  struct Case {
    const char* name;
    std::string presses;
    int frames;
  };
  const Case cases[] = {
      {"just after the retry", "LL", 65},
      {"a second into the new attempt", "LL", 125},
  };
  for (const Case& c : cases) {
    double share = shareNotFloor(scriptedPicture(level, c.presses, c.frames), cellBox(start), emptyCell);
    EXPECT_NEAR(share, atStart, 0.05) << c.name << ": the piece does not look as at the start";
  }
}

TEST(SdlPlay, APiecePushedPastTheBoardsEdgeIsDrawnWholeJustInsideTheCanvas) {
  // Level 22's shortest way begins with -1 from column 1, which takes the piece a cell past
  // the board's left edge (x -450, the canvas's own edge); its picture stops 10 units beyond
  // the board, its left side on the canvas's edge. Pixels of the strip between the canvas's
  // edge and the piece's place on the board, in the piece's row (y 70).
  const Box strip{4, 800 - 70 - 20, 56, 800 - 70 + 20};
  const Capture atStart = scriptedPicture(22, "", 5);
  const Capture pastTheEdge = scriptedPicture(22, "L", 60);
  EXPECT_GT(changed(atStart, pastTheEdge, strip), 0.8) << "the piece is not drawn whole at the edge";
}

TEST(SdlPlay, TheReasonIsOnABannerOverTheBoardUntilWellIntoTheNextAttempt) {
  // Level 12: -1 twice walks into a bomb; the retry comes a second later, at frame 60.
  const int level = 12;
  Box banner{450 - 380, 800 - 466 - 40, 450 + 380, 800 - 466 + 40};
  const Capture start = scriptedPicture(level, "", 5);
  struct Case {
    const char* name;
    int frames;
    bool shown;
  };
  const Case cases[] = {
      {"before the retry", 30, true},
      {"a second into the new attempt", 120, true},
      {"two seconds into the new attempt", 180, false},
  };
  for (const Case& c : cases) {
    double share = changed(start, scriptedPicture(level, "LL", c.frames), banner);
    if (c.shown)
      EXPECT_GT(share, 0.5) << c.name << ": the banner is not there";
    else
      EXPECT_LT(share, 0.01) << c.name << ": the banner stays";
  }
}

TEST(SdlPlay, TheZombieThatWalksLeftAndRightIsSeenWholeInEveryFrame) {
  // Level 45: in the second row a zombie walks over the floor of cells 11 to 13.
  const int level = 45;
  const int emptyCell = 25;
  Box walk = cellBox(11, 3);
  walk.x1 = cellBox(13, 3).x1;
  const double whole = shareNotFloor(scriptedPicture(level, "", 1), walk, emptyCell);
  ASSERT_GT(whole, 0.03) << "no zombie in the second row of level " << level;
  for (int frames = 2; frames <= 31; ++frames)
    EXPECT_GT(shareNotFloor(scriptedPicture(level, "", frames), walk, emptyCell), 0.8 * whole)
        << "frame " << frames << ": the zombie is hidden behind the floor";
}

TEST(SdlPlay, BadOptionsAndNoDisplayAreOneLineEach) {
  struct Case {
    const char* name;
    app::PlayOptions options;
    int status;
    const char* says;
  };
  std::vector<Case> cases;
  cases.push_back({"level 0", {.level = 0, .screenshot = "x.png"}, 2, "--level must be a built-in level"});
  cases.push_back({"level 61", {.level = 61}, 2, "from 1 to 50 or a generated one to 60, not 61"});
  cases.push_back({"no frames", {.screenshot = "x.png", .frames = 0}, 2, "--frames must be at least 1"});
  cases.push_back({"no display", {.mute = true}, 1, "`xmarks replay"});
  cases.push_back({"presses in the window without a display", {.level = 12, .presses = "LL", .mute = true}, 1,
                   "the game needs a display"});
  cases.push_back({"the finish screen on a level", {.level = 12, .finish = true, .screenshot = "x.png"}, 2,
                   "--finish opens the finish screen"});
  cases.push_back({"an unwritable screenshot", {.screenshot = "/nonexistent/dir/shot.png", .frames = 1}, 1,
                   "could not write /nonexistent/dir/shot.png"});
  // Without a display the only driver left is SDL's dummy one, which shows nothing.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  for (Case& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(app::runGame(c.options, err), c.status) << c.name << ": " << err.str();
    std::string said = err.str();
    EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
    ASSERT_FALSE(said.empty()) << c.name;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << c.name << " says more than one line: " << said;
  }
  unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
