#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "game/levels/level_record.hpp"

// A level file: levels a teacher writes, in JSON, since every editor and many tools know
// it and a record's keys read the same there. One object holds the list "levels"; each level
// holds exactly the seven keys of a level record, under the same names and of the same
// types, and nothing else (a misspelt key is caught, not ignored). Beside "levels" the object
// may hold a "title" (text, 1 to 64 characters), which the class service is told with each of
// the pack's levels. Comments (// and /* */) may stand anywhere, for a teacher's notes.
//
//   {"title": "Week 3",
//    "levels": [{"map": [64 cell codes, row by row from the top], "startPoint": 34,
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
// is its error line in its place. Throws only where the file as a whole is not a level file
// (a title that is not one among that). The file's title goes to `title`, when asked for:
// empty when the file has none.
using LevelFileEntry = std::variant<LevelRecord, std::string>;
std::vector<LevelFileEntry> readLevelFileEntries(std::string_view text, std::string_view name,
                                                 std::string* title = nullptr);

// A pack's title as the game takes it, from a level file or a link: spaces at either end
// left out (the plain, the no-break and the ideographic one), then 1 to 64 characters of
// UTF-8 and no control character. Nothing when it is not, with what is wrong in `why`
// ("is 65 characters long", "holds a control character", "is blank", "is not UTF-8").
std::optional<std::string> packTitle(std::string_view text, std::string& why);
inline constexpr std::size_t kMostTitleCharacters = 64;

// The file of a list of records, which readLevelFile reads back to the same records; each
// board written as eight rows of eight codes, so that it can be seen and edited as a board.
// A title, when given, is written first (it must be one packTitle takes).
std::string writeLevelFile(const std::vector<LevelRecord>& records, std::string_view title = {});

// One level's error as its file names it: the record reader's own words without the reader's
// name ("key \"map\" holds 63 cells, expected 64").
std::string levelProblem(const std::exception& e);

}  // namespace game
