#include "game/levels/level_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include <nlohmann/json.hpp>

#include "game/levels/level.hpp"
#include "platform/utf8.hpp"

namespace game {

namespace {

using Json = nlohmann::json;

// The keys of a level in the order the record holds them.
constexpr std::array<std::string_view, 7> kLevelKeys = {"map",        "startPoint",    "endPoint",    "steps",
                                                        "showArrows", "buttonDisplay", "showChestBox"};
constexpr std::array<std::string_view, 3> kDisplayKeys = {"showAll", "showUpDown", "showLeftRight"};
// The file, a level, a list in it, a value in the list: nothing deeper is a level file.
constexpr int kMaxDepth = 4;

// A level's own error, before the file and the level are put in front of it.
struct Problem {
  std::string what;
};

std::string kindOf(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "a whole number";
    case Json::value_t::number_float: return "a fractional number";
    case Json::value_t::string: return "a text";
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    default: return "something else";
  }
}

std::string keyText(std::string_view key) { return "key \"" + std::string(key) + "\""; }

// A key of outside text, quoted and shortened so that it reads as one word of a line
// whatever it holds: JSON's own escapes, every character past ASCII as \\uXXXX.
std::string quotedKey(const std::string& key) {
  constexpr std::size_t kShown = 40;
  const std::string shown = key.size() > kShown ? key.substr(0, kShown) + "..." : key;
  return "key " + Json(shown).dump(-1, ' ', true, Json::error_handler_t::replace);
}

// A number as the file wrote it, cut short where it is long (a pasted run of digits).
std::string shownNumber(const Json& j) {
  constexpr std::size_t kShown = 40;
  std::string text = j.dump();
  if (text.size() > kShown) text = text.substr(0, kShown) + "... (" + std::to_string(text.size()) + " characters)";
  return text;
}

int wholeNumber(const Json& j, const std::string& where) {
  if (j.is_number_float()) {
    // Said as written: 1e308 is no fraction, only far too large.
    const double v = j.get<double>();
    if (v == std::floor(v) && std::fabs(v) > double(std::numeric_limits<int>::max()))
      throw Problem{where + " holds " + shownNumber(j) + ", too large for a level"};
    throw Problem{where + " holds " + shownNumber(j) + ", expected a whole number written in digits alone"};
  }
  if (j.is_number_unsigned()) {
    const auto v = j.get<std::uint64_t>();
    if (v <= std::uint64_t(std::numeric_limits<int>::max())) return int(v);
  } else if (j.is_number_integer()) {
    const auto v = j.get<std::int64_t>();
    if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) return int(v);
  } else {
    throw Problem{where + " holds " + kindOf(j) + ", expected a whole number"};
  }
  throw Problem{where + " holds " + shownNumber(j) + ", too large for a level"};
}

bool boolean(const Json& j, const std::string& where) {
  if (!j.is_boolean()) throw Problem{where + " holds " + kindOf(j) + ", expected true or false"};
  return j.get<bool>();
}

std::vector<int> wholeNumbers(const Json& j, const std::string& where) {
  if (!j.is_array()) throw Problem{where + " holds " + kindOf(j) + ", expected a list of whole numbers"};
  std::vector<int> out;
  for (std::size_t i = 0; i < j.size(); ++i) out.push_back(wholeNumber(j[i], where + ": entry " + std::to_string(i)));
  return out;
}

// Edits between two keys, a swap of neighbours one edit, capitals aside.
std::size_t editsBetween(std::string_view a, std::string_view b) {
  const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t same = low(a[i - 1]) == low(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + same});
      if (i > 1 && j > 1 && low(a[i - 1]) == low(b[j - 2]) && low(a[i - 2]) == low(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// A key that is not one of `keys`, said with the one it was most likely meant to be.
std::string notAKey(const std::string& key, std::span<const std::string_view> keys, const std::string& whose) {
  std::string line = quotedKey(key) + " is not a key of " + whose;
  constexpr std::size_t kLongestKey = 40;
  if (key.size() > kLongestKey) return line;
  std::string_view best;
  std::size_t fewest = std::numeric_limits<std::size_t>::max();
  for (std::string_view k : keys)
    if (const std::size_t edits = editsBetween(key, k); edits < fewest) {
      fewest = edits;
      best = k;
    }
  // Near enough to be the same word mistyped: two edits, or a third of a long key's letters.
  if (fewest <= std::max<std::size_t>(2, best.size() / 3)) line += "; did you mean \"" + std::string(best) + "\"?";
  return line;
}

// `whose` names the object for a key that does not belong there ("a level").
void onlyKeys(const Json& object, std::span<const std::string_view> keys, const std::string& where,
              const std::string& whose) {
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (std::string_view k : keys) known = known || key == k;
    if (!known) throw Problem{where + notAKey(key, keys, whose)};
  }
  for (std::string_view k : keys)
    if (!object.contains(k)) throw Problem{where + "no " + keyText(k)};
}

LevelRecord recordOf(const Json& level) {
  if (!level.is_object()) throw Problem{"holds " + kindOf(level) + ", expected an object of a level's keys"};
  onlyKeys(level, kLevelKeys, "", "a level");
  const Json& display = level.at("buttonDisplay");
  if (!display.is_object())
    throw Problem{keyText("buttonDisplay") + " holds " + kindOf(display) + ", expected an object of three switches"};
  onlyKeys(display, kDisplayKeys, keyText("buttonDisplay") + ": ", "\"buttonDisplay\"");

  LevelRecord buttons;
  for (std::string_view k : kDisplayKeys)
    buttons.setBool(std::string(k), boolean(display.at(k), keyText("buttonDisplay") + ": " + keyText(k)));
  LevelRecord record;
  record.setIntList("map", wholeNumbers(level.at("map"), keyText("map")));
  record.setInt("startPoint", wholeNumber(level.at("startPoint"), keyText("startPoint")));
  record.setInt("endPoint", wholeNumber(level.at("endPoint"), keyText("endPoint")));
  record.setIntList("steps", wholeNumbers(level.at("steps"), keyText("steps")));
  record.setBool("showArrows", boolean(level.at("showArrows"), keyText("showArrows")));
  record.setRecord("buttonDisplay", std::move(buttons));
  record.setBool("showChestBox", boolean(level.at("showChestBox"), keyText("showChestBox")));
  try {
    (void)levelOf(record);
  } catch (const std::exception& e) {
    throw Problem{levelProblem(e)};
  }
  return record;
}

// Where a parse error stands, as a teacher's editor counts: line and column from 1, a
// column a character (of UTF-8's one to four bytes).
std::string placeOf(std::string_view text, std::size_t byte) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The parser's reason without its own prefix ("[json.exception.parse_error.101] parse error
// at line 1, column 2: syntax error while parsing value - invalid literal; last read: 'x'").
std::string parseReason(const nlohmann::json::parse_error& e) {
  std::string_view what = e.what();
  const std::size_t column = what.find("column ");
  const std::size_t colon = what.find(": ", column == std::string_view::npos ? 0 : column);
  if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
  const std::size_t lastRead = what.find("; last read");
  return std::string(what.substr(0, lastRead));
}

// The text as the parser is to read it, with what editors and word processors put in a file
// forgiven: a comma before a closing bracket, and “curly quotes” about keys and texts. Each
// is replaced by as many bytes, so that a line and column told still point into the file.
std::string forgiven(std::string_view text) {
  std::string out(text);
  constexpr std::string_view kOpen = "\u201c", kClose = "\u201d";
  enum class In { Json, Text, CurlyText, LineComment, BlockComment } in = In::Json;
  std::size_t comma = std::string::npos;  // a comma with nothing but space or comments after it, yet
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    const std::string_view rest = std::string_view(out).substr(i);
    const bool curly = rest.starts_with(kOpen) || rest.starts_with(kClose);
    switch (in) {
      case In::Text:
        if (c == '\\') ++i;
        else if (c == '"') in = In::Json;
        break;
      case In::CurlyText:
        if (curly) {
          out.replace(i, 3, "\"  ");
          i += 2;
          in = In::Json;
        } else if (c == '"') {
          in = In::Json;  // opened curly, closed straight
        }
        break;
      case In::LineComment:
        if (c == '\n') in = In::Json;
        break;
      case In::BlockComment:
        if (rest.starts_with("*/")) {
          ++i;
          in = In::Json;
        }
        break;
      case In::Json:
        if (rest.starts_with("//")) {
          in = In::LineComment;
        } else if (rest.starts_with("/*")) {
          ++i;
          in = In::BlockComment;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        } else if (c == ',') {
          comma = i;
        } else {
          if ((c == '}' || c == ']') && comma != std::string::npos) out[comma] = ' ';
          comma = std::string::npos;
          if (c == '"') {
            in = In::Text;
          } else if (curly) {
            out.replace(i, 3, "  \"");
            i += 2;
            in = In::CurlyText;
          }
        }
        break;
    }
  }
  return out;
}

struct TooDeep {};
struct Repeated {
  std::string what;
};

// The library's words without its "[json.exception.out_of_range.406] ".
std::string libraryReason(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  if (const std::size_t end = what.find("] "); what.rfind("[json.", 0) == 0 && end != std::string_view::npos)
    what.remove_prefix(end + 2);
  // The library quotes what it read whole ("number overflow parsing '999…'"): a long one is cut.
  constexpr std::size_t kShown = 40;
  const std::size_t open = what.find('\'');
  const std::size_t close = open == std::string_view::npos ? open : what.rfind('\'');
  if (close != std::string_view::npos && close > open + 1 + kShown)
    return std::string(what.substr(0, open + 1 + kShown)) + "... (" + std::to_string(close - open - 1) +
           " characters)" + std::string(what.substr(close));
  return std::string(what);
}

}  // namespace

std::optional<std::string> packTitle(std::string_view text, std::string& why) {
  text = platform::trimmedSpaces(text);
  std::size_t characters = 0;
  for (std::string_view rest = text; !rest.empty(); ++characters) {
    const platform::CodePoint point = platform::firstCodePoint(rest);
    if (point.length == 0) {
      why = "is not UTF-8";
      return std::nullopt;
    }
    if (platform::isControlCharacter(point.value)) {
      why = "holds a control character";
      return std::nullopt;
    }
    rest.remove_prefix(point.length);
  }
  if (characters == 0) why = "is blank";
  if (characters > kMostTitleCharacters) why = "is " + std::to_string(characters) + " characters long";
  if (characters == 0 || characters > kMostTitleCharacters) return std::nullopt;
  return std::string(text);
}

std::string levelProblem(const std::exception& e) {
  std::string what = e.what();
  for (std::string_view reader : {"level record: ", "level code: "})
    if (what.rfind(reader, 0) == 0) return what.substr(reader.size());
  if (what.rfind("level map: ", 0) == 0) return keyText("map") + ": " + what.substr(11);
  return what;
}

std::vector<LevelFileEntry> readLevelFileEntries(std::string_view text, std::string_view name, std::string* title) {
  const std::string file(name);
  if (text.size() > kMaxLevelFileBytes)
    throw LevelFileError(file + ": " + std::to_string(text.size()) + " bytes, more than a level file holds (" +
                         std::to_string(kMaxLevelFileBytes) + ")");
  Json document;
  try {
    // The keys of each object being read, so that one given twice is told rather than the
    // last silently kept (JSON itself leaves that open); level objects counted as they come.
    std::vector<std::vector<std::string>> open;
    std::size_t levelsSeen = 0;
    const Json::parser_callback_t watch = [&](int d, Json::parse_event_t event, Json& parsed) {
      if (d > kMaxDepth) throw TooDeep{};
      if (event == Json::parse_event_t::object_start) {
        open.emplace_back();
        if (open.size() == 2) ++levelsSeen;
      } else if (event == Json::parse_event_t::object_end && !open.empty()) {
        open.pop_back();
      } else if (event == Json::parse_event_t::key && !open.empty()) {
        const std::string& key = parsed.get_ref<const std::string&>();
        for (const std::string& seen : open.back())
          if (seen == key)
            throw Repeated{(open.size() >= 2 ? "level " + std::to_string(levelsSeen) + ": " : std::string()) +
                           quotedKey(key) + " is given twice"};
        open.back().push_back(key);
      }
      return true;
    };
    const std::string readable = forgiven(text);
    document = Json::parse(readable.begin(), readable.end(), watch, true, true);
  } catch (const Json::parse_error& e) {
    throw LevelFileError(file + ": " + placeOf(text, e.byte) + ": not JSON: " + parseReason(e));
  } catch (const Json::exception& e) {
    // Past the syntax: a number too large for any reader ("1e931").
    throw LevelFileError(file + ": not JSON a level file can hold: " + libraryReason(e));
  } catch (const Repeated& r) {
    throw LevelFileError(file + ": " + r.what);
  } catch (const TooDeep&) {
    throw LevelFileError(file + ": lists or objects nested deeper than a level file's");
  }
  constexpr std::array<std::string_view, 2> kFileKeys = {"levels", "title"};
  if (document.is_object())
    for (const auto& [key, value] : document.items())
      if (key != "levels" && key != "title") throw LevelFileError(file + ": " + notAKey(key, kFileKeys, "a level file"));
  if (!document.is_object() || !document.contains("levels"))
    throw LevelFileError(file + ": expected an object with the key \"levels\", a list of levels");
  if (const auto found = document.find("title"); found != document.end()) {
    const std::string expected = ", expected a title of 1 to " + std::to_string(kMostTitleCharacters) + " characters";
    if (!found->is_string()) throw LevelFileError(file + ": key \"title\" holds " + kindOf(*found) + expected);
    std::string why;
    const std::optional<std::string> checked = packTitle(found->get_ref<const std::string&>(), why);
    if (!checked) throw LevelFileError(file + ": key \"title\" " + why + expected);
    if (title) *title = *checked;
  } else if (title) {
    title->clear();
  }
  const Json& levels = document.at("levels");
  if (!levels.is_array())
    throw LevelFileError(file + ": key \"levels\" holds " + kindOf(levels) + ", expected a list of levels");
  if (levels.empty()) throw LevelFileError(file + ": key \"levels\" holds no level");
  if (levels.size() > kMaxPackLevels)
    throw LevelFileError(file + ": key \"levels\" holds " + std::to_string(levels.size()) + " levels, expected at most " +
                         std::to_string(kMaxPackLevels));

  std::vector<LevelFileEntry> entries;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    try {
      entries.emplace_back(recordOf(levels[i]));
    } catch (const Problem& p) {
      entries.emplace_back(file + ": level " + std::to_string(i + 1) + ": " + p.what);
    }
  }
  return entries;
}

std::vector<LevelRecord> readLevelFile(std::string_view text, std::string_view name) {
  std::vector<LevelRecord> records;
  for (LevelFileEntry& entry : readLevelFileEntries(text, name)) {
    if (auto* problem = std::get_if<std::string>(&entry)) throw LevelFileError(*problem);
    records.push_back(std::get<LevelRecord>(std::move(entry)));
  }
  return records;
}

std::string writeLevelFile(const std::vector<LevelRecord>& records, std::string_view title) {
  const auto flag = [](bool b) { return b ? "true" : "false"; };
  std::string out = "{\n";
  if (!title.empty()) out += "  \"title\": " + nlohmann::json(std::string(title)).dump() + ",\n";
  out += "  \"levels\": [";
  for (std::size_t n = 0; n < records.size(); ++n) {
    const LevelRecord& record = records[n];
    const Level level = levelOf(record);
    const LevelRecord& display = record.getRecord("buttonDisplay");
    out += n == 0 ? "\n" : ",\n";
    out += "    {\n      \"map\": [";
    for (std::size_t i = 0; i < 64; ++i) {
      if (i % 8 == 0) out += "\n        ";
      const int code = level.map[i];
      out += (code < 10 ? " " : "") + std::to_string(code) + (i < 63 ? (i % 8 == 7 ? "," : ", ") : "");
    }
    out += "\n      ],\n";
    out += "      \"startPoint\": " + std::to_string(level.start) + ",\n";
    out += "      \"endPoint\": " + std::to_string(level.end) + ",\n";
    out += "      \"steps\": [" + std::to_string(level.steps[0]) + ", " + std::to_string(level.steps[1]) + ", " +
           std::to_string(level.steps[2]) + ", " + std::to_string(level.steps[3]) + "],\n";
    out += std::string("      \"showArrows\": ") + flag(level.showArrows) + ",\n";
    out += std::string("      \"buttonDisplay\": {\"showAll\": ") + flag(display.getBool("showAll")) +
           ", \"showUpDown\": " + flag(display.getBool("showUpDown")) +
           ", \"showLeftRight\": " + flag(display.getBool("showLeftRight")) + "},\n";
    out += std::string("      \"showChestBox\": ") + flag(level.showChestBox) + "\n    }";
  }
  out += "\n  ]\n}\n";
  return out;
}

}  // namespace game
