/*
 * Runs the level generator from the command line and prints what it makes. runRoute takes one
 * layout given by hand through the route search, the run analysis and the step choice, each fed by
 * the one before. runGenerate draws whole levels from one random generator, turns each into a
 * record and has the solver try it. Bad options are found before any result is written and give
 * status 2; a layout with no route or a level that cannot be won is a result, with status 0.
 */
#include "app/generator_commands.hpp"

#include "app/arguments.hpp"
#include "app/printable.hpp"
#include "app/solver_commands.hpp"

#include <array>
#include <sstream>
#include <vector>

#include "game/board/game_controller2.hpp"
#include "game/generator/level_draw.hpp"
#include "game/generator/run_analysis.hpp"
#include "game/generator/shortest_path.hpp"
#include "game/generator/step_choice.hpp"
#include "game/levels/cell_codes.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"

namespace app {

namespace {

// Writes each diagnostic line as it comes.
class StreamSink final : public platform::LogSink {
 public:
  // Keeps a reference only, so the stream must outlive the log that holds this sink.
  explicit StreamSink(std::ostream& out) : out_(out) {}
  void write(std::string_view line) override { out_ << line << '\n'; }

 private:
  std::ostream& out_;
};

// "R,C" in decimal digits with both on the board, or nothing.
std::optional<std::array<int, 2>> parseCell(std::string_view text) {
  auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::array<int, 2> cell{};
  for (int k = 0; k < 2; ++k) {
    std::optional<std::string> digits = decimalDigits(k == 0 ? text.substr(0, comma) : text.substr(comma + 1));
    // Zeros in front are already gone, so "03,007" is the cell 3,7. One digit at most means that
    // the subtraction below gives the whole value, and only 8 and 9 are left to turn down. In
    // "1,2,3" the second part is "2,3", which is not a number.
    if (!digits || digits->size() > 1) return std::nullopt;
    cell[std::size_t(k)] = (*digits)[0] - '0';
    if (cell[std::size_t(k)] > 7) return std::nullopt;
  }
  return cell;
}

}  // namespace

int runRoute(const RouteOptions& options, std::ostream& out, std::ostream& err) {
  auto bad = [&](const std::string& what, const std::string& value) {
    err << "xmarks route: " << what << " \"" << printable(value) << "\" is not a cell R,C with R and C from 0 to 7\n";
    return 2;
  };
  auto start = parseCell(options.start);
  if (!start) return bad("--start", options.start);
  auto end = parseCell(options.end);
  if (!end) return bad("--end", options.end);
  if (options.code < 1 || options.code > 31) {
    err << "xmarks route: --code " << options.code << " is not an obstacle code, expected 1 to 31\n";
    return 2;
  }

  // The blocked cells are kept in two forms: a list for the search, and a grid with the obstacle
  // code for the analysis and the step choice. Cells not named stay 0 in the grid.
  std::vector<std::vector<int>> blocked;
  BlockedMap blockedMap{};
  std::istringstream pairs(options.blocked);
  // Pairs are split at white space, so an empty option means a board with no obstacles.
  for (std::string pair; pairs >> pair;) {
    auto cell = parseCell(pair);
    if (!cell) return bad("--blocked pair", pair);
    blocked.push_back({(*cell)[0], (*cell)[1]});
    blockedMap[std::size_t((*cell)[0])][std::size_t((*cell)[1])] = options.code;
  }

  // The diagnostics share `out` with the result here, as they are part of the answer; runGenerate
  // sends them to `err`, which keeps its level blocks free of them.
  platform::Log log(std::make_shared<StreamSink>(out));
  ShortestPath::AStar astar;
  auto route = astar.findPath(1, 8, 8, (*start)[0], (*start)[1], (*end)[0], (*end)[1], blocked, log);
  if (!route) {
    out << "no route\n";
    return 0;
  }
  Runs runs = analyseRoute(*route, blockedMap, log);
  auto steps = chooseSteps(runs, blockedMap, *start, *end, log);
  out << "steps " << steps[0] << ' ' << steps[1] << ' ' << steps[2] << ' ' << steps[3] << '\n';
  return 0;
}

int runGenerate(const GenerateOptions& options, std::ostream& out, std::ostream& err) {
  if (options.count < 1) {
    err << "xmarks generate: --count " << options.count << " must be 1 or more\n";
    return 2;
  }
  platform::Random random;
  // The seed is an optional, not a number with a special value, so 0 is a seed like any other.
  if (options.seed) random.seed(*options.seed);
  platform::Log log;
  if (options.log) log.setSink(std::make_shared<StreamSink>(err));
  ShortestPath::AStar astar;

  int winnables = 0;
  for (int i = 0; i < options.count; ++i) {
    // One generator runs on through the loop, so what a level draws depends on how much the levels
    // before it took.
    LevelRecord record = makeGeneratedRecord(drawLevel(random, log, astar));
    // Refers into `record`, which lives to the end of this pass.
    const auto& steps = record.getIntList("steps");
    // Numbering goes on after the 50 built-in levels: a count of 3 prints 51, 52 and 53.
    out << "level " << 51 + i << '\n';
    out << "start " << record.getInt("startPoint") << '\n';
    out << "end " << record.getInt("endPoint") << '\n';
    out << "steps " << steps[0] << ' ' << steps[1] << ' ' << steps[2] << ' ' << steps[3] << '\n';
    out << "map " << encodeMapRows(record.getIntList("map")) << '\n';
    // Solves the level read back from the record, not the one drawn, so the verdict covers the
    // conversion as well.
    const bool winnable = solver::solve(game::levelOf(record), gameGeometry()).has_value();
    out << "winnable " << (winnable ? "yes" : "no") << '\n';
    if (winnable) ++winnables;
  }
  out << winnables << " of " << options.count << " levels winnable\n";
  return 0;
}

}  // namespace app
