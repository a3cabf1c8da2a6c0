#include "app/replay.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "app/printable.hpp"
#include "app/score_client.hpp"
#include "content/game_scene.hpp"
#include "content/home_scene.hpp"
#include "content/name_scene.hpp"
#include "content/scenes.hpp"
#include "game/player/player_controller.hpp"
#include "game/screens/global_data.hpp"
#include "platform/headless/headless.hpp"

namespace app {

namespace {

using platform::Object;

constexpr double kPressTimeout = 30;  // game seconds for one press to come to rest
constexpr double kSettleTimeout = 10;
constexpr int kPostWaitSeconds = 20;  // real seconds the run's posts get at its end

// An object by name whether it is shown or not.
Object* findAny(platform::Scene& scene, std::string_view name) {
  for (Object* o : scene.objects())
    if (o->name() == name && !o->destroyed()) return o;
  return nullptr;
}

// The game's posts in a replay that posts for real. The scene has its answer at the next
// frame, as from the stand-in, so that the run's lines never wait on the network; each
// post goes out through the real client beside it, and how that one ends is its line.
class RelayHttp final : public platform::Http {
 public:
  explicit RelayHttp(platform::KeepingHttp& real) : real_(real) {}

  std::shared_ptr<platform::HttpRequest> postForm(const std::string& url, const platform::Form& form) override {
    sent_.push_back(real_.postForm(url, form));
    answers_.push_back(std::make_shared<platform::HttpRequest>(url, form));
    return answers_.back();
  }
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
    auto open = [&] {
      return real_.resending() || std::any_of(sent_.begin(), sent_.end(), [](auto& r) { return !r->isDone(); });
    };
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
  platform::KeepingHttp& real_;
  std::vector<std::shared_ptr<platform::HttpRequest>> sent_;
  std::vector<std::shared_ptr<platform::HttpRequest>> answers_;
};

// Watches the game scene after every frame and writes what a player would notice.
class Observer {
 public:
  Observer(platform::headless::Runner& runner, std::ostream& out) : runner_(runner), out_(out) {
    runner_.engine().onSceneLoaded = [this](const std::string& name) {
      if (printing_) out_ << "scene " << name << '\n';
    };
  }

  void startPrinting() {
    printing_ = true;
    read();
    out_ << "level " << levelNumber_ << '\n';
    out_ << "buttons " << buttons_ << '\n';
    out_ << "equation " << message() << '\n';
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
      out_ << "equation " << message() << '\n';
    } else if (buttons_ != oldButtons && inGame()) {
      out_ << "buttons " << buttons_ << '\n';
    }
  }

  bool runUntil(const std::function<bool()>& done, double seconds) {
    double end = runner_.engine().clock().time() + seconds;
    while (!done()) {
      if (runner_.engine().clock().time() >= end - 1e-9) return false;
      frame();
    }
    return true;
  }

  bool inGame() { return runner_.engine().scene() && runner_.scene().name() == "Game_Scene"; }

  Player_Controller* piece() {
    if (!inGame()) return nullptr;
    Object* o = findAny(runner_.scene(), content::names::kPlayer);
    return o ? o->get<Player_Controller>() : nullptr;
  }

  bool settled() {
    Player_Controller* p = piece();
    bool rest = !p || !p->object().activeSelf() || p->isAtRest();
    return rest && !runner_.engine().hasPendingWork();
  }

  std::string message() {
    Object* o = inGame() ? findAny(runner_.scene(), content::names::kMessage) : nullptr;
    return o ? o->require<platform::Text>().text : "";
  }

  const std::string& levelNumber() const { return levelNumber_; }

  Object* directionButton(char letter) {
    if (!inGame()) return nullptr;
    const char* name = letter == 'U'   ? content::names::kUp
                       : letter == 'D' ? content::names::kDown
                       : letter == 'L' ? content::names::kLeft
                                       : content::names::kRight;
    return findAny(runner_.scene(), name);
  }

 private:
  void read() {
    if (!inGame()) {
      buttons_.clear();
      return;
    }
    platform::Scene& s = runner_.scene();
    if (Object* label = findAny(s, content::names::kLevel)) {
      const std::string& text = label->require<platform::Text>().text;
      levelNumber_ = text.rfind("Level ", 0) == 0 ? text.substr(6) : text;
    }
    buttons_.clear();
    for (char letter : {'U', 'D', 'L', 'R'})
      if (Object* b = directionButton(letter); b && b->activeSelf()) buttons_ += letter;
    // A new lay-out shows as new tiles on the board with the piece placed among them.
    Object* grid = findAny(s, content::names::kGrid);
    Object* p = findAny(s, content::names::kPlayer);
    if (grid && p && p->activeSelf() && grid->childCount() > 0) layout_ = grid->child(0).id();
  }

  platform::headless::Runner& runner_;
  std::ostream& out_;
  bool printing_ = false;
  bool holding_ = false;
  std::ostringstream held_;
  std::string levelNumber_;
  std::string buttons_;
  std::uint64_t layout_ = 0;
};

}  // namespace

int runReplay(const ReplayOptions& options, std::ostream& out, std::ostream& err) {
  if (options.level < 1 || options.level > 50) {
    err << "xmarks replay: --level must be a built-in level from 1 to 50, not " << options.level << '\n';
    return 2;
  }
  for (char c : options.presses)
    if (c != 'U' && c != 'D' && c != 'L' && c != 'R') {
      err << "xmarks replay: --presses takes the letters U, D, L and R, not '" << c << "'\n";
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
  content::registerScenes(runner.engine(), options.settings);
  Observer observer(runner, out);

  if (options.name) {
    runner.engine().loadSceneNow(content::kNameSceneName);
    runner.type(content::name_names::kNameField, *options.name);
    observer.frame();
    runner.click(content::name_names::kConfirm);
    observer.frame();
    if (!observer.inGame()) {
      err << "xmarks replay: --name is blank, and the name-entry screen refuses a blank name\n";
      return 2;
    }
  } else {
    runner.engine().loadSceneNow("Home_Scene");
    runner.click(content::home_names::kPlay);
    if (!observer.runUntil([&] { return observer.inGame(); }, kSettleTimeout)) {
      err << "xmarks replay: the home screen's play button did not open the game\n";
      return 1;
    }
  }

  const std::string wanted = std::to_string(options.level);
  auto laidOut = [&] {
    Player_Controller* p = observer.piece();
    return p && p->object().activeSelf() && p->canMove() && observer.settled();
  };
  if (!observer.runUntil(laidOut, kSettleTimeout)) {
    err << "xmarks replay: the game scene did not lay out its first level\n";
    return 1;
  }
  while (observer.levelNumber() != wanted) {
    runner.click(content::names::kPrevious);
    observer.frame();
    if (!observer.runUntil(laidOut, kSettleTimeout)) {
      err << "xmarks replay: level " << observer.levelNumber() << " did not lay out\n";
      return 1;
    }
  }
  observer.startPrinting();

  for (char letter : options.presses) {
    observer.runUntil([&] { return observer.settled(); }, kSettleTimeout);
    Object* button = observer.directionButton(letter);
    if (!button || !button->activeInHierarchy()) {
      out << "press " << letter << ": not offered\n";
      continue;
    }
    runner.click(button->name());
    observer.hold();
    observer.frame();
    observer.runUntil(
        [&] {
          Player_Controller* p = observer.piece();
          return !p || p->isAtRest();
        },
        kPressTimeout);
    out << "press " << letter << ": " << observer.message() << '\n';
    observer.release();
  }
  observer.runUntil([&] { return !runner.engine().hasPendingWork(); }, kSettleTimeout);
  if (relay) relay->report(out);
  return 0;
}

}  // namespace app
