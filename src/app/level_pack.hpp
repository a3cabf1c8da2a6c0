#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "game/levels/level_record.hpp"

// A pack: levels a teacher hands the game in place of the built-in fifty, as a level file
// (game/levels/level_file.hpp) or as level codes (game/levels/level_code.hpp) separated by
// commas, the form of a link's ?levels=CODE1,CODE2.
namespace app {

// One level of a pack as it was read: its record, or one line saying why it could not be
// ("level code 2: its check character does not match ...", "levels.json: level 3: key ...").
using PackEntry = std::variant<LevelRecord, std::string>;

// The entries of one argument: the file of that name where there is one, else codes
// separated by commas (spaces and line breaks around each left out). A file that cannot be
// read, or is not a level file as a whole (not JSON, no list of levels, a wrong title), is
// one entry holding why. `files` false reads only codes (the browser has no files). A file's
// title goes to `title` when asked for (empty for codes, or a file without one).
std::vector<PackEntry> readPackEntries(std::string_view argument, bool files = true, std::string* title = nullptr);

// A level of a pack that is not played: its number in the pack and why, in a teacher's words
// ("it cannot be won: the start is on a wall (row 1, column 1)", "it is empty").
struct LeftOutLevel {
  int number;
  std::string why;
  bool operator==(const LeftOutLevel&) const = default;
};

// The pack the game is to play. Every level is read with all its checks and solved; one that
// is invalid or cannot be won is left out and the others are played, in their order, each
// keeping the number the teacher gave it (its place in the file or the list), so that their
// level 3 is shown and posted as level 3 whether or not their level 2 is played. A pack that
// is unreadable as a whole, or whose every level is left out, is refused, in the one line the
// player is shown: "These levels were not loaded: level 2 cannot be won."
struct PackReading {
  std::vector<LevelRecord> levels;
  std::vector<int> numbers;  // beside `levels`: each one's number in the pack, from 1
  std::vector<LeftOutLevel> leftOut;
  std::string refusal;  // empty when the pack is played
  std::string title;    // the level file's "title"; empty when it has none

  // The place among `levels`, from 1, of the pack's level `number`; nothing when it is not
  // played (left out, or not in the pack).
  std::optional<int> placeOf(int number) const;
  // Why the pack's level `number` is not one to open on, as words that follow "must be ": "one
  // of the 3 levels given, not 5", "one of the levels played, not 2, which was left out", the
  // number as `written`; empty when it is played.
  std::string openingFault(int number, const std::string& written) const;
};
PackReading readPack(std::string_view argument, bool files = true);

// The line of a level left out, as the first screens and standard error say it: "Level 2
// was left out: it cannot be won."
std::string leftOutLine(const LeftOutLevel& level);

// What the first screens say of a pack in their box: a heading line, then one line for each
// level left out, or the refusal (and, when there were several, each level left out); empty
// when every level is played. See content::makeNotice.
std::string packNotice(const PackReading& pack);

// Why a level of a pack cannot be played, or nothing when it can be won.
std::optional<std::string> unwinnable(const LevelRecord& record);

}  // namespace app
