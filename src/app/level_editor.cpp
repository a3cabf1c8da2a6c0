/*
 * Answers the level editor page's calls in JSON. editorCall picks the function by name, parses the
 * argument where the call takes JSON, and turns exceptions into an error answer, so the helpers
 * above it may throw. Levels from the page are put through the game's own level file reader, both
 * to check one drawn and to write a pack, and levels read from text go back through levelJson. No
 * state is kept from one call to the next.
 */
#include "app/level_editor.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

#include "app/level_commands.hpp"
#include "app/level_pack.hpp"
#include "game/levels/cell_codes.hpp"
#include "game/levels/level.hpp"
#include "game/levels/level_check.hpp"
#include "game/levels/level_code.hpp"
#include "game/levels/level_file.hpp"
#include "game/rules/attempt.hpp"
#include "game/rules/tiles.hpp"
#include "game/solver/solver.hpp"
#include "platform/qr/qr_svg.hpp"

namespace app {

namespace {

using nlohmann::json;

json error(std::string_view line) { return {{"error", line}}; }

// A level of the page's as a level file of its own: the file reader's checks, and its words.
LevelRecord recordOf(const json& level) {
  // The level is wrapped as a list of one, written out and read back, so a record that comes out
  // has passed the reader. Its messages then begin "the level drawn: level 1: ", the prefix that
  // check takes off.
  const std::vector<LevelRecord> records =
      game::readLevelFile(json{{"levels", json::array({level})}}.dump(), "the level drawn");
  return records.front();
}

json levelJson(const LevelRecord& record) {
  const game::Level level = game::levelOf(record);
  const LevelRecord& display = record.getRecord("buttonDisplay");
  return {{"map", level.map},
          {"startPoint", level.start},
          {"endPoint", level.end},
          {"steps", level.steps},
          {"showArrows", level.showArrows},
          {"buttonDisplay",
           {{"showAll", display.getBool("showAll")},
            {"showUpDown", display.getBool("showUpDown")},
            {"showLeftRight", display.getBool("showLeftRight")}}},
          {"showChestBox", level.showChestBox}};
}

json fault(std::string_view state, const game::LevelFault& f) {
  return {{"state", state}, {"why", f.why}, {"cell", f.cell}, {"text", f.text()}};
}

// Where the piece rests after each press of `presses`, by the rules with the zombies left
// aside (they take no place from the piece, only its attempt).
json wayOf(const game::Level& level, std::string_view presses) {
  const game::Level still = game::withoutWalkers(level);
  const game::SwitchableBlocks blocks = game::switchableBlocks(still);
  game::Attempt attempt = game::attemptAtStart(still);
  json way = json::array();
  for (char letter : presses) {
    // The start is not in the list: `RLR` gives three places, the first being where R ends. A
    // letter that pressOfLetter does not know adds none.
    if (const std::optional<game::Press> press = game::pressOfLetter(letter)) {
      game::pressFromRest(still, blocks, attempt, *press);
      way.push_back({attempt.column, attempt.row});
    }
  }
  return way;
}

// The level's own fault, where its board, start and chest can be read at all.
std::optional<game::LevelFault> faultOf(const json& drawn) {
  // A missing key, a wrong type or a map of fewer than 64 codes throws json::exception. Nothing is
  // then returned, the same as for a level without a fault, and check falls back on the reader's
  // words.
  try {
    game::Level level;
    level.map = drawn.at("map").get<std::array<int, 64>>();
    level.start = drawn.at("startPoint").get<int>();
    level.end = drawn.at("endPoint").get<int>();
    return game::levelFault(level);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

json check(const json& argument) {
  LevelRecord record;
  try {
    record = recordOf(argument);
  } catch (const game::LevelFileError& e) {
    // The file reader names the file and the level; a level drawn is the one in hand.
    std::string why = e.what();
    // So "the level drawn: level 1: it is empty" becomes "it is empty"; a message that begins
    // otherwise is kept whole.
    const std::string prefix = "the level drawn: level 1: ";
    if (why.starts_with(prefix)) why.erase(0, prefix.size());
    // A board the game would play otherwise than its rules: its fault has the cell to mark.
    if (const std::optional<game::LevelFault> found = faultOf(argument); found && found->text() == why)
      return fault("invalid", *found);
    // No cell can be named: the reader's complaint is not the board's fault, or the board itself
    // could not be read. A fault with other words than `why` is passed over, since its cell would
    // mark something the message does not speak of.
    return fault("invalid", {-1, why});
  }
  game::Level level;
  try {
    level = game::levelOf(record);
  } catch (const game::UnplayableLevel& e) {
    return fault("invalid", e.fault());
  }
  if (game::levelFault(level)) return fault("unwinnable", solver::whyNoWin(level));
  // The number serves as the random seed, so a fixed 1 plays the same drawing with the same seed
  // at each check.
  const LevelCheck checked = checkPackLevel(record, 1);
  if (!checked.solution) return fault("unwinnable", solver::whyNoWin(level));
  // The solver found a win that the game scene did not reach, so the level is not offered as
  // winnable and gets no code.
  if (!checked.play.won) return fault("invalid", {-1, "the game does not play the solver's way: " + checked.play.why});
  return {{"state", "winnable"},
          {"presses", *checked.solution},
          {"way", wayOf(level, *checked.solution)},
          {"code", game::levelCode(record)}};
}

json read(const json& argument) {
  if (!argument.is_object() || !argument.contains("text") || !argument["text"].is_string())
    return error("expected {\"name\": ..., \"text\": ...}");
  const std::string text = argument["text"];
  const std::string name = argument.value("name", std::string("the pasted text"));
  std::string title;
  std::vector<PackEntry> entries;
  // The three bytes of a UTF-8 byte order mark are skipped along with white space: mark, line
  // break and `{` give 4, and the text is read as a file. Text with nothing else in it gives npos
  // and goes to the codes.
  const std::size_t first = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  try {
    // A file is JSON (or its comments); anything else is level codes.
    if (first != std::string::npos && (text[first] == '{' || text[first] == '/'))
      for (game::LevelFileEntry& entry : game::readLevelFileEntries(text, name, &title))
        entries.push_back(std::move(entry));
    else
      entries = readPackEntries(text, false);
  } catch (const std::exception& e) {
    return error(e.what());
  }
  json levels = json::array();
  for (const PackEntry& entry : entries) {
    // The first bad entry refuses the whole text, where readPack would leave it out and go on.
    if (const auto* problem = std::get_if<std::string>(&entry)) return error(*problem);
    levels.push_back(levelJson(std::get<LevelRecord>(entry)));
  }
  return {{"title", title}, {"levels", levels}};
}

json file(const json& argument) {
  if (!argument.is_object() || !argument.contains("levels")) return error("expected {\"title\": ..., \"levels\": [...]}");
  json asFile = {{"levels", argument["levels"]}};
  const std::string title = argument.value("title", std::string());
  if (!title.empty()) asFile["title"] = title;
  try {
    // This `title` hides the one above and is filled by the reader, so the file written carries
    // the title as it was read back.
    std::string title;
    std::vector<LevelRecord> records;
    for (game::LevelFileEntry& entry : game::readLevelFileEntries(asFile.dump(), "the pack", &title)) {
      if (const auto* problem = std::get_if<std::string>(&entry)) return error(*problem);
      records.push_back(std::get<LevelRecord>(std::move(entry)));
    }
    return {{"file", game::writeLevelFile(records, title)}};
  } catch (const std::exception& e) {
    return error(e.what());
  }
}

// A teacher's name of each tile and what it does in play, in the palette's order: the floor,
// the tiles that do something, then the walls in all their looks.
struct PaletteEntry {
  int code;
  const char* name;
  const char* does;
};
// A tile kind missing from this table is told as a wall that ends the attempt, so one that does
// something else needs its entry here.
constexpr PaletteEntry kPalette[] = {
    {kEmpty, "Floor", "The piece slides over it."},
    {kBomb, "Bomb", "Blows up the piece: the attempt is lost."},
    {kBlackhole, "Black hole", "Swallows the piece: the attempt is lost."},
    {kCampfire, "Campfire", "Burns the piece: the attempt is lost."},
    {kKey, "Key", "Taken on the way; the piece carries it and may open a door."},
    {kDoor, "Door", "Opens for a piece that carries the key; stops any other."},
    {kVariableBlockATrigger, "Switch A", "Touched, it closes block A."},
    {kVariableBlockA, "Block A", "Open until switch A is touched, then a wall."},
    {kVariableBlockBTrigger, "Switch B", "Touched, it closes block B."},
    {kVariableBlockB, "Block B", "Open until switch B is touched, then a wall."},
    {kZombieVertical, "Zombie, up and down", "Walks its column; the attempt is lost where it meets the piece."},
    {kZombieHorizonal, "Zombie, left and right", "Walks its row; the attempt is lost where it meets the piece."},
    {kTrap, "Trap", "Swaps the buttons (up and down for left and right) when the piece stops on it."},
};

json tiles() {
  json out = json::array();
  const auto add = [&](int code, std::string_view name, std::string_view does) {
    out.push_back({{"code", code}, {"picture", game::tileKind(code).picture}, {"name", name}, {"does", does}});
  };
  for (const PaletteEntry& entry : kPalette) add(entry.code, entry.name, entry.does);
  for (const game::TileKind& kind : game::tileKinds()) {
    const bool listed = std::any_of(std::begin(kPalette), std::end(kPalette),
                                    [&](const PaletteEntry& e) { return e.code == kind.code; });
    if (!listed) add(kind.code, "Wall", "Stops the piece: the attempt is lost.");
  }
  return out;
}

}  // namespace

std::string editorCall(std::string_view name, std::string_view argument) {
  // Words a teacher gave that are not UTF-8 come back with the bad bytes replaced.
  const auto text = [](const json& answer) { return answer.dump(-1, ' ', false, json::error_handler_t::replace); };
  try {
    if (name == "tiles") return text(tiles());
    // Comes before the parse because its argument is plain text; a link is not JSON and would
    // throw there.
    if (name == "qr") return text({{"svg", platform::qrSvg(argument)}});
    const json parsed = json::parse(argument);
    if (name == "check") return text(check(parsed));
    if (name == "read") return text(read(parsed));
    if (name == "file") return text(file(parsed));
    return text(error("no call \"" + std::string(name) + "\""));
  } catch (const std::exception& e) {
    // The message may repeat bad bytes of the argument; `text` replaces them, where a strict dump
    // would throw out of this handler.
    return text(error(e.what()));
  }
}

}  // namespace app
