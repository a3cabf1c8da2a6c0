#include "app/play.hpp"

#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include "app/game_view.hpp"
#include "app/level_pack.hpp"
#include "app/printable.hpp"
#include "app/score_client.hpp"
#include "content/game_scene.hpp"
#include "content/scenes.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/scores/play_report.hpp"
#include "game/screens/finish_words.hpp"
#include "platform/background.hpp"
#include "platform/desktop/desktop_device.hpp"
#include "platform/engine.hpp"
#include "platform/headless/headless.hpp"

namespace app {

namespace {

constexpr double kPostsAtExitSeconds = 2;  // real seconds a score still on its way gets at the end

// The presses of a screenshot, made as replay makes them: each once the piece is at rest,
// a button that is not shown left out. Every frame is drawn, so that the window has seen
// what a player would have (a piece that died, a block that shut); a hint asked last is
// shown in the frames that follow.
void pressLikeReplay(platform::Engine& engine, platform::sdl::GameWindow& window, const std::string& presses) {
  GameView view(engine, [&] {
    window.handleEvents();
    engine.frame(platform::sdl::kFrameSeconds);
    window.draw();
    window.present();
  });
  for (char letter : presses) {
    view.runUntil([&] { return view.settled(); }, kLayOutSeconds);
    if (letter != 'T') {
      view.press(letter);
    } else if (platform::Object* hint = view.control(letter); hint && hint->activeInHierarchy()) {
      engine.queueInput({platform::InputEvent::Kind::ClickNamed, hint->name(), {}, {}});
      view.runUntil([&] { return view.hint() != "hint none"; }, kLayOutSeconds);
    }
  }
}

// The presses of a window's script, made as replay makes them: each once the board is
// settled, a button that is not shown left out; between them the window runs at its own
// pace, so that the zombies walk as for a player who pressed at those moments.
// Says on `out` each change of what the hint shows, in replay's words ("hint U", "hint wait"…),
// for a script that plays by hints in the window as a child would, reading what pulses.
class HintNote {
 public:
  HintNote(platform::Engine& engine, std::ostream& out)
      : view_(engine, [&engine] { engine.frame(platform::sdl::kFrameSeconds); }), out_(out) {}
  void note() {
    const std::string now = view_.inGame() ? view_.hint() : "hint none";
    if (now != shown_) out_ << now << std::endl;
    shown_ = now;
  }

 private:
  GameView view_;
  std::ostream& out_;
  std::string shown_ = "hint none";
};

class WindowPresses {
 public:
  WindowPresses(platform::Engine& engine, std::string letters)
      : view_(engine, [] {}), engine_(engine), letters_(std::move(letters)) {}

  // Before each of the engine's frames: the next press is queued when its moment has come.
  void beforeFrame() {
    if (next_ >= letters_.size() || !view_.inGame()) return;
    if (stage_ == Stage::Pressed) stage_ = Stage::Gliding;  // the frame that took it has run
    if (stage_ == Stage::Gliding) {
      if (!view_.pieceAtRest()) return;
      stage_ = Stage::Waiting;
    }
    while (next_ < letters_.size() && view_.settled()) {
      platform::Object* button = view_.control(letters_[next_++]);
      if (!button || !button->activeInHierarchy()) continue;  // not offered
      engine_.queueInput({platform::InputEvent::Kind::ClickNamed, button->name(), {}, {}});
      stage_ = Stage::Pressed;
      return;
    }
  }

 private:
  enum class Stage { Waiting, Pressed, Gliding };
  GameView view_;
  platform::Engine& engine_;
  std::string letters_;
  std::size_t next_ = 0;
  Stage stage_ = Stage::Waiting;
};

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
  if (options.finish && (options.level || !options.presses.empty())) {
    err << "xmarks: --finish opens the finish screen, which has no level to open and no direction to press\n";
    return 2;
  }

  content::Settings settings = options.settings;
  int builtinLevel = options.level.value_or(0);  // 0: none
  if (options.pack) {
    PackReading pack = readPack(*options.pack);
    settings.notice = packNotice(pack);
    // The box's lines, but its heading, on standard error too.
    std::istringstream lines(settings.notice);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) err << "xmarks: " << line << '\n';
    // With --level, the pack's own level N, by the number the teacher gave it.
    if (options.level && !pack.levels.empty()) {
      if (const std::string fault = pack.openingFault(*options.level, std::to_string(*options.level)); !fault.empty()) {
        err << "xmarks: --level must be " << fault << '\n';
        return 2;
      }
      settings.packOpeningLevel = *pack.placeOf(*options.level);
      builtinLevel = 0;
    }
    settings.levels = std::move(pack.levels);
    settings.levelNumbers = std::move(pack.numbers);
    settings.packTitle = std::move(pack.title);
  }
  if (builtinLevel > kLastLevel) {
    err << "xmarks: --level must be a built-in level from 1 to " << kBuiltinLevelCount << " or a generated one to "
        << kLastLevel << ", not " << builtinLevel << '\n';
    return 2;
  }

  const bool screenshot = options.screenshot.has_value();
  // A scripted run is a picture or a trial of the game, not a child's play: unless told
  // where, it posts nowhere, and no state folder is made for scores kept unsent.
  const bool scripted = screenshot || !options.presses.empty();
  const bool posts = !scripted || options.scoreUrlGiven;
  // The hint's search goes on a thread of its own: no frame of the window waits for it.
  platform::ThreadBackground background;
  platform::Engine engine;
  engine.setBackground(&background);
  if (options.seed) engine.random().seed(*options.seed);
  // In the window, kept scores go again once the first frame shows (see below).
  std::unique_ptr<ScoreClient> scores;
  platform::headless::RecordingHttp nowhere;
  if (posts) scores = std::make_unique<ScoreClient>(err, !screenshot);
  platform::desktop::DesktopDevice device;
  engine.setHttp(scores ? static_cast<platform::Http*>(&scores->http()) : &nowhere);
  engine.setDevice(&device);
  content::registerScenes(engine, settings);

  // Reached before the window opens, so that the steps make no sound.
  const bool openOnLevel = options.level && (builtinLevel > 0 || !settings.levels.empty());
  if (openOnLevel) {
    engine.loadSceneNow("Game_Scene");
    const bool reached = builtinLevel > kBuiltinLevelCount
                             ? stepUpToLevel(engine, builtinLevel, options.seed.value_or(0))
                             : builtinLevel <= 0 || stepDownToLevel(engine, builtinLevel);
    if (!reached) {
      err << "xmarks: level " << builtinLevel << " did not lay out\n";
      return 1;
    }
  }
  if (options.finish) engine.loadSceneNow("Finish_Scene");

  // A screenshot tells the class service nothing of it.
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
  if (!openOnLevel && !options.finish) engine.loadSceneNow(content::kFirstScene);

  if (!screenshot) {
    WindowPresses presses(engine, options.presses);
    // For the window's scripts: each change of what the hint shows, a line on stderr.
    std::optional<HintNote> hints;
    if (std::getenv("XMARKS_HINT_NOTE")) hints.emplace(engine, err);
    // The first frame waits for neither the sound device nor the web client.
    window->run(
        [&] {
          window->openSound();
          if (!window->hasSound() && !options.mute)
            err << "xmarks: " << window->soundNote() << "; playing without sound\n";
          if (scores) scores->http().resendKept();
        },
        [&] {
          presses.beforeFrame();
          if (hints) hints->note();
        });
    window.reset();  // the window closes at once; a score on its way gets its moment after
    engine.pause();  // what the game has still to tell goes now, kept as it leaves
    if (scores) scores->http().finishInFlight(kPostsAtExitSeconds);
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
  if (scores) scores->http().finishInFlight(kPostsAtExitSeconds);
  std::string error;
  if (!window->savePng(*options.screenshot, error)) {
    err << "xmarks: " << printable(error) << '\n';  // it names the file as given
    return 1;
  }
  return 0;
}

}  // namespace app
