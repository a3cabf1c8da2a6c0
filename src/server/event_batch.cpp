/*
 * Turns the JSON body a game posts into a checked batch of play events, or into one line saying
 * what was wrong. The body is parsed first, then the version, the sender's name and device id, and
 * last the events one by one; every step writes to the same `why`. The first event that fails ends
 * the whole reading, so a caller gets either all the events or none. The result is built in locals
 * and holds its own data, and the table of kind names serves both for reading a kind and for
 * writing it back.
 */
#include "server/event_batch.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <set>

#include "server/json_body.hpp"
#include "server/score_form.hpp"

namespace server {

namespace {

using nlohmann::json;

// In the order of PlayEvent::Kind, since a name's position is cast to the enum and back: "hint" at
// index 4 is Kind::Hint. A new kind goes at the same place in both.
constexpr std::array<std::string_view, 6> kKindNames = {"opened", "ended", "retry", "back", "hint", "won"};

// The tiles that end an attempt when the piece touches them, by the tags the game gives them.
const std::set<std::string, std::less<>>& endingTiles() {
  // The transparent std::less<> lets isTile look up a string_view without making a string. Case
  // counts: "bomb" is not found.
  static const std::set<std::string, std::less<>> tags = {"Blocked", "Bomb",  "Blackhole",        "Campfire",
                                                         "Door",    "Wall", "Variable_Block_A", "Variable_Block_B",
                                                         "Zombie"};
  return tags;
}

// The fields each kind of event may have beside at, level, number and kind.
const std::set<std::string, std::less<>>& fieldsOf(PlayEvent::Kind kind) {
  // Static because the caller is handed a reference, which has to outlive this call.
  static const std::set<std::string, std::less<>> none, ended = {"reason", "tile", "cell"}, hint = {"followed"},
                                                       won = {"presses", "seconds", "fewest"};
  switch (kind) {
    case PlayEvent::Kind::Ended: return ended;
    case PlayEvent::Kind::Hint: return hint;
    case PlayEvent::Kind::Won: return won;
    default: return none;
  }
}

bool isLevelCode(std::string_view code) {
  // Emptiness needs its own test: an empty code has no wrong character, so the search alone would
  // pass it.
  return !code.empty() && code.size() <= 60 &&
         code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string_view::npos;
}

bool isTile(std::string_view tag) { return endingTiles().contains(tag); }

std::optional<PlayEvent> readEvent(const json& value, std::size_t index, std::string& why) {
  // The index counts from 0, so a bad cell in the fourth event is told as events[3].cell.
  const std::string where = "events[" + std::to_string(index) + "]";
  if (!value.is_object()) {
    why = where + ": must be an object, not " + shown(value);
    return std::nullopt;
  }
  Fields fields(value, where + ".", why);
  PlayEvent event;
  const json* kind = fields.field("kind", true);
  if (!kind) return std::nullopt;
  const auto named = std::find(kKindNames.begin(), kKindNames.end(), kind->is_string() ? kind->get<std::string>() : "");
  if (named == kKindNames.end()) {
    fields.fail("kind", "must be one of opened, ended, retry, back, hint and won, not " + shown(*kind));
    return std::nullopt;
  }
  event.kind = PlayEvent::Kind(named - kKindNames.begin());
  // Which fields may be present depends on the kind, which is why the kind is read before the
  // others.
  fields.onlyThese({"at", "level", "number", "kind", "pack"}, fieldsOf(event.kind));
  const auto at = fields.whole("at", 0, std::int64_t{1} << 53);
  const auto level = fields.text("level", isLevelCode, "a level code (1 to 60 of A-Z, a-z, 0-9, '-' and '_')");
  const auto number = fields.whole("number", 1, 1'000'000);
  // This must stay ahead of the lines below, which dereference the three optionals.
  if (fields.failed()) return std::nullopt;
  event.atMs = *at;
  event.level = *level;
  event.number = int(*number);
  if (const json* pack = fields.field("pack", false)) {
    std::string packWhy;
    const auto title = pack->is_string() ? checkedName(pack->get<std::string>(), packWhy) : std::nullopt;
    // An empty title is refused apart from a bad one, because an empty pack in the result means
    // the game's own level.
    if (!title || title->empty()) {
      fields.fail("pack", "must be the title of a pack of levels (1 to 64 characters), not " + shown(*pack));
      return std::nullopt;
    }
    event.pack = *title;
  }
  switch (event.kind) {
    case PlayEvent::Kind::Ended: {
      const json* reason = fields.field("reason", true);
      if (!reason) return std::nullopt;
      // Comparing JSON with text is simply false for a number or null, so those reach the refusal
      // in the last branch.
      if (*reason == "chest") {
        event.reason = PlayEvent::Reason::Chest;
        // Both fields are allowed for an ended event in general, so only this test can tell that
        // they don't go with a chest.
        if (value.contains("tile") || value.contains("cell")) fields.fail("reason", "\"chest\" has no tile or cell");
      } else if (*reason == "tile") {
        event.reason = PlayEvent::Reason::Tile;
        const auto tile = fields.text("tile", isTile, "the tag of a tile that ends an attempt (\"Zombie\", \"Bomb\", ...)");
        const auto cell = fields.whole("cell", 0, 63);
        if (tile && cell) {
          event.tile = *tile;
          event.cell = int(*cell);
        }
      } else {
        fields.fail("reason", "must be \"tile\" or \"chest\", not " + shown(*reason));
      }
      break;
    }
    case PlayEvent::Kind::Hint:
      // When the field is absent `followed` stays empty, which is different from false.
      if (const json* followed = fields.field("followed", false)) {
        if (followed->is_boolean())
          event.followed = followed->get<bool>();
        else
          fields.fail("followed", "must be true or false, not " + shown(*followed));
      }
      break;
    case PlayEvent::Kind::Won: {
      const auto presses = fields.whole("presses", 0, 1'000'000);
      const auto fewest = fields.whole("fewest", 0, 1'000'000);
      const json* seconds = fields.field("seconds", true);
      // Read by hand because seconds may be a fraction, such as 12.5. The order matters:
      // get<double>() throws on a value that is not a number, so is_number() comes first.
      if (seconds && (!seconds->is_number() || !std::isfinite(seconds->get<double>()) || seconds->get<double>() < 0 ||
                      seconds->get<double>() > 1e7))
        fields.fail("seconds", "must be a number of seconds from 0 to 10000000, not " + shown(*seconds));
      if (fields.failed()) return std::nullopt;
      event.presses = int(*presses);
      event.fewest = int(*fewest);
      event.seconds = seconds->get<double>();
      break;
    }
    default:
      break;
  }
  // Catches the failures noted in a case that left by break, such as a chest with a cell or a
  // `followed` that is not a boolean.
  if (fields.failed()) return std::nullopt;
  return event;
}


}  // namespace

// The index is not checked, so `kind` must be one of the six enumerators.
std::string_view kindName(PlayEvent::Kind kind) { return kKindNames[std::size_t(kind)]; }

std::optional<EventBatch> readEventBatch(std::string_view body, std::string& why) {
  why.clear();
  // A batch is three deep.
  const std::optional<json> read = jsonObjectOf(body, 8, why);
  if (!read) return std::nullopt;
  const json& batch = *read;
  Fields fields(batch, "", why);
  fields.onlyThese({"version", "name", "udid", "events"}, {});
  // The lowest and highest allowed values are the same, so just one version passes.
  const auto version = fields.whole("version", kEventsVersion, kEventsVersion);
  if (!version) {
    if (why.starts_with("version: must be")) why = "version: this service reads version 1 of the events, not " +
                                                    shown(batch["version"]);
    return std::nullopt;
  }
  EventBatch out;
  const json* name = fields.field("name", true);
  if (!name) return std::nullopt;
  std::string nameWhy;
  const auto checked = name->is_string() ? checkedName(name->get<std::string>(), nameWhy) : std::nullopt;
  if (!checked) {
    why = name->is_string() ? nameWhy : "name: must be text, not " + shown(*name);
    return std::nullopt;
  }
  out.name = *checked;
  const auto udid = fields.text("udid", isDeviceId, "8 to 64 of 0-9, A-Z, a-z and '-'");
  const json* events = fields.field("events", true);
  if (!udid || !events) return std::nullopt;
  out.udid = *udid;
  // An empty list is refused too; 64 events pass, and 65 give "not 65 of them".
  if (!events->is_array() || events->empty() || events->size() > kMostEventsInABatch) {
    why = "events: must be a list of 1 to " + std::to_string(kMostEventsInABatch) + " events, not " +
          (events->is_array() ? std::to_string(events->size()) + " of them" : shown(*events));
    return std::nullopt;
  }
  for (std::size_t i = 0; i < events->size(); ++i) {
    auto event = readEvent((*events)[i], i, why);
    if (!event) return std::nullopt;
    out.events.push_back(std::move(*event));
  }
  return out;
}

}  // namespace server
