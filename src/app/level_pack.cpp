#include "app/level_pack.hpp"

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

std::vector<PackEntry> codeEntries(std::string_view codes) {
  std::vector<PackEntry> entries;
  std::size_t number = 0;
  while (true) {
    const std::size_t comma = codes.find(',');
    const std::string_view code = trimmed(codes.substr(0, comma));
    ++number;
    if (entries.size() == game::kMaxPackLevels) {
      entries.emplace_back("more than " + std::to_string(game::kMaxPackLevels) + " level codes");
      break;
    }
    try {
      entries.emplace_back(game::recordOfCode(code));
    } catch (const std::exception& e) {
      entries.emplace_back("level code " + std::to_string(number) + ": " + game::levelProblem(e));
    }
    if (comma == std::string_view::npos) break;
    codes.remove_prefix(comma + 1);
  }
  return entries;
}

std::vector<PackEntry> fileEntries(const std::filesystem::path& path, const std::string& name, std::string* title) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (!error && size > game::kMaxLevelFileBytes)
    return {name + ": " + std::to_string(size) + " bytes, more than a level file holds (" +
            std::to_string(game::kMaxLevelFileBytes) + ")"};
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return {name + ": cannot be read"};
  std::string text;
  char block[4096];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;) text.append(block, got);
  const bool read = !std::ferror(in);
  std::fclose(in);
  if (!read) return {name + ": cannot be read"};
  std::vector<PackEntry> entries;
  try {
    entries = game::readLevelFileEntries(text, name, title);
  } catch (const std::exception& e) {
    entries.assign(1, std::string(e.what()));
  }
  return entries;
}

}  // namespace

std::vector<PackEntry> readPackEntries(std::string_view argument, bool files, std::string* title) {
  if (title) title->clear();
  if (files) {
    const std::filesystem::path path{std::string(argument)};
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::is_regular_file(status)) return fileEntries(path, printable(argument), title);
    // There, but nothing a level file is read from (a folder, a pipe, a device): said as such,
    // never opened.
    if (std::filesystem::is_directory(status)) return {printable(argument) + ": a folder, not a level file"};
    if (std::filesystem::exists(status)) return {printable(argument) + ": not a regular file, so not a level file"};
    // A name that looks like a file's is most likely one that is not there.
    if (argument.find('/') != std::string_view::npos || argument.find('.') != std::string_view::npos)
      return {printable(argument) + ": no such level file"};
  }
  return codeEntries(argument);
}

std::optional<std::string> unwinnable(const LevelRecord& record) {
  const game::Level level = game::levelOf(record);
  if (const std::optional<game::LevelFault> fault = game::levelFault(level)) return "cannot be won: " + fault->text();
  if (!solver::solve(level, content::boardGeometry())) return "cannot be won";
  return std::nullopt;
}

PackReading readPack(std::string_view argument, bool files) {
  PackReading pack;
  const std::vector<PackEntry> entries = readPackEntries(argument, files, &pack.title);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (const auto* problem = std::get_if<std::string>(&entries[i])) {
      pack.refusal = *problem;
      break;
    }
    const LevelRecord& record = std::get<LevelRecord>(entries[i]);
    if (auto why = unwinnable(record)) {
      pack.refusal = "level " + std::to_string(i + 1) + " " + *why;
      break;
    }
    pack.levels.push_back(record);
  }
  if (!pack.refusal.empty()) {
    pack.levels.clear();
    pack.title.clear();
    pack.refusal = "These levels were not loaded: " + pack.refusal + ".";
  }
  return pack;
}

std::string packNotice(const PackReading& pack) {
  if (pack.refusal.empty()) return "";
  return "The built-in levels are played instead\n" + pack.refusal;
}

}  // namespace app
