#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "game/levels/level_record.hpp"

// A level file: levels a teacher writes, in JSON, since every editor and many tools know
// it and a record's keys read the same there. One object holds the list "levels"; each level
// holds exactly the seven keys of a level record, under the same names and of the same
// types, and nothing else (a misspelt key is caught, not ignored). Comments (// and /* */)
// may stand anywhere, for a teacher's notes.
//
//   {"levels": [{"map": [64 cell codes, row by row from the top], "startPoint": 34,
//                "endPoint": 37, "steps": [1, 2, 1, 2], "showArrows": true,
//                "buttonDisplay": {"showAll": true, "showUpDown": false, "showLeftRight": false},
//                "showChestBox": true}]}
namespace game {

inline constexpr std::size_t kMaxLevelFileBytes = 4u << 20;
inline constexpr std::size_t kMaxPackLevels = 1000;

class LevelFileError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The levels of a file's text, in its order; each record as levelOf reads it. `name` is how
// the errors name the file. Throws LevelFileError with one line that names the file, the
// level and the key ("levels.json: level 3: key \"map\" holds 63 cells, expected 64").
std::vector<LevelRecord> readLevelFile(std::string_view text, std::string_view name);

// The same, level by level, for a check that reports on each: a level that cannot be read
// is its error line in its place. Throws only where the file as a whole is not a level file.
using LevelFileEntry = std::variant<LevelRecord, std::string>;
std::vector<LevelFileEntry> readLevelFileEntries(std::string_view text, std::string_view name);

// The file of a list of records, which readLevelFile reads back to the same records; each
// board written as eight rows of eight codes, so that it can be seen and edited as a board.
std::string writeLevelFile(const std::vector<LevelRecord>& records);

// One level's error as its file names it: the record reader's own words without the reader's
// name ("key \"map\" holds 63 cells, expected 64").
std::string levelProblem(const std::exception& e);

}  // namespace game
