/*
 * Solves levels and tests the answers by playing them in the real game scene without a window. In
 * checkBuiltinLevel the solver's presses go to playSolution, which feeds them to the scene one
 * letter at a time and gives back a win or the reason there was none; playLevel does this for one
 * record and presses of the caller's. runSolve only searches, while runHint plays its presses
 * first and searches from where the piece then stands. A level must be laid out before
 * playSolution is called, and the run functions turn results into printed lines and exit statuses.
 */
#include "app/solver_commands.hpp"

#include "content/geometry.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "app/game_setup.hpp"
#include "content/game_scene.hpp"
#include "content/layout.hpp"
#include "content/scenes.hpp"
#include "game/board/game_controller2.hpp"
#include "game/board/hint_controller.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/player/player_controller.hpp"
#include "game/screens/global_data.hpp"
#include "game/solver/hint.hpp"

namespace app {

namespace {

using platform::headless::Runner;


// Matches only lines that begin with "error", not those that hold the word further on. Starting at
// `from` leaves out what was logged before the play began.
std::string firstError(const Runner& runner, std::size_t from) {
  const auto& lines = runner.logLines();
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i].rfind("error", 0) == 0) return lines[i];
  return "";
}

// Turns an index from 0 into a count from 1: ordinal(0) is "press 1".
std::string ordinal(std::size_t n) { return "press " + std::to_string(n + 1); }

}  // namespace


// Solving, checking and hinting all hand the solver this one geometry, so their answers rest on
// the same measures.
solver::Geometry gameGeometry() { return content::boardGeometry(); }

bool settleLevel(Runner& runner) {
  GameView view(runner);
  return view.runUntil([&] { return view.laidOut(); }, kLayOutSeconds);
}

// Follows the attempt by two marks taken at the start, the level number and the layout number. A
// new level number means the level is over; a new layout number under the same level means it was
// laid out again, which is a retry. Each wait has a time limit, so a game that never settles ends
// in a reason and not in a hang.
PlayResult playSolution(Runner& runner, std::string_view presses, Until until) {
  GameView view(runner);
  const std::size_t logFrom = runner.logLines().size();
  const int level = view.level();
  std::uint64_t layout = view.layout();
  if (!view.inGame() || layout == 0) return {false, "no level is laid out"};
  // A layout of 0 is no layout yet, so it does not count as a retry.
  auto retried = [&] {
    std::uint64_t now = view.layout();
    return view.inGame() && view.level() == level && now != 0 && now != layout;
  };
  // An error line logged during the play is the likelier cause, so it takes the place of the
  // reason given.
  auto lost = [&](std::string why) {
    std::string error = firstError(runner, logFrom);
    return PlayResult{false, error.empty() ? why : error};
  };

  for (std::size_t i = 0; i < presses.size(); ++i) {
    const char letter = presses[i];
    // The three checks after this wait are made before the letter is sent, because the level can
    // end or start over while the piece is at rest between two presses.
    if (!view.runUntil([&] { return view.settled(); }, kLayOutSeconds))
      return lost("the game did not settle before " + ordinal(i));
    if (!view.inGame() || view.level() != level) return lost("the level was over before " + ordinal(i));
    if (retried()) return lost("the attempt failed before " + ordinal(i) + ": " + view.message());
    if (!view.press(letter)) return lost(ordinal(i) + " (" + std::string(1, letter) + ") is not offered");
    // Stopped by what it touched, rather than resting on its target.
    Player_Controller* p = view.piece();
    if (p && !p->canMove()) {
      const std::string message = view.message();
      const bool win = message.find(" Level Complete!") != std::string::npos;
      if (!win) return lost(ordinal(i) + " (" + std::string(1, letter) + ") ended in \"" + message + "\"");
      // A win with letters left over is no win for the sequence: if "RLR" wins at its second
      // press, i is 1 and 2 < 3, so the result is "the level was won at press 2, before the last
      // press".
      if (i + 1 < presses.size()) return lost("the level was won at " + ordinal(i) + ", before the last press");
    }
  }

  if (presses.empty()) runner.frame();  // a piece laid out on its chest wins in the first frame
  const std::string message = view.message();
  if (message.find(" Level Complete!") == std::string::npos)
    return lost("the last press left the piece short of the chest: \"" + message + "\"");
  // Even with the win's message showing, an error line logged since the start makes the play a
  // failure.
  if (until == Until::Win) {
    std::string error = firstError(runner, logFrom);
    return {error.empty(), error};
  }
  // On to the next level, and nothing left over for it: a zombie that met the stopped
  // piece would still retry.
  view.runUntil([&] { return !view.inGame() || view.level() != level || retried(); }, kLayOutSeconds);
  if (retried()) return lost("the attempt failed after the win");
  if (view.inGame() && view.level() == level) return lost("the next level did not come");
  // From here the new level's layout is the mark, so that a second layout of it during the last
  // wait shows up as a retry.
  layout = view.layout();
  view.runUntil([&] { return !runner.engine().hasPendingWork(); }, kLayOutSeconds);
  if (view.inGame() && view.layout() != layout) return lost("the next level was retried at once");
  std::string error = firstError(runner, logFrom);
  if (!error.empty()) return {false, error};
  return {true, ""};
}

PlayResult playLevel(const LevelRecord& record, std::string_view presses, std::uint32_t seed, Until until) {
  // Built once and copied for each call, so a record put into one game does not reach the next.
  static const std::vector<LevelRecord> kBuiltins = builtinLevels();
  Runner runner;
  runner.engine().random().seed(seed);
  content::registerScenes(runner.engine());
  // The list is shared with the scene's builder below, which may run again after this function's
  // own name for it would do. The record goes in at the last index, 49 for level 50, since the
  // scene opens on that level.
  auto levels = std::make_shared<std::vector<LevelRecord>>(kBuiltins);
  (*levels)[kBuiltinLevelCount - 1] = record;
  // Must come after registerScenes, which registers a Game_Scene of its own with the built-in
  // levels.
  runner.engine().registerScene("Game_Scene",
                                [levels](platform::Scene& s) { content::buildGameSceneWith(s, *levels); });
  runner.engine().loadSceneNow("Game_Scene");
  if (!settleLevel(runner)) return {false, "the level was not laid out"};
  return playSolution(runner, presses, until);
}

LevelCheck checkBuiltinLevel(int level) {
  LevelCheck check;
  // Level 1 is index 0. Level 0 would become a huge index, on which at() throws.
  check.solution = solver::solve(game::levelOf(builtinLevels().at(std::size_t(level - 1))), gameGeometry());
  if (!check.solution) return check;

  Runner runner;
  // The level's own number is the seed, so a repeated check starts from the same random state.
  runner.engine().random().seed(std::uint32_t(level));
  content::registerScenes(runner.engine());
  runner.engine().loadSceneNow("Game_Scene");
  GameView view(runner);
  if (!settleLevel(runner)) {
    check.play = {false, "the game did not lay out its first level"};
    return check;
  }
  // One click a level: from 50 down to 48 takes two, and level 50 itself none. Each level is laid
  // out before the next click.
  while (view.level() > level) {
    runner.click(content::names::kPrevious);
    runner.frame();
    if (!settleLevel(runner)) {
      check.play = {false, "level " + std::to_string(view.level()) + " was not laid out"};
      return check;
    }
  }
  check.play = playSolution(runner, *check.solution);
  return check;
}

int runSolve(int level, std::ostream& out, std::ostream& err) { return runSolve(level, builtinLevels(), out, err); }

int runSolve(int level, const std::vector<LevelRecord>& levels, std::ostream& out, std::ostream& err) {
  // The lower bound needs its own test: level 0 would pass the second one and then be read before
  // the start of the list.
  if (level < 1 || std::size_t(level) > levels.size()) {
    err << "xmarks solve: the level must be one from 1 to " << levels.size() << ", not " << level << '\n';
    return 2;
  }
  std::optional<std::string> solution;
  // An exception here means the level could not be worked on, which gets status 2, apart from the
  // 1 of a finished search that found nothing.
  try {
    solution = solver::solve(game::levelOf(levels[std::size_t(level - 1)]), gameGeometry());
  } catch (const std::exception& e) {
    err << "xmarks solve: level " << level << ": " << e.what() << '\n';
    return 2;
  }
  if (!solution) {
    out << "no solution\n";
    return 1;
  }
  // A level won without a press prints an empty line and then "0 presses".
  out << *solution << '\n' << solution->size() << (solution->size() == 1 ? " press" : " presses") << '\n';
  return 0;
}

bool printCheckRow(int level, const LevelCheck& check, const CheckWords& words, std::ostream& out, std::ostream& err) {
  // One row a level: level, presses, solution, outcome, each one word, so that a tool
  // splits a row on its spaces; "-" stands in for a solution there is none of, so every
  // row has its four fields. The outcome is won, failed (the solution did not win in
  // play) or the word for a level the solver found no solution of.
  if (!check.solution) {
    out << level << " - - " << words.unsolved << '\n';
    err << words.command << ": level " << level << ": " << words.why << '\n';
    return false;
  }
  // A solution of no presses is also shown as "-", but with the count 0 before it, as in "7 0 -
  // won"; an unsolved level has "-" in both fields.
  out << level << ' ' << check.solution->size() << ' ' << (check.solution->empty() ? "-" : *check.solution) << ' '
      << (check.play.won ? "won" : "failed") << '\n';
  if (!check.play.won) err << words.command << ": level " << level << ": " << check.play.why << '\n';
  return check.play.won;
}

int runCheck(std::ostream& out, std::ostream& err, const std::function<LevelCheck(int level)>& checkLevel) {
  int won = 0;
  // A level that is not won does not stop the run, so each level gets its row.
  for (int level = 1; level <= kBuiltinLevelCount; ++level)
    if (printCheckRow(level, checkLevel(level), {"xmarks check", "unsolved", "no solution"}, out, err)) ++won;
  out << won << " of " << kBuiltinLevelCount << " levels won\n";
  return won == kBuiltinLevelCount ? 0 : 1;
}

int runHint(const HintOptions& options, std::ostream& out, std::ostream& err) {
  if (options.level < 1 || options.level > kBuiltinLevelCount) {
    err << "xmarks hint: --level must be a built-in level from 1 to " << kBuiltinLevelCount << ", not "
        << options.level << '\n';
    return 2;
  }
  for (char c : options.presses)
    if (c != 'U' && c != 'D' && c != 'L' && c != 'R') {
      err << "xmarks hint: --presses takes the letters U, D, L and R, not '" << c << "'\n";
      return 2;
    }
  // The name is static and outlives a Runner, so one left by an earlier game in the same process
  // is cleared first.
  GlobalData::user_name.clear();
  platform::headless::Runner runner;
  runner.engine().random().seed(options.seed);
  content::registerScenes(runner.engine());
  runner.engine().loadSceneNow("Game_Scene");
  GameView view(runner);
  if (!stepDownToLevel(runner.engine(), options.level) || !view.runUntil([&] { return view.laidOut(); }, kLayOutSeconds)) {
    err << "xmarks hint: level " << options.level << " did not lay out\n";
    return 1;
  }
  // The win is read from the game having moved on. A retry keeps the level number, so it is not
  // taken for one.
  auto won = [&] { return !view.inGame() || view.level() != options.level; };
  for (char letter : options.presses) {
    view.runUntil([&] { return view.settled(); }, kLayOutSeconds);
    // Letters after the win are dropped, or they would be played on the next level.
    if (won()) break;
    view.press(letter);
  }
  // The loop waits only before a press, so the last one still has to play out; without presses
  // this is the only wait for rest.
  view.runUntil([&] { return view.settled(); }, kLayOutSeconds);
  if (won()) {
    out << "hint won\n";
    return 0;
  }
  const std::optional<game::Attempt> attempt = attemptNow(*view.controller(), *view.piece());
  const std::optional<game::Level>& level = view.controller()->level();
  if (!attempt || !level) {
    err << "xmarks hint: the piece did not come to rest\n";
    return 1;
  }
  // The search starts from the piece's present state, not from the level's start, so a level that
  // can be solved may still give "hint retry" here.
  const solver::Hint hint = solver::hintFrom(*level, gameGeometry(), *attempt);
  if (hint.winRemains)
    out << "hint " << hint.press << '\n';
  else
    out << "hint retry\n";
  return 0;
}

}  // namespace app
