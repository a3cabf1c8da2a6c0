// The game in a web page. The page's address holds its settings; a wrong one is a line on
// the page instead of the game, as the command line's is.
#include <memory>

#include "app/game_setup.hpp"
#include "app/game_view.hpp"
#include "app/web_settings.hpp"
#include "content/game_scene.hpp"
#include "content/layout.hpp"
#include "content/scenes.hpp"
#include "content/ui.hpp"
#include "game/board/hint_pointer.hpp"
#include "platform/engine.hpp"
#include "platform/keeping_http.hpp"
#include "platform/kept_scores.hpp"
#include "platform/web/browser.hpp"
#include "platform/web/browser_device.hpp"
#include "platform/web/browser_http.hpp"
#include "platform/web/local_storage_text.hpp"
#include "platform/web/page_worker.hpp"

namespace {

constexpr double kHintSecondsAFrame = 0.010;

// Everything lives as long as the page: main returns while the browser runs the frames.
struct WebGame {
  platform::Engine engine;
  // No threads in the page: the hint's search where zombies walk goes to the page's worker,
  // which takes it all at once beside the frames. Where the worker cannot start, the search
  // takes what room a frame has left, a few milliseconds of it, so that no frame waits for it.
  platform::web::PageWorker worker;
  platform::FrameBackground inFrames{{.steps = 1, .seconds = kHintSecondsAFrame}};
  // Scores that do not reach the service wait in the browser's storage and go again, by
  // the desktop's rules; the lines about them go to the browser's console.
  std::shared_ptr<platform::LogSink> messages = std::make_shared<platform::StderrSink>();
  platform::web::BrowserHttp browser;
  platform::web::LocalStorageText text;
  platform::KeptScores kept{&text, messages};
  platform::KeepingHttp http{browser, kept, messages};
  platform::web::BrowserDevice device;
  app::GameView view{engine, [this] { engine.frame(platform::sdl::kFrameSeconds); }};
  std::unique_ptr<platform::sdl::GameWindow> window;

  platform::web::PageState state() {
    platform::web::PageState s;
    if (platform::Scene* scene = engine.scene()) s.scene = scene->name();
    s.level = view.level();
    s.equation = s.message = view.message();
    s.ready = view.laidOut();
    if (platform::Scene* scene = engine.scene()) s.notice = content::noticeText(*scene);
    if (platform::Object* grid = view.inGame() ? engine.scene()->find(content::names::kGrid) : nullptr) {
      const float side = content::layout::kBoardSide;
      s.board = platform::web::SceneBox{grid->position() + platform::Vec3{side / 2, -side / 2, 0}, {side, side, 0}};
    }
    if (platform::Object* arrow = view.inGame() ? engine.scene()->find(content::names::kHintArrow) : nullptr)
      if (auto* pointer = arrow->get<HintPointer>(); pointer && pointer->isShown() && pointer->pulsed())
        s.hint = pointer->pulsed()->name();
    return s;
  }
};

WebGame* game = nullptr;

}  // namespace

int main() {
  std::string error;
  const std::string origin = platform::web::pageOrigin(), path = platform::web::pagePath(),
                    query = platform::web::pageQuery();
  std::optional<app::WebSettings> settings = app::webSettings({.origin = origin, .path = path, .query = query}, error);
  if (!settings) {
    platform::web::showPageMessage(error);
    return 0;
  }
  game = new WebGame;
  game->engine.setHttp(&game->http);
  game->engine.setBackground(&game->inFrames);
  game->engine.setWorker(&game->worker);
  game->engine.setDevice(&game->device);
  content::registerScenes(game->engine, settings->settings);
  // Reached before the window opens, so that the steps down make no sound.
  const bool inPack = !settings->settings.levels.empty();
  if (settings->level) {
    game->engine.loadSceneNow("Game_Scene");
    if (!inPack && !app::stepDownToLevel(game->engine, *settings->level)) {
      platform::web::showPageMessage("level " + std::to_string(*settings->level) + " did not lay out");
      return 0;
    }
  }
  try {
    platform::sdl::WindowOptions options = app::gameWindowOptions(false, settings->mute);
    // The page's icons are the page's own (index.html, the manifest): SDL shows none in a browser.
    options.iconPicture.clear();
    // The first frame waits for no sound device, as on the desktop, and the clips are made
    // after the device opens, each in a task of its own.
    options.soundLater = true;
    options.clipsOneByOne = true;
    game->window = std::make_unique<platform::sdl::GameWindow>(game->engine, options);
  } catch (const platform::sdl::WindowError& e) {
    platform::web::showPageMessage(e.what());
    return 0;
  }
  if (!settings->level) game->engine.loadSceneNow(content::kFirstScene);
  // No sound is heard before the player's first gesture, which a browser asks for: the
  // device opens then (making the browser's audio context is a long task of its own), and
  // the clips are made after it, one a task.
  platform::web::runInPage(game->engine, *game->window, [] { return game->state(); }, [] {
    platform::web::atFirstGesture([] {
      game->window->openSound();
      platform::web::inTurns([] { return game->window->makeNextClip(); });
    });
  });
  return 0;
}
