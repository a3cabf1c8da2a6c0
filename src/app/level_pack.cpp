#include "app/level_pack.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/printable.hpp"
#include "content/geometry.hpp"
#include "game/levels/level.hpp"
#include "game/levels/level_check.hpp"
#include "game/levels/level_code.hpp"
#include "game/levels/level_file.hpp"
#include "game/solver/solver.hpp"

namespace app {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// The levels an argument holds, or why it holds none as a whole: a file that cannot be read
// or is not a level file, more codes than a pack holds (the codes before them are read).
struct PackArgument {
  std::vector<PackEntry> entries = {};
  std::string whole = {};  // empty when `entries` are the argument's levels
  // How a level's line begins, before its number: "lesson.json: level ", "level code ".
  std::string place = {};
};

PackArgument codeEntries(std::string_view codes) {
  PackArgument read{.place = "level code "};
  std::size_t number = 0;
  while (true) {
    const std::size_t comma = codes.find(',');
    const std::string_view code = trimmed(codes.substr(0, comma));
    ++number;
    if (read.entries.size() == game::kMaxPackLevels) {
      read.whole = "more than " + std::to_string(game::kMaxPackLevels) + " level codes";
      break;
    }
    try {
      read.entries.emplace_back(game::recordOfCode(code));
    } catch (const std::exception& e) {
      read.entries.emplace_back(read.place + std::to_string(number) + ": " + game::levelProblem(e));
    }
    if (comma == std::string_view::npos) break;
    codes.remove_prefix(comma + 1);
  }
  return read;
}

PackArgument fileEntries(const std::filesystem::path& path, const std::string& name, std::string* title) {
  // As game::readLevelFileEntries begins each level's line.
  PackArgument read{.place = name + ": level "};
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (!error && size > game::kMaxLevelFileBytes) {
    read.whole = name + ": " + std::to_string(size) + " bytes, more than a level file holds (" +
                 std::to_string(game::kMaxLevelFileBytes) + ")";
    return read;
  }
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    read.whole = name + ": cannot be read";
    return read;
  }
  std::string text;
  char block[4096];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;) text.append(block, got);
  const bool readable = !std::ferror(in);
  std::fclose(in);
  if (!readable) {
    read.whole = name + ": cannot be read";
    return read;
  }
  try {
    read.entries = game::readLevelFileEntries(text, name, title);
  } catch (const std::exception& e) {
    read.whole = e.what();
  }
  return read;
}

PackArgument readPackArgument(std::string_view argument, bool files, std::string* title) {
  if (title) title->clear();
  if (files) {
    const std::filesystem::path path{std::string(argument)};
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::is_regular_file(status)) return fileEntries(path, printable(argument), title);
    // There, but nothing a level file is read from (a folder, a pipe, a device): said as such,
    // never opened.
    if (std::filesystem::is_directory(status)) return {.whole = printable(argument) + ": a folder, not a level file"};
    if (std::filesystem::exists(status))
      return {.whole = printable(argument) + ": not a regular file, so not a level file"};
    // A name that looks like a file's is most likely one that is not there.
    if (argument.find('/') != std::string_view::npos || argument.find('.') != std::string_view::npos)
      return {.whole = printable(argument) + ": no such level file"};
  }
  return codeEntries(argument);
}

}  // namespace

std::vector<PackEntry> readPackEntries(std::string_view argument, bool files, std::string* title) {
  PackArgument read = readPackArgument(argument, files, title);
  if (!read.whole.empty()) read.entries.emplace_back(std::move(read.whole));
  return std::move(read.entries);
}

std::optional<std::string> unwinnable(const LevelRecord& record) {
  const game::Level level = game::levelOf(record);
  if (!game::levelFault(level) && solver::solve(level, content::boardGeometry())) return std::nullopt;
  return "cannot be won: " + solver::whyNoWin(level).text();
}

namespace {

// A level's line from its file or its codes, without where it stands ("lesson.json: level 2: "),
// which the line that names it says in its own words.
std::string withoutPlace(const std::string& problem, const std::string& place) {
  return problem.starts_with(place) ? problem.substr(place.size()) : problem;
}

}  // namespace

std::optional<int> PackReading::placeOf(int number) const {
  const auto found = std::find(numbers.begin(), numbers.end(), number);
  if (found == numbers.end()) return std::nullopt;
  return int(found - numbers.begin()) + 1;
}

std::string PackReading::openingFault(int number, const std::string& written) const {
  if (placeOf(number)) return "";
  const std::size_t given = levels.size() + leftOut.size();
  if (number >= 1 && std::size_t(number) <= given) return "one of the levels played, not " + written + ", which was left out";
  return "one of the " + std::to_string(given) + " levels given, not " + written;
}

PackReading readPack(std::string_view argument, bool files) {
  PackReading pack;
  const PackArgument read = readPackArgument(argument, files, &pack.title);
  pack.refusal = read.whole;
  // The first level left out, as the refusal says it when it was the pack's only level.
  std::string firstProblem;
  for (std::size_t i = 0; i < read.entries.size() && pack.refusal.empty(); ++i) {
    const int number = int(i + 1);
    const std::string place = read.place + std::to_string(number) + ": ";
    std::string problem, why;
    if (const auto* invalid = std::get_if<std::string>(&read.entries[i])) {
      problem = *invalid;
      why = withoutPlace(*invalid, place);
    } else if (auto unwon = unwinnable(std::get<LevelRecord>(read.entries[i]))) {
      problem = "level " + std::to_string(number) + " " + *unwon;
      why = "it " + *unwon;
    } else {
      pack.levels.push_back(std::get<LevelRecord>(read.entries[i]));
      pack.numbers.push_back(number);
      continue;
    }
    if (pack.leftOut.empty()) firstProblem = problem;
    pack.leftOut.push_back({number, why});
  }
  if (pack.refusal.empty() && pack.levels.empty())
    pack.refusal = pack.leftOut.size() == 1 ? firstProblem
                                            : "none of the " + std::to_string(pack.leftOut.size()) + " can be played";
  if (!pack.refusal.empty()) {
    pack.levels.clear();
    pack.numbers.clear();
    pack.title.clear();
    pack.refusal = "These levels were not loaded: " + pack.refusal + ".";
  }
  return pack;
}

std::string leftOutLine(const LeftOutLevel& level) {
  return "Level " + std::to_string(level.number) + " was left out: " + level.why + ".";
}

std::string packNotice(const PackReading& pack) {
  std::string notice;
  if (!pack.refusal.empty()) {
    notice = "The built-in levels are played instead\n" + pack.refusal;
    // A pack of one level has said it all.
    if (pack.leftOut.size() < 2) return notice;
  } else if (!pack.leftOut.empty()) {
    notice = "Some of your levels were left out";
  }
  for (const LeftOutLevel& level : pack.leftOut) notice += "\n" + leftOutLine(level);
  return notice;
}

}  // namespace app
