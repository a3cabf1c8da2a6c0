#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "game/rules/attempt.hpp"
#include "game/solver/timed_search.hpp"
#include "platform/background.hpp"
#include "platform/behaviour.hpp"
#include "platform/worker.hpp"

class FailureBanner;

// What the banner says while a hint waits for a zombie to pass.
inline constexpr const char* kWaitWords = "Wait for the zombie\u2026";
class Game_Controller2;
class HintPointer;
class PlayReport;
class Player_Controller;

// The level controller's attempt, at rest only (the piece on its target and taking
// presses); none otherwise.
std::optional<game::Attempt> attemptNow(const Game_Controller2& controller, const Player_Controller& piece);

// The Hint button: the next press of a fewest-press win from the attempt as it stands, shown
// on the board until the next press; asked while the piece moves, it is shown once the
// piece is at rest. With no win left, the banner says so and retry pulses.
//
// Where zombies walk, the press shown is one a child can make at a child's pace: safe
// whenever in the next seconds it comes (as long as this child has lately taken over a
// press, or a slow child's before any). When the way on is to let a zombie pass, the hint
// says to wait, the arrow faint, and shows the press once it is safe; a press left unmade
// for longer than it was safe is planned again from where the zombies are then.
class HintController : public platform::Behaviour {
 public:
  // The scene sets these; without a pointer there is no hint.
  Game_Controller2* controller = nullptr;
  Player_Controller* piece = nullptr;
  HintPointer* pointer = nullptr;
  FailureBanner* banner = nullptr;
  platform::Object* retryButton = nullptr;
  platform::Object* upButton = nullptr;
  platform::Object* downButton = nullptr;
  platform::Object* leftButton = nullptr;
  platform::Object* rightButton = nullptr;
  // Where each hint shown is told; none, and it is not.
  PlayReport* report = nullptr;
  // Where the scene stands things, for the levels where zombies walk.
  solver::Geometry geometry{};

  void update(float dt) override;
  void hintButtonDidClick();
  ~HintController() override;

  // The frames a child's press comes in after a hint shows it: about the child's pace over
  // their last presses after a hint, and a margin either side; before two, anything from at
  // once to kSlowestPress.
  solver::PressTiming timing() const;
  // Seconds a press shown must stay safe before a child's pace is known: a slow child's two
  // seconds, and a third more.
  static constexpr float kSlowestPress = 2.6f;

 private:
  enum class Showing { Nothing, Thinking, Waiting, Press };
  void plan();
  // `roomy`: the presses after the first planned with a margin beyond the child's time.
  void think(solver::PressTiming timing, long lead, bool roomy = true);
  // The direction pressed since the rest of the last frame, told by the equation's change;
  // none while at rest, or where the attempt was laid out afresh.
  std::optional<game::Press> pressSinceRest(const std::optional<game::Attempt>& resting) const;
  // The press on show was made from the rest `before`: its time kept, and where zombies walk
  // the next hint planned at once.
  void pressMade(const game::Attempt& before);
  Showing stopThinking();
  void keepGap(float seconds);
  // The direction the pointer pulses, or 0.
  char shownPress() const;
  long againAhead() const;
  void searchHere();
  void heard();
  void thought(std::optional<solver::PatientPress> answer);
  // Where the piece comes to rest after `press`, from where it rests now.
  platform::Vec3 targetOf(char press) const;
  void show(char press, bool waiting);
  void showFrameExact(const game::Attempt& attempt);
  void noWayOn();

  bool wanted = false;
  bool workerWoken = false;
  int askedOn = 0;  // the level the hint was asked on
  Showing showing = Showing::Nothing;
  char shown = 0;          // the press shown or waited for
  long framesLeft = 0;     // frames until the wait is over, or the press shown is no longer safe
  float shownSeconds = 0;  // how long the press has been shown
  std::optional<float> retrySeconds;  // how long Retry has pulsed, once no way on was said
  int retriesBefore = 0;
  std::optional<game::Attempt> restBefore;  // the attempt as it rested in the last frame
  // A press followed, the piece gliding from it: the next hint planned from the rest before it.
  bool afterPress = false;
  std::optional<game::Attempt> pressedFrom;
  game::Equation pressedTo{};
  game::Press followed{};
  long sincePress = 0;  // frames since that rest
  bool waitToShow = false;  // a wait found while the piece glided, said once it rests
  std::vector<float> gaps;  // the child's last times from a press shown to the press, oldest first
  // The search under way: from the attempt `lead` frames after it began, `age` frames ago,
  // for a press in `searched`; narrower timings are tried after it if it finds none.
  std::shared_ptr<solver::PatientSearch> search;
  std::shared_ptr<platform::BackgroundJob> job;
  std::shared_ptr<platform::WorkerCall> asked;  // the same search, where the worker makes it
  solver::PressTiming searched{};
  bool searchedRoomy = true;
  long lead = 0;
  long ready = 0;  // frames after `lead` by which the answer was to be in
  long age = 0;
  long lastAge = 0;  // frames the last search took to its answer: the next plans that far ahead
};
