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

// The pack the game is to play, or why it is refused, as the one line the player is shown:
// "These levels were not loaded: level 2 cannot be won." Every level is read with all its
// checks and solved; the first that is invalid or cannot be won refuses the whole pack.
struct PackReading {
  std::vector<LevelRecord> levels;
  std::string refusal;  // empty when the pack is played
  std::string title;    // the level file's "title"; empty when it has none
};
PackReading readPack(std::string_view argument, bool files = true);

// What the first screens say of a pack in their box: a heading line, then the refusal; empty
// when the pack is played. See content::makeNotice.
std::string packNotice(const PackReading& pack);

// Why a level of a pack cannot be played, or nothing when it can be won.
std::optional<std::string> unwinnable(const LevelRecord& record);

}  // namespace app
