#include "app/level_commands.hpp"

#include <variant>

#include "app/level_pack.hpp"
#include "content/scenes.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/levels/level.hpp"
#include "game/levels/level_code.hpp"
#include "game/levels/level_file.hpp"
#include "platform/headless/headless.hpp"

namespace app {

namespace {

std::vector<PackEntry> entriesOf(const std::vector<std::string>& arguments) {
  std::vector<PackEntry> entries;
  for (const std::string& argument : arguments)
    for (PackEntry& entry : readPackEntries(argument)) entries.push_back(std::move(entry));
  return entries;
}

// The levels of every argument, or status 1 with each level that cannot be read told.
std::optional<std::vector<LevelRecord>> allLevels(const std::vector<std::string>& arguments, const char* command,
                                                  std::ostream& err) {
  std::vector<LevelRecord> levels;
  bool readable = true;
  for (PackEntry& entry : entriesOf(arguments)) {
    if (const auto* problem = std::get_if<std::string>(&entry)) {
      err << "xmarks level " << command << ": " << *problem << '\n';
      readable = false;
    } else {
      levels.push_back(std::get<LevelRecord>(std::move(entry)));
    }
  }
  if (!readable) return std::nullopt;
  return levels;
}

}  // namespace

LevelCheck checkPackLevel(const LevelRecord& record, int number) {
  LevelCheck check;
  check.solution = solver::solve(game::levelOf(record), gameGeometry());
  if (!check.solution) return check;
  platform::headless::Runner runner;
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
  const std::vector<PackEntry> entries = entriesOf(arguments);
  int won = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const int number = int(i + 1);
    // The rows of `xmarks check`, word for word, so that one tool reads both.
    if (const auto* problem = std::get_if<std::string>(&entries[i])) {
      out << number << " - - invalid\n";
      err << "xmarks level check: " << *problem << '\n';
      continue;
    }
    if (printCheckRow(number, checkPackLevel(std::get<LevelRecord>(entries[i]), number),
                      {"xmarks level check", "unwinnable", "no presses bring the piece to the chest"}, out, err))
      ++won;
  }
  out << won << " of " << entries.size() << " levels won\n";
  return std::size_t(won) == entries.size() ? 0 : 1;
}

int runLevelCode(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const auto levels = allLevels(arguments, "code", err);
  if (!levels) return 1;
  for (const LevelRecord& record : *levels) out << game::levelCode(record) << '\n';
  return 0;
}

int runLevelShow(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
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
