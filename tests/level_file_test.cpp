// Levels from outside: the level file a teacher writes and the short code a child types.
// Both are hostile input, so besides the round trips each error is one line that says
// where, and a million mutated inputs may only ever give a level or that error.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "game/levels/builtin_levels.hpp"
#include "game/levels/cell_codes.hpp"
#include "game/levels/level.hpp"
#include "game/levels/level_code.hpp"
#include "game/levels/level_file.hpp"

namespace {

constexpr const char* kOpen = "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000";

LevelRecord openLevel() {
  return makeLevelRecord(decodeMapRows(kOpen), 8, 10, {1, 1, 1, 2}, true, true, false, false, true);
}

std::string fileError(const std::string& text) {
  try {
    game::readLevelFile(text, "levels.json");
  } catch (const game::LevelFileError& e) {
    return e.what();
  }
  return "(read without an error)";
}

std::string codeError(const std::string& code) {
  try {
    game::recordOfCode(code);
  } catch (const game::LevelCodeError& e) {
    return e.what();
  }
  return "(read without an error)";
}

// A file of one level whose text is `level` (its keys as JSON, without the braces).
std::string oneLevel(const std::string& level) { return "{\"levels\": [{" + level + "}]}"; }

std::string keysWith(const std::string& map, const std::string& rest) {
  return "\"map\": " + map + ", \"startPoint\": 8, \"endPoint\": 10, " + rest;
}

std::string cells(int count, int code = 0) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) out += (i ? ", " : "") + std::to_string(code);
  return out + "]";
}

const std::string kGoodRest =
    "\"steps\": [1, 1, 1, 2], \"showArrows\": true, "
    "\"buttonDisplay\": {\"showAll\": true, \"showUpDown\": false, \"showLeftRight\": false}, \"showChestBox\": true";

TEST(LevelPacks, TheFiftyBuiltInLevelsSurviveFileAndCodeUnchanged) {
  const std::vector<LevelRecord> builtins = builtinLevels();
  EXPECT_EQ(game::readLevelFile(game::writeLevelFile(builtins), "levels.json"), builtins);
  for (std::size_t i = 0; i < builtins.size(); ++i) {
    const std::string code = game::levelCode(builtins[i]);
    EXPECT_LE(code.size(), game::kMaxLevelCodeLength) << "level " << i + 1;
    EXPECT_EQ(game::recordOfCode(code), builtins[i]) << "level " << i + 1 << ": " << code;
  }
}

TEST(LevelCodes, EveryRecordFitsSixtyOneCharactersAndComesBack) {
  // No kind of cell more common than another: the whole board is written cell by cell.
  std::array<int, 64> mixed{};
  for (std::size_t i = 0; i < 64; ++i) mixed[i] = int(i % 32);
  // The most of everything: the last cells, the longest steps, every switch of a pair.
  const std::vector<LevelRecord> records = {
      makeLevelRecord(mixed, 62, 63, {7, 7, 7, 7}, true, false, true, false, true),
      makeLevelRecord(mixed, 0, 63, {1, 2, 3, 4}, false, false, false, true, false),
      makeLevelRecord(decodeMapRows(kOpen), 0, 1, {1, 1, 1, 1}, false, true, true, true, false),
  };
  for (const LevelRecord& record : records) {
    const std::string code = game::levelCode(record);
    EXPECT_LE(code.size(), game::kMaxLevelCodeLength) << code;
    EXPECT_EQ(game::recordOfCode(code), record) << code;
    // What a link or a chat does to the characters: none needs escaping in a query.
    EXPECT_EQ(code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << code;
  }
  // A board of one wall with a path is much shorter than that.
  EXPECT_LE(game::levelCode(builtinLevels()[0]).size(), 25u);
}

// Every one character mistyped and every two neighbours swapped, in the codes of the fifty
// built-in levels and of an open board, is refused: none reads as another level.
TEST(LevelCodes, AnyOneCharacterMistypedAndAnyTwoNeighboursSwappedAreCaught) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::vector<LevelRecord> records = builtinLevels();
  records.push_back(openLevel());
  long tried = 0;
  for (const LevelRecord& record : records) {
    const std::string code = game::levelCode(record);
    for (std::size_t i = 0; i < code.size(); ++i) {
      for (char c : alphabet) {
        if (c == code[i]) continue;
        std::string typo = code;
        typo[i] = c;
        ++tried;
        EXPECT_NE(codeError(typo), "(read without an error)") << code << " with " << c << " at " << i;
      }
      if (i + 1 < code.size() && code[i] != code[i + 1]) {
        std::string swapped = code;
        std::swap(swapped[i], swapped[i + 1]);
        ++tried;
        EXPECT_NE(codeError(swapped), "(read without an error)") << code << " swapped at " << i;
      }
    }
  }
  EXPECT_GT(tried, 100000) << "the codes are shorter than a level's";
}

// Codes made before the second check character came (form 1, Luhn's check alone) still read
// as the levels they were made of.
TEST(LevelCodes, CodesOfTheFirstFormStillRead) {
  const struct {
    int level;
    const char* code;
  } made[] = {{1, "OKUorJAAAAAA8AAAAAAAAx"},
              {31, "MqokrGQH2fn5aPr8ga0AGwADQAA0AEgAA2cWgrQAGgBEEGtU"},
              {45, "MnMknGgBeRn5-YnoABwAIAAAAAAGAFAAACNQDAAGw3"}};
  for (const auto& m : made) {
    EXPECT_EQ(game::recordOfCode(m.code), builtinLevels()[std::size_t(m.level - 1)]) << m.code;
    EXPECT_NE(game::levelCode(builtinLevels()[std::size_t(m.level - 1)]), m.code) << "new codes are of form 2";
  }
}

TEST(LevelCodes, ABadCodeIsOneLineThatNeverQuotesIt) {
  const std::string good = game::levelCode(openLevel());
  const std::string data = good.substr(0, good.size() - 2);
  const auto checked = [](const std::string& d) { return game::sealedLevelCode(d); };
  struct Case {
    std::string code, words;
  } cases[] = {
      {"", "level code: it is empty"},
      {std::string(62, 'A'), "level code: it is 62 characters long, expected at most 61"},
      {data.substr(0, 5) + "!" + data.substr(6), "level code: character 6 is not a letter, a digit, '-' or '_'"},
      {data.substr(0, 5) + "\xe2\x80\xae" + data.substr(6), "level code: character 6 is not a letter"},
      {data + "BB", "its check character does not match the rest"},
      {checked(data.substr(0, data.size() - 3)), "level code: it ends before the level does"},
      {checked(data + "AA"), "level code: it runs on past the end of the level"},
      // The form's number is the first three bits: 'g' is 100000, form 4.
      {checked("g" + data.substr(1)), "level code: it is written in form 4, expected form 1 or 2"},
  };
  for (const Case& c : cases) {
    const std::string what = codeError(c.code);
    EXPECT_NE(what.find(c.words), std::string::npos) << c.code << "\n" << what;
    EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    if (c.code.size() > 4) {
      EXPECT_EQ(what.find(c.code), std::string::npos) << "quotes the code: " << what;
    }
  }
  // A record the game would refuse has no code, and a code of one is refused the same way.
  LevelRecord standStill = openLevel();
  standStill.setIntList("steps", {1, 0, 1, 1});
  EXPECT_THROW(game::levelCode(standStill), std::invalid_argument);
}

TEST(LevelFiles, AnErrorNamesTheFileTheLevelAndTheKeyInOneLine) {
  const std::string good = keysWith(cells(64), kGoodRest);
  struct Case {
    std::string text, message;
  } cases[] = {
      {oneLevel(keysWith(cells(63), kGoodRest)), "levels.json: level 1: key \"map\" holds 63 cells, expected 64"},
      {"{\"levels\": [{" + good + "}, {" + keysWith(cells(64, 32), kGoodRest) + "}]}",
       "levels.json: level 2: key \"map\": cell 0 holds code 32, expected 0 to 31"},
      {oneLevel(keysWith("[0.5]", kGoodRest)), "levels.json: level 1: key \"map\": entry 0 holds 0.5, "
                                              "expected a whole number written in digits alone"},
      {oneLevel(keysWith("[1e308]", kGoodRest)),
       "levels.json: level 1: key \"map\": entry 0 holds 1e+308, too large for a level"},
      {oneLevel(keysWith("[" + std::string(5000, '9') + "]", kGoodRest)),
       "levels.json: not JSON a level file can hold: number overflow parsing '" + std::string(40, '9') +
           "... (5000 characters)'"},
      {oneLevel(keysWith("[99999999999]", kGoodRest)),
       "levels.json: level 1: key \"map\": entry 0 holds 99999999999, too large for a level"},
      {oneLevel(keysWith(cells(64), "\"steps\": [1, 1, 1, 9], " + kGoodRest.substr(23))),
       "levels.json: level 1: key \"steps\" holds 9 for right, expected 1 to 7 cells"},
      {oneLevel(good + ", \"startpoint\": 3"),
       "levels.json: level 1: key \"startpoint\" is not a key of a level; did you mean \"startPoint\"?"},
      {oneLevel(good + ", \"showChestBxo\": 3"),
       "levels.json: level 1: key \"showChestBxo\" is not a key of a level; did you mean \"showChestBox\"?"},
      {"{\"levles\": [{" + good + "}]}",
       "levels.json: key \"levles\" is not a key of a level file; did you mean \"levels\"?"},
      {oneLevel(keysWith(cells(64), kGoodRest.substr(0, kGoodRest.find(", \"showChestBox\"")))),
       "levels.json: level 1: no key \"showChestBox\""},
      {oneLevel(keysWith(cells(64), "\"steps\": [1, 1, 1, 2], \"showArrows\": 1" + kGoodRest.substr(41))),
       "levels.json: level 1: key \"showArrows\" holds a whole number, expected true or false"},
      {oneLevel(good + ", \"<script>\\u202e\": 1"),
       "levels.json: level 1: key \"<script>\\u202e\" is not a key of a level"},
      {"{\"levels\": [\n  {\"map\": [1 2]}\n]}",
       "levels.json: line 2, column 14: not JSON: syntax error while parsing array - unexpected number literal; "
       "expected ']'"},
      {"[1, 2]", "levels.json: expected an object with the key \"levels\", a list of levels"},
      {"{\"levels\": []}", "levels.json: key \"levels\" holds no level"},
      {"{\"levels\": [[[[[[1]]]]]]}", "levels.json: lists or objects nested deeper than a level file's"},
      {"{\"levels\": [3]}", "levels.json: level 1: holds a whole number, expected an object of a level's keys"},
      {"{\"levels\": [{" + good + "}, {" + good + ", \"steps\": [2, 2, 2, 2]}]}",
       "levels.json: level 2: key \"steps\" is given twice"},
  };
  for (const Case& c : cases) EXPECT_EQ(fileError(c.text), c.message) << c.text;

  // A teacher's notes may stand anywhere.
  EXPECT_EQ(game::readLevelFile("// the first lesson\n{\"levels\": [ /* an open field */ {" + good + "}]}", "f")
                .at(0),
            openLevel());
}

// What an editor or a word processor leaves in a file is forgiven: a comma before a closing
// bracket, “curly quotes” about the keys, a byte-order mark. A curly quote within a text stays
// as it is, and an error past one is still told at its place in the file.
TEST(LevelFiles, TrailingCommasCurlyQuotesAndAByteOrderMarkAreForgiven) {
  const std::string good = keysWith(cells(64), kGoodRest);
  auto curled = [](std::string text) {
    bool open = true;
    std::string out;
    for (char c : text) {
      if (c != '"') {
        out += c;
        continue;
      }
      out += open ? "\u201c" : "\u201d";
      open = !open;
    }
    return out;
  };
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"trailing commas", "{\"levels\": [{" + good + ",},],}"},
      {"curly quotes", curled(oneLevel(good))},
      {"a byte-order mark", "\xEF\xBB\xBF" + oneLevel(good)},
      {"a comma before a comment and a bracket", "{\"levels\": [{" + good + "}, // the last\n]}"},
  };
  for (const auto& c : cases) EXPECT_EQ(game::readLevelFile(c.text, "f").at(0), openLevel()) << c.name;

  std::string title;
  (void)game::readLevelFileEntries("{\"title\": \"\u201cWeek 3\u201d, a list, \", \"levels\": [{" + good + "}]}", "f",
                                   &title);
  EXPECT_EQ(title, "\u201cWeek 3\u201d, a list,") << "curly quotes and a comma within a text";
  EXPECT_EQ(fileError(curled("{\"levels\": [\n{" + good + "}, 7 8]}")),
            "levels.json: line 2, column " + std::to_string(good.size() + 7) +
                ": not JSON: syntax error while parsing array - unexpected number literal; expected ']'")
      << "the place of an error past curly quotes";
}

TEST(LevelFiles, ATitleBesideTheLevelsIsReadAndAWrongOneIsOneLine) {
  const std::string levels = "\"levels\": [{" + keysWith(cells(64), kGoodRest) + "}]";
  const std::string sixtyFour(64, 'x');
  struct Case {
    std::string title;  // as JSON writes it; none: no title key at all
    std::string read;   // the title read, or the file's error line
  } cases[] = {
      {"", ""},
      {"\"Week 3\"", "Week 3"},
      {"\"  Fractions\u00a0\"", "Fractions"},
      {"\"Équations du 1er degré — 名前\"", "Équations du 1er degré — 名前"},
      {"\"" + sixtyFour + "\"", sixtyFour},
      {"\"" + sixtyFour + "y\"",
       "levels.json: key \"title\" is 65 characters long, expected a title of 1 to 64 characters"},
      {"3", "levels.json: key \"title\" holds a whole number, expected a title of 1 to 64 characters"},
      {"\"\"", "levels.json: key \"title\" is blank, expected a title of 1 to 64 characters"},
      {"\" \u3000 \"", "levels.json: key \"title\" is blank, expected a title of 1 to 64 characters"},
      {"\"Week\\n3\"", "levels.json: key \"title\" holds a control character, expected a title of 1 to 64 characters"},
      {"\"\\u202eWeek 3\"",
       "levels.json: key \"title\" holds a control character, expected a title of 1 to 64 characters"},
  };
  for (const Case& c : cases) {
    const std::string text = "{" + (c.title.empty() ? "" : "\"title\": " + c.title + ", ") + levels + "}";
    std::string title = "(not read)";
    try {
      game::readLevelFileEntries(text, "levels.json", &title);
    } catch (const game::LevelFileError& e) {
      title = e.what();
    }
    EXPECT_EQ(title, c.read) << text;
  }
  EXPECT_EQ(fileError("{\"titel\": \"Week 3\", " + levels + "}"),
            "levels.json: key \"titel\" is not a key of a level file; did you mean \"title\"?");
}

// Inputs made from good ones by a few random edits, as a typo, a bad paste or a hostile
// sender would make them: each is a level that reads as levelOf reads it, or one error of
// the reader's own kind. Anything else (another exception, a crash, a sanitizer's report)
// fails. A million in all, in four tests that run side by side: 800 000 codes and, since a
// file takes ten times a code's time to read under the sanitizers, 200 000 files.
enum class Input { Code, File };

void fuzz(Input input, int count, std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto pick = [&](std::size_t n) { return std::size_t(random() % n); };
  const bool code = input == Input::Code;
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const std::vector<LevelRecord> builtins = builtinLevels();
  std::vector<std::string> goods;
  if (code) {
    for (const LevelRecord& record : builtins) goods.push_back(game::levelCode(record));
  } else {
    // Without the layout's spaces, so that each edit is more often in a value than in them.
    for (std::size_t i : {0u, 13u, 45u}) {
      std::string file = game::writeLevelFile({builtins[i]});
      std::erase_if(file, [](char c) { return c == ' ' || c == '\n'; });
      goods.push_back(file);
    }
  }
  const std::vector<std::string> pieces = {"{", "}", "[", "]", ",", ":", "\"", "-1", "1e9", "32", "64", "true",
                                           "null", "\"map\"", "\"levels\"", "/*", "//", "\\u0000", "\xff", "0.5"};

  int read = 0;
  for (int n = 0; n < count; ++n) {
    std::string text = goods[pick(goods.size())];
    for (int edits = 1 + int(pick(4)); edits > 0; --edits) {
      const std::size_t at = text.empty() ? 0 : pick(text.size());
      switch (pick(code ? 4 : 5)) {
        case 0: if (!text.empty()) text[at] = code ? alphabet[pick(64)] : char(pick(256)); break;
        case 1: if (!text.empty()) text.erase(at, 1 + pick(code ? 3 : 40)); break;
        case 2: text.insert(at, 1, code ? alphabet[pick(64)] : char(pick(256))); break;
        case 3: text.resize(pick(text.size() + 1)); break;
        case 4: text.insert(at, pieces[pick(pieces.size())]); break;
      }
    }
    // Most typos stop at the check character; half are given a good one, so the bits
    // behind it are read too.
    if (code && text.size() > 2 && pick(2) == 0) text = game::sealedLevelCode(text.substr(0, text.size() - 2));
    try {
      if (code) {
        game::levelOf(game::recordOfCode(text));
      } else {
        for (const LevelRecord& r : game::readLevelFile(text, "fuzz.json")) game::levelOf(r);
      }
      ++read;
    } catch (const game::LevelCodeError&) {
      ASSERT_TRUE(code) << text;
    } catch (const game::LevelFileError&) {
      ASSERT_FALSE(code) << text;
    }
  }
  // Some edits leave a level that still reads (a changed cell code, a changed step).
  EXPECT_GT(read, 0);
}

TEST(LevelInputFuzz, MutatedCodesGiveALevelOrTheCodesError) { fuzz(Input::Code, 400'000, 20261224); }
TEST(LevelInputFuzz, MoreMutatedCodesGiveALevelOrTheCodesError) { fuzz(Input::Code, 400'000, 20261226); }
TEST(LevelInputFuzz, MutatedFilesGiveALevelOrTheFilesError) { fuzz(Input::File, 100'000, 20261225); }
TEST(LevelInputFuzz, MoreMutatedFilesGiveALevelOrTheFilesError) { fuzz(Input::File, 100'000, 20261227); }

}  // namespace
