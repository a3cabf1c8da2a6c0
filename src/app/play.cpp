#include "app/play.hpp"

#include <memory>

#include "app/printable.hpp"
#include "app/score_client.hpp"
#include "platform/desktop/desktop_device.hpp"
#include "platform/engine.hpp"

namespace app {

namespace {

constexpr double kPostsAtExitSeconds = 2;  // real seconds a score still on its way gets at the end

}  // namespace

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
