#include "app/play.hpp"

#include <memory>

#include "app/game_view.hpp"
#include "app/level_pack.hpp"
#include "app/printable.hpp"
#include "app/score_client.hpp"
#include "content/game_scene.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/scores/play_report.hpp"
#include "platform/desktop/desktop_device.hpp"
#include "platform/engine.hpp"

namespace app {

namespace {

constexpr double kPostsAtExitSeconds = 2;  // real seconds a score still on its way gets at the end

// The presses of a screenshot, made as replay makes them: each once the piece is at rest,
// a button that is not shown left out. Every frame is drawn, so that the window has seen
// what a player would have (a piece that died, a block that shut).
void pressLikeReplay(platform::Engine& engine, platform::sdl::GameWindow& window, const std::string& presses) {
  GameView view(engine, [&] {
    window.handleEvents();
    engine.frame(platform::sdl::kFrameSeconds);
    window.draw();
    window.present();
  });
  for (char letter : presses) {
    view.runUntil([&] { return view.settled(); }, kLayOutSeconds);
    view.press(letter);
  }
}

}  // namespace

int runGame(const PlayOptions& options, std::ostream& err) {
  if (options.level && *options.level < 1) {
    if (options.pack)
      err << "xmarks: --level must be one of the levels given, from 1, not " << *options.level << '\n';
    else
      err << "xmarks: --level must be a built-in level from 1 to " << kBuiltinLevelCount << ", not " << *options.level
          << '\n';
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
  if (!options.presses.empty() && !options.screenshot) {
    err << "xmarks: --presses goes with --screenshot (to play them without a window, use `xmarks replay`)\n";
    return 2;
  }

  content::Settings settings = options.settings;
  int builtinLevel = options.level.value_or(0);  // 0: none
  if (options.pack) {
    PackReading pack = readPack(*options.pack);
    if (!pack.refusal.empty()) err << "xmarks: " << pack.refusal << '\n';
    // With --level, the pack's own level N.
    if (options.level && !pack.levels.empty()) {
      if (*options.level > int(pack.levels.size())) {
        err << "xmarks: --level must be one of the " << pack.levels.size() << " levels given, not " << *options.level
            << '\n';
        return 2;
      }
      settings.packOpeningLevel = *options.level;
      builtinLevel = 0;
    }
    settings.levels = std::move(pack.levels);
    settings.notice = std::move(pack.refusal);
    settings.packTitle = std::move(pack.title);
  }
  if (builtinLevel > kBuiltinLevelCount) {
    err << "xmarks: --level must be a built-in level from 1 to " << kBuiltinLevelCount << ", not " << builtinLevel
        << '\n';
    return 2;
  }

  const bool screenshot = options.screenshot.has_value();
  platform::Engine engine;
  // In the window, kept scores go again once the first frame shows (see below).
  ScoreClient scores(err, !screenshot);
  platform::desktop::DesktopDevice device;
  engine.setHttp(&scores.http());
  engine.setDevice(&device);
  content::registerScenes(engine, settings);

  // Reached before the window opens, so that the steps down make no sound.
  const bool openOnLevel = options.level && (builtinLevel > 0 || !settings.levels.empty());
  if (openOnLevel) {
    engine.loadSceneNow("Game_Scene");
    if (builtinLevel > 0 && !stepDownToLevel(engine, builtinLevel)) {
      err << "xmarks: level " << builtinLevel << " did not lay out\n";
      return 1;
    }
  }

  // A screenshot is a picture of the game, not a child's play: it tells the class service
  // nothing of it.
  if (screenshot && engine.scene())
    if (PlayReport* report = content::playReportOf(*engine.scene())) report->hush();

  std::unique_ptr<platform::sdl::GameWindow> window;
  try {
    platform::sdl::WindowOptions windowOptions = gameWindowOptions(screenshot, options.mute || screenshot);
    windowOptions.soundLater = !screenshot;
    if (options.size) {
      windowOptions.width = options.size->width;
      windowOptions.height = options.size->height;
    }
    window = std::make_unique<platform::sdl::GameWindow>(engine, windowOptions);
  } catch (const platform::sdl::WindowError& e) {
    if (e.kind() == platform::sdl::WindowError::Kind::NoDisplay)
      err << "xmarks: the game needs a display and none was found (" << e.what()
          << "); to play without one, use `xmarks replay --level N --presses UDLR`\n";
    else
      err << "xmarks: " << e.what() << '\n';
    return 1;
  }
  if (!openOnLevel) engine.loadSceneNow(content::kFirstScene);

  if (!screenshot) {
    // The first frame waits for neither the sound device nor the web client.
    window->run([&] {
      window->openSound();
      if (!window->hasSound() && !options.mute)
        err << "xmarks: " << window->soundNote() << "; playing without sound\n";
      scores.http().resendKept();
    });
    window.reset();  // the window closes at once; a score on its way gets its moment after
    engine.pause();  // what the game has still to tell goes now, kept as it leaves
    scores.http().finishInFlight(kPostsAtExitSeconds);
    return 0;
  }
  pressLikeReplay(engine, *window, options.presses);
  for (int i = 0; i < options.frames; ++i) {
    window->handleEvents();
    engine.frame(platform::sdl::kFrameSeconds);
    window->draw();
    if (i + 1 < options.frames) window->present();
  }
  engine.pause();
  scores.http().finishInFlight(kPostsAtExitSeconds);
  std::string error;
  if (!window->savePng(*options.screenshot, error)) {
    err << "xmarks: " << printable(error) << '\n';  // it names the file as given
    return 1;
  }
  return 0;
}

}  // namespace app
