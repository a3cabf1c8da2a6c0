#include "app/play.hpp"

#include <functional>
#include <memory>

#include "app/printable.hpp"
#include "app/score_client.hpp"
#include "content/game_scene.hpp"
#include "content/home_scene.hpp"
#include "content/layout.hpp"
#include "content/name_scene.hpp"
#include "content/tiles.hpp"
#include "game/player/player_controller.hpp"
#include "platform/desktop/desktop_device.hpp"
#include "platform/engine.hpp"

namespace app {

namespace {

using platform::sdl::KeyBinding;
namespace names = content::names;

constexpr double kLayOutSeconds = 10;  // game seconds a level may take to lay out
constexpr double kPostsAtExitSeconds = 2;  // real seconds a score still on its way gets at the end

// An object by name whether it is shown or not.
platform::Object* findAny(platform::Scene& scene, std::string_view name) {
  for (platform::Object* o : scene.objects())
    if (o->name() == name && !o->destroyed()) return o;
  return nullptr;
}

bool runUntil(platform::Engine& engine, const std::function<bool()>& done, double seconds) {
  double end = engine.clock().time() + seconds;
  while (!done()) {
    if (engine.clock().time() >= end - 1e-9) return false;
    engine.frame(platform::sdl::kFrameSeconds);
  }
  return true;
}

}  // namespace

std::vector<KeyBinding> gameKeys() {
  const std::vector<std::string> help{names::kHelpLayer};
  return {
      {"Up", {names::kUp}, help},
      {"Down", {names::kDown}, help},
      {"Left", {names::kLeft}, help},
      {"Right", {names::kRight}, help},
      {"R", {names::kRetry}, help},
      {"B", {names::kPrevious}, help},
      {"H", {names::kHelpClose, names::kHelp}},
      {"Escape", {names::kHelpClose, names::kHome}},
      {"Return", {names::kHelpClose, content::name_names::kConfirm, content::home_names::kPlay}},
      {"Keypad Enter", {names::kHelpClose, content::name_names::kConfirm, content::home_names::kPlay}},
  };
}

platform::sdl::WindowOptions gameWindowOptions(bool offscreen, bool mute) {
  platform::sdl::WindowOptions o;
  o.canvasWidth = content::layout::kCanvasWidth;
  o.canvasHeight = content::layout::kCanvasHeight;
  o.offscreen = offscreen;
  o.mute = mute;
  o.iconPicture = "icon";
  o.keys = gameKeys();
  o.paint.effectPrefix = "effect/";
  o.paint.effectSeconds = content::layout::kEffectLifetime;
  // The empty cell's picture under every cell: a zombie walking off its cell leaves floor.
  o.paint.gridCellPicture = std::string(content::tileKinds()[0].picture);
  return o;
}

bool stepDownToLevel(platform::Engine& engine, int level) {
  auto scene = [&]() -> platform::Scene& { return *engine.scene(); };
  auto laidOut = [&] {
    platform::Object* o = findAny(scene(), names::kPlayer);
    Player_Controller* p = o ? o->get<Player_Controller>() : nullptr;
    return p && o->activeSelf() && p->canMove() && p->isAtRest() && !engine.hasPendingWork();
  };
  auto label = [&] {
    platform::Object* o = findAny(scene(), names::kLevel);
    return o ? o->require<platform::Text>().text : std::string();
  };
  if (!engine.scene() || !runUntil(engine, laidOut, kLayOutSeconds)) return false;
  const std::string wanted = "Level " + std::to_string(level);
  while (label() != wanted) {
    std::string before = label();
    engine.queueInput({platform::InputEvent::Kind::ClickNamed, names::kPrevious, {}, {}});
    engine.frame(platform::sdl::kFrameSeconds);
    if (!runUntil(engine, laidOut, kLayOutSeconds) || label() == before) return false;
  }
  return true;
}

int runGame(const PlayOptions& options, std::ostream& err) {
  if (options.level && (*options.level < 1 || *options.level > 50)) {
    err << "xmarks: --level must be a built-in level from 1 to 50, not " << *options.level << '\n';
    return 2;
  }
  if (options.frames < 1) {
    err << "xmarks: --frames must be at least 1, not " << options.frames << '\n';
    return 2;
  }
  if (options.screenshot && options.screenshot->empty()) {
    err << "xmarks: --screenshot needs a file name for the PNG\n";
    return 2;
  }

  platform::Engine engine;
  ScoreClient scores(err);
  platform::desktop::DesktopDevice device;
  engine.setHttp(&scores.http());
  engine.setDevice(&device);
  content::registerScenes(engine, options.settings);

  // Reached before the window opens, so that the steps down make no sound.
  if (options.level) {
    engine.loadSceneNow("Game_Scene");
    if (!stepDownToLevel(engine, *options.level)) {
      err << "xmarks: level " << *options.level << " did not lay out\n";
      return 1;
    }
  }

  const bool screenshot = options.screenshot.has_value();
  std::unique_ptr<platform::sdl::GameWindow> window;
  try {
    window = std::make_unique<platform::sdl::GameWindow>(engine,
                                                         gameWindowOptions(screenshot, options.mute || screenshot));
  } catch (const platform::sdl::WindowError& e) {
    if (e.kind() == platform::sdl::WindowError::Kind::NoDisplay)
      err << "xmarks: the game needs a display and none was found (" << e.what()
          << "); to play without one, use `xmarks replay --level N --presses UDLR`\n";
    else
      err << "xmarks: " << e.what() << '\n';
    return 1;
  }
  if (!window->hasSound() && !options.mute && !screenshot)
    err << "xmarks: " << window->soundNote() << "; playing without sound\n";
  if (!options.level) engine.loadSceneNow(content::kFirstScene);

  if (!screenshot) {
    window->run();
    window.reset();  // the window closes at once; a score on its way gets its moment after
    scores.http().finishInFlight(kPostsAtExitSeconds);
    return 0;
  }
  for (int i = 0; i < options.frames; ++i) {
    window->handleEvents();
    engine.frame(platform::sdl::kFrameSeconds);
    window->draw();
    if (i + 1 < options.frames) window->present();
  }
  scores.http().finishInFlight(kPostsAtExitSeconds);
  std::string error;
  if (!window->savePng(*options.screenshot, error)) {
    err << "xmarks: " << printable(error) << '\n';  // it names the file as given
    return 1;
  }
  return 0;
}

}  // namespace app
