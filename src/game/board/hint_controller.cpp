#include "game/board/hint_controller.hpp"

#include <array>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

#include "game/play/failure_banner.hpp"
#include "game/board/game_controller2.hpp"
#include "game/board/hint_pointer.hpp"
#include "game/player/player_controller.hpp"
#include "game/rules/tiles.hpp"
#include "game/scores/play_report.hpp"
#include "game/solver/hint.hpp"
#include "game/solver/patient_call.hpp"
#include "game/solver/timed_search.hpp"
#include "platform/components.hpp"
#include "platform/engine.hpp"
#include "platform/scene.hpp"

using platform::Object;
using platform::Vec3;

std::optional<game::Attempt> attemptNow(const Game_Controller2& controller, const Player_Controller& piece) {
  const Object* grid = controller.grid();
  if (!controller.level() || !grid || !piece.object().activeInHierarchy()) return std::nullopt;
  if (!piece.canMove() || !piece.isAtRest()) return std::nullopt;
  return controller.attempt();
}

namespace {

constexpr double kFrameSeconds = 1.0 / 60;  // the zombies' frames
// Presses the search tries in a step: about half a millisecond's work (a frame without
// threads takes as many steps as it has room for).
constexpr std::size_t kPressesAStep = 125;
// Frames ahead of the piece's rest the search plans from, so that a quick answer is ready
// when its moment comes.
constexpr long kLead = 6;
// The presses after the first, before the child's pace is known: a quick child's.
constexpr solver::PressTiming kQuickChild{0, 40};
constexpr std::size_t kGapsKept = 5;
// How far a child's press strays from their pace, as a share of it, and beyond the
// quickest and slowest seen.
constexpr double kSpread = 0.35;
constexpr double kSpreadBeyond = 0.05;
// The quickest press a child makes, for a hint when none in the child's own time wins and
// that time is not known yet.
constexpr solver::PressTiming kQuickestPress{15, 30};
// A wait shorter than this is not said: the press is shown when it is over.
constexpr long kShortestWait = 15;
// Frames of a press's stretch below which no child could follow it.
constexpr long kNarrowest = 12;

long framesOf(double seconds) { return long(std::lround(seconds / kFrameSeconds)); }

}  // namespace

HintController::~HintController() {
  if (job) job->cancel();
}

void HintController::hintButtonDidClick() {
  if (!pointer || !controller || !piece) return;
  // Asked again while one is on show or on its way: that one stands.
  if (showing != Showing::Nothing && askedOn == controller->getCurrentLevel()) return;
  wanted = true;
  askedOn = controller->getCurrentLevel();
}

solver::PressTiming HintController::timing() const {
  if (gaps.size() < 2) return {0, framesOf(kSlowestPress)};
  // A child's presses come about their own pace, a third sooner or later; never less than the
  // quickest and slowest seen, a little more.
  const auto [quickest, slowest] = std::minmax_element(gaps.begin(), gaps.end());
  double pace = 0;
  for (float gap : gaps) pace += gap;
  pace /= double(gaps.size());
  const double soonest = std::min(pace * (1 - kSpread), *quickest * (1 - kSpreadBeyond));
  const double latest = std::max(pace * (1 + kSpread), *slowest * (1 + kSpreadBeyond));
  return {framesOf(soonest), framesOf(std::min(latest, double(kSlowestPress) * 1.25))};
}

void HintController::update(float dt) {
  const bool sameLevel = askedOn == controller->getCurrentLevel();
  // Where zombies walk, the worker is started with the level, so that a first hint need not
  // wait for it.
  if (!workerWoken && engine().worker() && controller->level() && game::hasWalkers(*controller->level())) {
    engine().worker()->wake();
    workerWoken = true;
  }
  const std::optional<game::Attempt> resting = attemptNow(*controller, *piece);
  if (afterPress) {
    // The piece glides from the press followed: the next hint is on its way from the rest
    // before it, as long as the piece comes to rest where that press brings it.
    ++sincePress;
    if (resting) afterPress = false;
    if (resting && resting->equation != pressedTo) showing = stopThinking();
  }
  // A press taken since the last rest: the one on show followed, or another.
  if (const std::optional<game::Press> press = pressSinceRest(resting)) {
    const bool onShow = sameLevel && game::letterOf(*press) == shown &&
                        (showing == Showing::Press || (showing == Showing::Thinking && pointer->pulsed()));
    const game::Attempt before = *restBefore;
    restBefore.reset();
    if (onShow) {
      showing = stopThinking();
      pressMade(before);
    }
  }
  if (retrySeconds) {
    // No way on: a Retry the child makes while it pulses is a press in their own time too.
    if (controller->getRedosCount() != retriesBefore) keepGap(*retrySeconds);
    if (controller->getRedosCount() != retriesBefore || !sameLevel || pointer->pulsed() != retryButton)
      retrySeconds.reset();
    else
      *retrySeconds += dt;
  }
  if (resting) restBefore = resting;
  if (showing == Showing::Thinking) {
    if (!sameLevel || (!resting && !afterPress)) {
      // Pressed, or laid out again, while it thought.
      showing = stopThinking();
    } else if (search) {
      ++age;
      if (asked && asked->done()) heard();
      else if (job && job->done()) thought(search->answer());
    } else if (waitToShow && resting) {
      waitToShow = false;
      show(shown, true);
    } else if (--framesLeft <= 0 && resting) {
      framesLeft = timing().latest;
      show(shown, false);  // its moment has come (once the piece rests from the press followed)
    }
  } else if (showing != Showing::Nothing) {
    if (!sameLevel || !pointer->isShown()) {
      // The press was made (the pointer goes once the piece moves), or the level laid out again.
      showing = Showing::Nothing;
      if (banner && banner->reason() == kWaitWords) banner->hide();
    } else {
      if (showing == Showing::Press) shownSeconds += dt;
      if (--framesLeft <= 0) {
        if (showing == Showing::Waiting) {
          if (banner && banner->reason() == kWaitWords) banner->hide();
          framesLeft = timing().latest;
          show(shown, false);
        } else {
          // Left longer than it was safe: it may not be safe now, so it is no longer pulsed
          // (the arrow stays, faint) while it is planned again from where the zombies are now.
          pointer->preview(piece->object(), targetOf(shown));
          plan();
        }
      }
    }
  }
  if (!wanted) return;
  // A hint asked on a level that has since been won (or left) is not owed any more.
  if (!sameLevel) {
    wanted = false;
    return;
  }
  if (!attemptNow(*controller, *piece)) return;  // the piece is moving, or an attempt is ending: the hint waits
  wanted = false;
  plan();
}

HintController::Showing HintController::stopThinking() {
  if (job) job->cancel();
  job.reset();
  asked.reset();
  search.reset();
  afterPress = false;
  waitToShow = false;
  return Showing::Nothing;
}

std::optional<game::Press> HintController::pressSinceRest(const std::optional<game::Attempt>& resting) const {
  const std::optional<game::Level>& level = controller->level();
  if (resting || !restBefore || !level) return std::nullopt;
  const game::Equation& now = controller->attempt().equation;
  if (now == restBefore->equation) return std::nullopt;
  for (game::Press press : game::kPresses)
    if (level->stepOf(press) != 0 && now == game::afterPress(restBefore->equation, press, level->stepOf(press)))
      return press;
  return std::nullopt;  // laid out afresh
}

void HintController::pressMade(const game::Attempt& before) {
  keepGap(shownSeconds);
  // Where zombies walk, a child who made the press shown gets the next one without asking:
  // the way on may leave the piece where it cannot stay, and the press after it is planned
  // for the child's own time from the rest, not from when they ask again. It is planned
  // while the piece glides, from the rest before the press.
  const std::optional<game::Press> press = game::pressOfLetter(shown);
  const std::optional<game::Level>& level = controller->level();
  if (!press || !level || !game::hasWalkers(*level)) return;
  askedOn = controller->getCurrentLevel();
  pressedFrom = before;
  pressedTo = controller->attempt().equation;
  followed = *press;
  afterPress = true;
  sincePress = 1;  // taken in the frame after the rest kept
  think(timing(), std::max(kLead, lastAge + lastAge / 2));
}

void HintController::keepGap(float seconds) {
  gaps.push_back(seconds);
  if (gaps.size() > kGapsKept) gaps.erase(gaps.begin());
}

void HintController::plan() {
  const std::optional<game::Attempt> attempt = attemptNow(*controller, *piece);
  if (!attempt) return;
  if (!game::hasWalkers(*controller->level())) return showFrameExact(*attempt);
  // Due as far ahead as the last search took, and a half more: its answer is then in before
  // its moment.
  think(timing(), std::max(kLead, lastAge + lastAge / 2));
}

void HintController::think(solver::PressTiming first, long ahead, bool roomy) {
  const std::optional<game::Attempt> attempt = afterPress ? pressedFrom : attemptNow(*controller, *piece);
  if (!attempt) {
    showing = stopThinking();
    return;
  }
  // The presses after this one come in the child's own time, each planned again at its
  // moment; a way through where the piece cannot stay is first looked for with a tenth
  // more either way, so that the next plan still finds it, then in that time alone.
  const solver::PressTiming known = timing();
  const solver::PressTiming later =
      gaps.size() < 2 ? kQuickChild
      : roomy         ? solver::PressTiming{known.earliest * 9 / 10, known.latest * 11 / 10}
                      : known;
  if (job) job->cancel();
  job.reset();
  // The search starts as soon as the piece rests, its answer due `ahead` frames from now (a
  // press it finds safe sooner is shown when it comes); from the rest before a press, both
  // count from that rest.
  const long since = afterPress ? sincePress : 0;
  solver::PatientAsk ask{*controller->level(), geometry, *attempt,
                         afterPress ? std::optional(followed) : std::nullopt, first, later, since + kLead};
  ask.ready = since + ahead;
  search = std::make_shared<solver::PatientSearch>(ask);
  // Off the frame: in the worker where the page has one (it searches from the same ask),
  // else on a thread where the window has them, else a few steps a frame.
  asked = engine().worker() ? engine().worker()->ask(solver::kPatientCall, solver::patientAskText(ask)) : nullptr;
  if (!asked) searchHere();
  searched = first;
  searchedRoomy = roomy;
  lead = search->lead() - since;
  ready = search->ready();
  age = 0;
  // What is on show stays until the answer: the same press, most often.
  showing = Showing::Thinking;
}

void HintController::searchHere() {
  job = engine().background().start([looking = search] { return looking->advance(kPressesAStep); });
}

void HintController::heard() {
  const std::optional<std::string> text = asked->answer();
  asked.reset();
  if (text) {
    try {
      return thought(solver::patientAnswerOf(*text));
    } catch (const solver::PatientCallError& e) {
      engine().log().line("hint: ", e.what());
    }
  }
  // The worker could not answer: the search is made here after all.
  searchHere();
}

long HintController::againAhead() const {
  // A search again: from twice as far ahead as the one that just ended took, and never closer
  // than the last search that found a way needed (a search that finds none is often quick).
  return std::max({kLead, 2 * age, lastAge + lastAge / 2});
}

void HintController::thought(std::optional<solver::PatientPress> answer) {
  if (answer) lastAge = age;
  search.reset();
  job.reset();
  if (!answer && afterPress && controller->attempt().outcome != game::Outcome::Playing) {
    showing = stopThinking();  // the press followed ends the attempt: a win, or a touch
    return;
  }
  if (!answer) {
    // None in this timing: the presses after it in the child's time alone, then a narrower
    // one about its middle, then, while the child's time is not known, a quick child's.
    if (searchedRoomy && gaps.size() >= 2) return think(searched, againAhead(), false);
    const long span = searched.latest - searched.earliest;
    if (span / 2 >= kNarrowest) {
      const long middle = (searched.earliest + searched.latest) / 2;
      return think({middle - span / 4, middle + span / 4}, againAhead());
    }
    if (gaps.size() < 2 && (searched.earliest != kQuickestPress.earliest || searched.latest != kQuickestPress.latest))
      return think(kQuickestPress, againAhead());
    if (afterPress) {
      // None from where the piece will rest: asked again there, for the way out at least.
      showing = stopThinking();
      wanted = true;
      return;
    }
    // No press a child could time wins from here: a win timed to the frame is no hint. Where
    // the piece cannot stay, the way out comes first.
    const std::optional<game::Attempt> attempt = attemptNow(*controller, *piece);
    const std::optional<solver::PatientPress> out =
        attempt ? solver::shelterFrom(*controller->level(), geometry, *attempt, timing()) : std::nullopt;
    if (!out || attempt->outcome != game::Outcome::Playing) return noWayOn();
    shown = out->press;
    framesLeft = out->waitFrames > 0 ? out->waitFrames : timing().latest;
    if (out->waitFrames >= kShortestWait || out->waitFrames == 0) return show(out->press, out->waitFrames > 0);
    showing = Showing::Thinking;  // safe in a moment: shown then
    return;
  }
  // Frames from now until the press is to be shown; the search began `age` frames ago.
  const long until = lead + answer->waitFrames - age;
  // Too late for its moment (the press safe only before the answer came): the same search
  // again, further ahead.
  if (lead + std::max(answer->waitFrames, ready) < age) return think(searched, againAhead(), searchedRoomy);
  shown = answer->press;
  if (answer->waitFrames >= kShortestWait && afterPress) {
    framesLeft = until;
    waitToShow = true;  // said once the piece rests from the press followed
  } else if (answer->waitFrames >= kShortestWait) {
    framesLeft = until;
    show(answer->press, true);
  } else if (until > 0) {
    framesLeft = until;  // ready before its moment: shown when it comes
  } else if (pointer->pulsed() && pointer->isShown() && !pointer->isWaiting() && shownPress() == answer->press) {
    showing = Showing::Press;  // the press on show is still the one to make
    framesLeft = searched.latest;
  } else {
    framesLeft = searched.latest;
    show(answer->press, false);
  }
}

void HintController::noWayOn() {
  showing = Showing::Nothing;
  if (banner) banner->show("No way on from here \u2014 try again", 0);
  if (retryButton) pointer->pulse(*retryButton);
  if (!retrySeconds) {
    // Said again while Retry pulses: its time runs on from the first.
    retrySeconds = 0;
    retriesBefore = controller->getRedosCount();
  }
  if (report) report->hintShown(std::nullopt);
}

void HintController::showFrameExact(const game::Attempt& attempt) {
  const solver::Hint hint = solver::hintFrom(*controller->level(), geometry, attempt);
  if (!hint.winRemains) return noWayOn();
  // Shown until the next press: on a board where nothing walks, any time is the time.
  framesLeft = std::numeric_limits<long>::max();
  show(hint.press, false);
}

Vec3 HintController::targetOf(char letter) const {
  const game::Press press = *game::pressOfLetter(letter);
  // Up the board is +y.
  const Vec3 way{float(game::wayOf(press).column), -float(game::wayOf(press).row), 0};
  return piece->object().position() + way * (game::kUnitsPerStep * float(controller->level()->stepOf(press)));
}

void HintController::show(char letter, bool waiting) {
  const game::Press press = *game::pressOfLetter(letter);
  Object* button = std::array{upButton, downButton, leftButton, rightButton}[std::size_t(press)];
  if (!button) return;
  const Vec3 to = targetOf(letter);
  shown = letter;
  if (waiting) {
    showing = Showing::Waiting;
    pointer->preview(piece->object(), to);
    if (banner) banner->say(kWaitWords, float(framesLeft) * float(kFrameSeconds) + 1);
    return;
  }
  showing = Showing::Press;
  shownSeconds = 0;
  pointer->point(*button, piece->object(), to);
  if (report) report->hintShown(letter);
}

char HintController::shownPress() const {
  const std::array buttons{upButton, downButton, leftButton, rightButton};
  for (game::Press press : game::kPresses)
    if (pointer->pulsed() && buttons[std::size_t(press)] == pointer->pulsed()) return game::letterOf(press);
  return 0;
}
