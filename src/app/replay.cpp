#include "app/replay.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "app/game_setup.hpp"
#include "app/game_view.hpp"
#include "app/printable.hpp"
#include "app/score_client.hpp"
#include "content/game_scene.hpp"
#include "content/home_scene.hpp"
#include "content/name_scene.hpp"
#include "content/scenes.hpp"
#include "game/board/game_controller2.hpp"
#include "game/board/hint_pointer.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/levels/cell_codes.hpp"
#include "game/rules/tiles.hpp"
#include "game/scores/play_report.hpp"
#include "game/screens/finish_words.hpp"
#include "game/screens/global_data.hpp"
#include "platform/headless/headless.hpp"

namespace app {

namespace {

constexpr int kPostWaitSeconds = 20;  // real seconds the run's posts get at its end

// The game's posts in a replay that posts for real. The scene has its answer at the next
// frame, as from the stand-in, so that the run's lines never wait on the network; each
// post goes out through the real client beside it, and how a score's ends is its line. The
// play events go the same way and are waited for, but have no line: the run's lines are
// what they have always been.
class RelayHttp final : public platform::Http {
 public:
  explicit RelayHttp(platform::KeepingHttp& real) : real_(real) {}

  void poll() override {
    real_.poll();
    for (auto& answer : answers_) answer->finish("", "", 200);
    answers_.clear();
  }
  bool busy() const override { return !answers_.empty(); }

  // Waits for the run's posts, and kept ones due meanwhile, then writes a line for each
  // of the run's.
  void report(std::ostream& out) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kPostWaitSeconds);
    auto waiting = [](const auto& requests) {
      return std::any_of(requests.begin(), requests.end(), [](auto& r) { return !r->isDone(); });
    };
    auto open = [&] { return real_.resending() || waiting(sent_) || waiting(events_); };
    while (open() && std::chrono::steady_clock::now() < end) {
      real_.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::ostringstream lines;
    for (const auto& r : sent_) {
      if (!r->isDone())
        lines << "post failed: no answer within " << kPostWaitSeconds << " s\n";
      else if (r->error().empty())
        lines << "post " << r->status() << '\n';
      else
        lines << "post failed: " << printable(r->error()) << '\n';  // a service's status line, as it sent it
    }
    real_.finishInFlight(0);  // what is still out stays kept
    out << lines.str();
  }

 private:
  void start(const std::shared_ptr<platform::HttpRequest>& answer) override {
    (answer->json() ? events_ : sent_).push_back(real_.post(answer->withKey({})));
    answers_.push_back(answer);
  }

  platform::KeepingHttp& real_;
  std::vector<std::shared_ptr<platform::HttpRequest>> sent_;
  std::vector<std::shared_ptr<platform::HttpRequest>> events_;
  std::vector<std::shared_ptr<platform::HttpRequest>> answers_;
};

// Watches the game scene after every frame and writes what a player would notice; its view
// runs its frames, so that whatever waits on the view is written down as it goes.
class Observer {
 public:
  Observer(platform::headless::Runner& runner, std::ostream& out)
      : runner_(runner), out_(out), view_(runner.engine(), [this] { frame(); }) {
    runner_.engine().onSceneLoaded = [this](const std::string& name) {
      if (printing_) out_ << "scene " << name << '\n';
    };
  }

  GameView& view() { return view_; }
  const std::string& levelNumber() const { return levelNumber_; }

  void startPrinting() {
    printing_ = true;
    read();
    out_ << "level " << levelNumber_ << '\n';
    out_ << "buttons " << buttons_ << '\n';
    out_ << "equation " << view_.message() << '\n';
  }

  // While a press is under way, what the frames show is held back and follows the press's
  // own line.
  void hold() { holding_ = true; }
  void release() {
    holding_ = false;
    out_ << held_.str();
    held_.str("");
  }

  void frame() {
    runner_.frame();
    std::ostream& out_ = holding_ ? static_cast<std::ostream&>(held_) : this->out_;
    std::string oldLevel = levelNumber_;
    std::string oldButtons = buttons_;
    std::uint64_t oldLayout = layout_;
    read();
    if (!printing_) return;
    if (levelNumber_ != oldLevel && !levelNumber_.empty()) out_ << "level " << levelNumber_ << '\n';
    if (layout_ != oldLayout && layout_ != 0) {
      if (levelNumber_ == oldLevel) out_ << "retry\n";
      out_ << "buttons " << buttons_ << '\n';
      out_ << "equation " << view_.message() << '\n';
    } else if (buttons_ != oldButtons && view_.inGame()) {
      out_ << "buttons " << buttons_ << '\n';
    }
  }

 private:
  // Outside the game scene no button is offered, and the level and its lay-out stay as last seen.
  void read() {
    buttons_ = view_.buttons();
    if (!view_.inGame()) return;
    if (const std::string text = view_.levelLabel(); !text.empty())
      levelNumber_ = text.rfind("Level ", 0) == 0 ? text.substr(6) : text;
    if (const std::uint64_t layout = view_.layout()) layout_ = layout;
  }

  platform::headless::Runner& runner_;
  std::ostream& out_;
  GameView view_;
  bool printing_ = false;
  bool holding_ = false;
  std::ostringstream held_;
  std::string levelNumber_;
  std::string buttons_;
  std::uint64_t layout_ = 0;
};

// The service's own rule for a device id.
bool isDeviceId(std::string_view id) {
  return id.size() >= 8 && id.size() <= 64 &&
         id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") == id.npos;
}

// Makes one press of --presses once the board is settled, and says what it showed: the
// message after a direction press or a retry, what a hint points to, or "not offered".
std::string pressOnce(platform::headless::Runner& runner, GameView& view, char letter) {
  if (letter != 'T' && letter != 'A') {
    const Game_Controller2* controller = view.controller();
    const std::uint64_t keys = controller ? controller->attempt().keysTaken : 0;
    if (!view.press(letter)) return "not offered";
    // The key's words are on the strip, the equation staying on its line; a press that
    // takes a key is told by them, as it always has been.
    controller = view.controller();
    if (controller && controller->attempt().keysTaken != keys && controller->attempt().outcome == game::Outcome::Playing)
      return std::string(game::tileKind(kKey).touch.message);
    return view.message();
  }
  platform::Object* button = view.control(letter);
  if (!button || !button->activeInHierarchy()) return "not offered";
  runner.click(button->name());
  // The frame that takes the click, through the view, which writes down what it shows; the
  // hint is shown in that frame, the piece being at rest.
  const std::uint64_t clicked = runner.engine().frameCount();
  view.runUntil([&] { return runner.engine().frameCount() > clicked; }, kLayOutSeconds);
  if (letter == 'T') return view.hint();
  view.runUntil([&] { return view.laidOut(); }, kLayOutSeconds);
  return view.message();
}

// Plays by hints alone from the next rest on, as a child does who follows each hint at
// `pace` seconds a press: the Hint button at every rest, then the button pulsing, once it
// has pulsed for the child's time; a faint arrow is waited out. Where no way on is left, Retry
// pulses and is pressed the same way. Ends when the level is won (the next is laid out), the
// hint has said to try again a fourth time, or too many presses or minutes go by.
void playByHints(platform::headless::Runner& runner, GameView& view, Observer& observer, std::ostream& out,
                 double pace, std::uint32_t seed) {
  constexpr int kMostPresses = 200;
  constexpr double kMostSeconds = 20 * 60;
  constexpr int kMostRetries = 3;
  std::mt19937 child(seed);
  std::uniform_real_distribution<double> jitter(0.7, 1.3);
  const std::uint64_t start = runner.engine().frameCount();
  auto played = [&] { return double(runner.engine().frameCount() - start) * runner.step(); };
  const int level = view.level();
  int retries = 0;
  for (int presses = 0; presses < kMostPresses && played() < kMostSeconds;) {
    view.runUntil([&] { return view.settled(); }, kLayOutSeconds);
    if (view.level() != level) return;
    observer.hold();
    std::string shown = pressOnce(runner, view, 'T');
    // Where zombies walk the hint may think a few frames first.
    for (int frames = 0; shown == "hint none" && frames < 600 && view.level() == level; ++frames) {
      observer.frame();
      shown = view.hint();
    }
    out << "press T: " << shown << '\n';
    observer.release();
    double waited = 0;
    double gap = pace * jitter(child);
    auto pulsing = [&] { return (shown.size() == 6 && shown != "hint wait") || shown == "hint retry"; };
    while (played() < kMostSeconds) {
      if (pulsing() && waited >= gap) break;  // "hint U", "hint retry": pressed now
      if (shown == "hint none") return;
      observer.frame();
      waited += runner.step();
      if (view.level() != level) return;
      const std::string now = view.hint();
      if (now == shown) continue;
      shown = now;
      if (shown == "hint none") break;  // gone: the hint is asked again at the next rest
      out << shown << '\n';
      waited = 0;
      gap = pace * jitter(child);
    }
    if (!pulsing()) continue;
    const bool retry = shown == "hint retry";
    if (retry && ++retries > kMostRetries) return;
    const char letter = retry ? 'A' : shown.back();
    if (!retry) ++presses;
    observer.hold();
    out << "press " << letter << ": " << pressOnce(runner, view, letter) << '\n';
    observer.release();
  }
}

}  // namespace

int runReplay(const ReplayOptions& options, std::ostream& out, std::ostream& err) {
  if (options.level < 1 || options.level > kLastLevel) {
    err << "xmarks replay: --level must be a built-in level from 1 to " << kBuiltinLevelCount
        << " or a generated one from " << kBuiltinLevelCount + 1 << " to " << kLastLevel << ", not " << options.level
        << '\n';
    return 2;
  }
  if (options.hintsPace && !(*options.hintsPace > 0 && *options.hintsPace <= 60)) {
    err << "xmarks replay: --hints takes the seconds a press takes, more than 0 and at most 60, not "
        << *options.hintsPace << '\n';
    return 2;
  }
  for (char c : options.presses)
    if (std::string_view(kReplayPresses).find(c) == std::string_view::npos) {
      err << "xmarks replay: --presses takes the letters U, D, L, R, T and A, not '" << c << "'\n";
      return 2;
    }
  if (options.device && !isDeviceId(*options.device)) {
    err << "xmarks replay: --device must be 8 to 64 of 0-9, A-Z, a-z and '-', not \"" << printable(*options.device)
        << "\"\n";
    return 2;
  }

  // A fresh run of the game: no name is held yet.
  GlobalData::user_name.clear();
  std::unique_ptr<ScoreClient> scores;
  std::unique_ptr<RelayHttp> relay;
  platform::headless::Runner runner;
  if (options.postForReal) {
    scores = std::make_unique<ScoreClient>(err);
    relay = std::make_unique<RelayHttp>(scores->http());
    runner.engine().setHttp(relay.get());
  }
  if (options.seed) runner.engine().random().seed(*options.seed);
  if (options.device) runner.device().id = *options.device;
  content::registerScenes(runner.engine(), options.settings);
  Observer observer(runner, out);
  GameView& view = observer.view();

  if (options.name) {
    runner.engine().loadSceneNow(content::kNameSceneName);
    runner.type(content::name_names::kNameField, *options.name);
    observer.frame();
    runner.click(content::name_names::kConfirm);
    observer.frame();
    if (!view.inGame()) {
      err << "xmarks replay: --name is blank, and the name-entry screen refuses a blank name\n";
      return 2;
    }
  } else {
    runner.engine().loadSceneNow("Home_Scene");
    runner.click(content::home_names::kPlay);
    if (!view.runUntil([&] { return view.inGame(); }, kLayOutSeconds)) {
      err << "xmarks replay: the home screen's play button did not open the game\n";
      return 1;
    }
  }

  const std::string wanted = std::to_string(options.level);
  auto laidOut = [&] { return view.laidOut(); };
  // The scene is there and has not started: the steps down to the level asked for are not play.
  PlayReport* report = content::playReportOf(runner.scene());
  if (report) report->hush();
  if (!view.runUntil(laidOut, kLayOutSeconds)) {
    err << "xmarks replay: the game scene did not lay out its first level\n";
    return 1;
  }
  while (options.level <= kBuiltinLevelCount && observer.levelNumber() != wanted) {
    runner.click(content::names::kPrevious);
    observer.frame();
    if (!view.runUntil(laidOut, kLayOutSeconds)) {
      err << "xmarks replay: level " << observer.levelNumber() << " did not lay out\n";
      return 1;
    }
  }
  if (options.level > kBuiltinLevelCount) {
    if (!stepUpToLevel(runner.engine(), options.level, options.seed.value_or(0))) {
      err << "xmarks replay: level " << options.level << " did not lay out\n";
      return 1;
    }
    observer.frame();
  }
  if (report) report->tellFromHere();
  observer.startPrinting();

  for (char letter : options.presses) {
    view.runUntil([&] { return view.settled(); }, kLayOutSeconds);
    observer.hold();
    out << "press " << letter << ": " << pressOnce(runner, view, letter) << '\n';
    observer.release();
  }
  if (options.hintsPace) playByHints(runner, view, observer, out, *options.hintsPace, options.seed.value_or(0));
  view.runUntil([&] { return !runner.engine().hasPendingWork(); }, kLayOutSeconds);
  // The run ends as a closed window does: what the game has still to tell goes now.
  runner.engine().pause();
  if (relay) relay->report(out);
  return 0;
}

}  // namespace app
