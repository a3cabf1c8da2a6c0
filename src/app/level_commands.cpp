/*
 * Runs the `xmarks level` commands: it turns the arguments into entries, then judges them or
 * prints them in another form. entriesOf reads the arguments and notes where each level came from.
 * runLevelCheck walks those entries itself, so a bad one costs only its own row, while
 * runLevelCode and runLevelShow go through allLevels, which gives all the levels or none.
 * checkPackLevel solves a level and then plays the solution in a headless game; it needs a record
 * that levelOf accepts.
 */
#include "app/level_commands.hpp"

#include <filesystem>
#include <optional>
#include <variant>

#include "app/level_pack.hpp"
#include "app/printable.hpp"
#include "content/scenes.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/levels/level.hpp"
#include "game/levels/level_code.hpp"
#include "game/levels/level_check.hpp"
#include "game/levels/level_file.hpp"
#include "platform/headless/headless.hpp"

namespace app {

namespace {

// A level of the arguments with where it came from, as its lines name it: "lesson.json:
// level 3" for a file's, "level code 2" for one of a list of codes.
struct Found {
  PackEntry entry;
  std::string where;
};

std::vector<Found> entriesOf(const std::vector<std::string>& arguments) {
  std::vector<Found> found;
  for (const std::string& argument : arguments) {
    std::error_code error;
    // The error_code form answers false instead of throwing when the text is no usable path, as a
    // list of codes may be, and the level is then named as a level code.
    const bool file = std::filesystem::is_regular_file(std::filesystem::path(argument), error);
    int number = 0;
    // Unreadable entries take a number too, and counting starts again with each argument: a file
    // of two levels followed by `A,B` gives levels 1 and 2 of the file, then level codes 1 and 2.
    // Only one branch of the choice runs, so `number` grows once an entry.
    for (PackEntry& entry : readPackEntries(argument))
      found.push_back({std::move(entry), file ? printable(argument) + ": level " + std::to_string(++number)
                                              : "level code " + std::to_string(++number)});
  }
  return found;
}

// Why a level that can be read cannot be won, in a teacher's words.
std::string whyNotWon(const LevelRecord& record) {
  return solver::whyNoWin(game::levelOf(record)).text();
}

// The levels of every argument, or status 1 with each level that cannot be read told (and,
// unless `unwinnableToo`, each that cannot be won).
std::optional<std::vector<LevelRecord>> allLevels(const std::vector<std::string>& arguments, const char* command,
                                                  std::ostream& err, bool unwinnableToo = true) {
  std::vector<LevelRecord> levels;
  bool readable = true;
  for (Found& found : entriesOf(arguments)) {
    // A problem does not end the loop, so one run tells them all; the test for a win comes second
    // because only a readable entry holds a record.
    if (const auto* problem = std::get_if<std::string>(&found.entry)) {
      err << "xmarks level " << command << ": " << *problem << '\n';
      readable = false;
    } else if (!unwinnableToo && unwinnable(std::get<LevelRecord>(found.entry))) {
      err << "xmarks level " << command << ": " << found.where << " cannot be won: "
          << whyNotWon(std::get<LevelRecord>(found.entry)) << '\n';
      readable = false;
    } else {
      levels.push_back(std::get<LevelRecord>(std::move(found.entry)));
    }
  }
  if (!readable) return std::nullopt;
  return levels;
}

}  // namespace

LevelCheck checkPackLevel(const LevelRecord& record, int number) {
  LevelCheck check;
  // Without a solution `play` keeps its default, so callers look at `solution` first.
  check.solution = solver::solve(game::levelOf(record), gameGeometry());
  if (!check.solution) return check;
  platform::headless::Runner runner;
  // The seed is the level's number, so a level at the same place is played with the same seed on
  // each run.
  runner.engine().random().seed(std::uint32_t(number));
  content::Settings settings;
  settings.levels = {record};
  content::registerScenes(runner.engine(), settings);
  runner.engine().loadSceneNow("Game_Scene");
  if (!settleLevel(runner)) {
    check.play = {false, "the level was not laid out"};
    return check;
  }
  check.play = playSolution(runner, *check.solution);
  return check;
}

int runLevelCheck(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const std::vector<Found> entries = entriesOf(arguments);
  int won = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const int number = int(i + 1);
    // The rows of `xmarks check`, word for word, so that one tool reads both.
    if (const auto* problem = std::get_if<std::string>(&entries[i].entry)) {
      out << number << " - - invalid\n";
      err << "xmarks level check: " << *problem << '\n';
      continue;
    }
    const LevelRecord& record = std::get<LevelRecord>(entries[i].entry);
    const LevelCheck check = checkPackLevel(record, number);
    if (!check.solution) {
      out << number << " - - unwinnable\n";
      err << "xmarks level check: " << entries[i].where << ": " << whyNotWon(record) << '\n';
      continue;
    }
    if (printCheckRow(number, check, {"xmarks level check", "unwinnable", ""}, out, err)) ++won;
  }
  out << won << " of " << entries.size() << " levels won\n";
  return std::size_t(won) == entries.size() ? 0 : 1;
}

int runLevelCode(const std::vector<std::string>& arguments, bool unwinnableToo, std::ostream& out, std::ostream& err) {
  const auto levels = allLevels(arguments, "code", err, unwinnableToo);
  if (!levels) return 1;
  for (const LevelRecord& record : *levels) out << game::levelCode(record) << '\n';
  return 0;
}

int runLevelShow(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  // `unwinnableToo` keeps its default here, so a level that cannot be won is still written out.
  const auto levels = allLevels(arguments, "show", err);
  if (!levels) return 1;
  out << game::writeLevelFile(*levels);
  return 0;
}

int runLevelExport(std::ostream& out) {
  out << game::writeLevelFile(builtinLevels());
  return 0;
}

}  // namespace app
