/*
 * Checks the typed, keyed record that describes a level, and the one-character cell codes that
 * spell its board, down to the exact wording of their errors. Most record tests build one sample
 * record, then read it wrongly, change it or compare it, and look at values, key order or the
 * caught message. The cell code tests go from code to symbol and back, then from board text to 64
 * cells and back, and end with malformed input. The tests share no changing state, so they can run
 * in any order.
 */
#include "game/levels/level_record.hpp"

#include <gtest/gtest.h>

#include "game/levels/level.hpp"
#include "game/rules/tiles.hpp"

#include <array>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "game/levels/cell_codes.hpp"

namespace {

// The code is not checked here, so a bad one would only show up where the board is used.
std::array<int, 64> boardOf(int code) {
  std::array<int, 64> cells{};
  cells.fill(code);
  return cells;
}

// A record as a level holds it, with a nested "buttonDisplay".
LevelRecord sampleRecord() {
  // On a board eight cells wide, counted from zero, 34 is row 4, column 2 (4 * 8 + 2) and 37 is
  // row 4, column 5. Tests below rely on the start being 34, on "showAll" being true and on
  // "showUpDown" being false, so change these values together with them.
  return makeLevelRecord(boardOf(kEmpty), 34, 37, {1, 2, 1, 2}, true, true, false, false, true);
}

// Turns the error of a read into text, so that a case can compare the whole message. A read that
// returns normally gives a fixed sentence that no case expects, so a missing error fails the
// comparison. An exception of another type is not caught here and fails the test through the
// framework.
std::string messageOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const LevelRecordError& e) {
    return e.what();
  }
  return "(no LevelRecordError)";
}

// ---- reading values of the wrong type, or keys that are not there ----

struct ReadCase {
  const char* name;
  // The const reference keeps a case from changing the record that the next cases read. The
  // lambdas drop the value they read: only the error counts.
  std::function<void(const LevelRecord&)> read;
  const char* message;
};

TEST(LevelRecordTest, ReaderNamesTheKeyWhatItHoldsAndWhatWasExpected) {
  LevelRecord broken = sampleRecord();
  // Setting an existing key replaces its value together with its type, which is how a well-built
  // record gets a wrong one.
  broken.setBool("steps", true);  // a producer that wrote a flag where the counts belong

  // Lookups do not descend into nested records: "showAll" is found only through "buttonDisplay",
  // and "showArrows" only on the outer record. Both directions are tried, and each must say that
  // the key is missing, not that its type is wrong.
  const std::vector<ReadCase> cases = {
      {"boolean read as list", [](const LevelRecord& r) { r.getIntList("steps"); },
       R"(level record: key "steps" holds a boolean, expected a list of integers)"},
      {"integer read as boolean", [](const LevelRecord& r) { r.getBool("startPoint"); },
       R"(level record: key "startPoint" holds an integer, expected a boolean)"},
      {"boolean read as integer", [](const LevelRecord& r) { r.getInt("showArrows"); },
       R"(level record: key "showArrows" holds a boolean, expected an integer)"},
      {"list read as integer", [](const LevelRecord& r) { r.getInt("map"); },
       R"(level record: key "map" holds a list of integers, expected an integer)"},
      {"record read as boolean", [](const LevelRecord& r) { r.getBool("buttonDisplay"); },
       R"(level record: key "buttonDisplay" holds a record, expected a boolean)"},
      {"list read as record", [](const LevelRecord& r) { r.getRecord("map"); },
       R"(level record: key "map" holds a list of integers, expected a record)"},
      {"nested key looked up on the outer record",
       [](const LevelRecord& r) { r.getBool("showAll"); }, R"(level record: no key "showAll")"},
      {"nested flag read as integer",
       [](const LevelRecord& r) { r.getRecord("buttonDisplay").getInt("showUpDown"); },
       R"(level record: key "showUpDown" holds a boolean, expected an integer)"},
      {"missing nested key",
       [](const LevelRecord& r) { r.getRecord("buttonDisplay").getBool("showArrows"); },
       R"(level record: no key "showArrows")"},
      {"key differs only in case", [](const LevelRecord& r) { r.getInt("startpoint"); },
       R"(level record: no key "startpoint")"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageOf([&] { c.read(broken); }), c.message);
  }
}

TEST(LevelRecordTest, EmptyRecordHasNoKeys) {
  LevelRecord empty;
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_FALSE(empty.has("map"));
  EXPECT_EQ(messageOf([&] { empty.getIntList("map"); }), R"(level record: no key "map")");
}

// ---- what makeLevelRecord writes ----

TEST(LevelRecordTest, LevelRecordHasTheSevenKeysInOrder) {
  LevelRecord r = sampleRecord();
  // The order is more than looks: records with the same keys added in another order compare
  // unequal, as a test further down shows.
  EXPECT_EQ(r.keys(), (std::vector<std::string>{"map", "startPoint", "endPoint", "steps",
                                                "showArrows", "buttonDisplay", "showChestBox"}));
  EXPECT_EQ(r.getRecord("buttonDisplay").keys(),
            (std::vector<std::string>{"showAll", "showUpDown", "showLeftRight"}));
}

TEST(LevelRecordTest, EachValueLandsUnderItsOwnKey) {
  std::array<int, 64> map = boardOf(kEmpty);
  // Different codes in the first and last cell make a reversed, shifted or shortened board compare
  // unequal. The four step counts below differ from one another for the same reason.
  map[0] = kBomb;
  map[63] = kTrap;
  LevelRecord r = makeLevelRecord(map, 9, 59, {3, 1, 2, 4}, true, false, false, true, false);

  EXPECT_EQ(r.getIntList("map"), std::vector<int>(map.begin(), map.end()));
  EXPECT_EQ(r.getInt("startPoint"), 9);
  EXPECT_EQ(r.getInt("endPoint"), 59);
  EXPECT_EQ(r.getIntList("steps"), (std::vector<int>{3, 1, 2, 4})) << "up, down, left, right";
}

// One flag set at a time, so two flags passed in each other's place cannot pass unseen.
TEST(LevelRecordTest, EachFlagLandsUnderItsOwnKey) {
  // The fields stand in the order of makeLevelRecord's last five parameters, so a row of the table
  // reads like the call.
  struct Flags {
    bool arrows, all, upDown, leftRight, chest;
  };
  // In the third case only upDown is true. If it were swapped with leftRight, "showUpDown" would
  // read false and "showLeftRight" true, and both checks would fail.
  const std::vector<Flags> cases = {{true, false, false, false, false},
                                    {false, true, false, false, false},
                                    {false, false, true, false, false},
                                    {false, false, false, true, false},
                                    {false, false, false, false, true}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Flags& f = cases[i];
    SCOPED_TRACE("only flag " + std::to_string(i) + " set");
    LevelRecord r = makeLevelRecord(boardOf(kEmpty), 0, 1, {1, 1, 1, 1}, f.arrows, f.all, f.upDown,
                                    f.leftRight, f.chest);
    const LevelRecord& buttons = r.getRecord("buttonDisplay");
    EXPECT_EQ(r.getBool("showArrows"), f.arrows);
    EXPECT_EQ(buttons.getBool("showAll"), f.all);
    EXPECT_EQ(buttons.getBool("showUpDown"), f.upDown);
    EXPECT_EQ(buttons.getBool("showLeftRight"), f.leftRight);
    EXPECT_EQ(r.getBool("showChestBox"), f.chest);
  }
}

// None of these keys belongs to a level, so the record itself must accept other names and store
// integers without clipping them to a level's limits.
TEST(LevelRecordTest, IntegersKeepTheirFullRange) {
  LevelRecord r;
  r.setInt("low", INT_MIN);
  r.setInt("high", INT_MAX);
  r.setIntList("list", {INT_MIN, -1, 0, INT_MAX});
  EXPECT_EQ(r.getInt("low"), INT_MIN);
  EXPECT_EQ(r.getInt("high"), INT_MAX);
  EXPECT_EQ(r.getIntList("list"), (std::vector<int>{INT_MIN, -1, 0, INT_MAX}));
}

// ---- records are values ----

TEST(LevelRecordTest, SettingAKeyAgainReplacesItInPlace) {
  LevelRecord r = sampleRecord();
  // The key held the integer 34 and now holds a boolean, yet it must keep its place as the second
  // of seven keys.
  r.setBool("startPoint", false);
  EXPECT_EQ(r.size(), 7u);
  EXPECT_EQ(r.keys()[1], "startPoint");
  EXPECT_FALSE(r.getBool("startPoint")) << "the new value carries its own type";
}

TEST(LevelRecordTest, ChangingACopyLeavesTheOriginal) {
  const LevelRecord original = sampleRecord();
  LevelRecord copy = original;
  // Stops the test on failure: if the copy did not start out equal, the inequality at the end
  // would prove nothing.
  ASSERT_EQ(copy, original);

  copy.setInt("startPoint", 0);
  // This is a separate copy of the nested record, so changing it does nothing to the outer one
  // until setRecord puts it back.
  LevelRecord buttons = copy.getRecord("buttonDisplay");
  buttons.setBool("showAll", false);
  copy.setRecord("buttonDisplay", buttons);

  EXPECT_EQ(original.getInt("startPoint"), 34);
  EXPECT_TRUE(original.getRecord("buttonDisplay").getBool("showAll"));
  EXPECT_FALSE(copy.getRecord("buttonDisplay").getBool("showAll"));
  EXPECT_NE(copy, original);
}

TEST(LevelRecordTest, EqualityLooksInsideNestedRecordsAndAtKeyOrder) {
  EXPECT_EQ(sampleRecord(), sampleRecord()) << "separately built records with equal content";

  LevelRecord otherButtons =
      makeLevelRecord(boardOf(kEmpty), 34, 37, {1, 2, 1, 2}, true, true, true, false, true);
  EXPECT_NE(sampleRecord(), otherButtons) << "only a nested flag differs";

  LevelRecord ab, ba;
  ab.setInt("a", 1);
  ab.setInt("b", 2);
  ba.setInt("b", 2);
  ba.setInt("a", 1);
  EXPECT_NE(ab, ba) << "same keys added in another order";

  LevelRecord asInt, asBool;
  asInt.setInt("flag", 1);
  asBool.setBool("flag", true);
  EXPECT_NE(asInt, asBool) << "1 and true are different values";
}

// ---- cell codes ----

TEST(CellCodesTest, CodesSelectSlotsByTheCodeTableNotTheDeclarationOrder) {
  struct Case {
    int code;
    const char* slot;
  };
  // A sample with both ends of the table: codes 5 to 14, 19, 20 and 23 to 25 are not checked here.
  const std::vector<Case> cases = {
      {0, "empty"},
      {1, "squareWood"},
      {2, "triangleWood"},
      {3, "bomb"},
      {4, "lwoodsphere"},
      {15, "blackhole"},
      {16, "key"},
      {17, "door"},
      {18, "variableBlockATrigger"},
      {21, "variableBlockB"},
      {22, "wood_r_a_t"},
      {26, "campfire"},
      {27, "zombieVertical"},
      {28, "zombieHorizonal"},
      {29, "metalTriangle"},
      {30, "blueYSphere"},
      {31, "trap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    EXPECT_EQ(game::tileKind(c.code).slot, c.slot);
  }
}

TEST(CellCodesTest, CodeOutsideTheTableNamesTheCellAndTheValue) {
  struct Case {
    int code;
    int cell;
    const char* message;
  };
  // The codes lie just past each end of the range, plus the largest int. In the second case the
  // bad cell is also the start, cell 0, and the error must still be about its code.
  const std::vector<Case> cases = {
      {32, 12, "level map: cell 12 holds code 32, expected 0 to 31"},
      {-1, 0, "level map: cell 0 holds code -1, expected 0 to 31"},
      {INT_MAX, 63, "level map: cell 63 holds code 2147483647, expected 0 to 31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    std::array<int, 64> map{};
    map[std::size_t(c.cell)] = c.code;
    try {
      game::levelOf(makeLevelRecord(map, 0, 1, {1, 1, 1, 1}, true, true, true, true, true));
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // A code on its own has no cell to name, so only the type of the error is checked here.
    EXPECT_THROW(game::tileKind(c.code), std::invalid_argument);
    EXPECT_THROW(encodeCellCode(c.code), CellCodeError);
  }
}

// The round trip alone would pass with any one-to-one alphabet, so the pairs below fix which
// symbol means which code.
TEST(CellCodesTest, AlphabetRoundTripsEveryCode) {
  for (int code = 0; code < kCellCodeCount; ++code) {
    SCOPED_TRACE("code " + std::to_string(code));
    EXPECT_EQ(decodeCellSymbol(encodeCellCode(code)), code);
  }
  // The letters the level designs lean on.
  const std::vector<std::pair<char, int>> anchors = {
      {'0', kEmpty},       {'3', kBomb}, {'9', 9},         {'A', 10},
      {'G', kKey},         {'H', kDoor}, {'Q', kCampfire}, {'S', kZombieHorizonal},
      {'U', kBlueYSphere}, {'V', kTrap}};
  // Letters carry on from the digits, with A as 10: G is 10 + 6 = 16, the key, and V is 10 + 21 =
  // 31, the last code.
  for (auto [symbol, code] : anchors) {
    SCOPED_TRACE(std::string("symbol ") + symbol);
    EXPECT_EQ(decodeCellSymbol(symbol), code);
    EXPECT_EQ(encodeCellCode(code), symbol);
  }
}

TEST(CellCodesTest, CharacterOutsideTheAlphabetIsNamed) {
  struct Case {
    char symbol;
    const char* message;
  };
  // 'W' comes right after the last symbol, '@' right before 'A' in ASCII, and 'a' shows that lower
  // case is not accepted for upper. The newline must appear as the four characters \x0a, which
  // keeps the message on one line.
  const std::vector<Case> cases = {
      {'W', "level map: symbol 'W' is no cell code, expected 0 to 9 or A to V"},
      {'a', "level map: symbol 'a' is no cell code, expected 0 to 9 or A to V"},
      {'@', "level map: symbol '@' is no cell code, expected 0 to 9 or A to V"},
      {'\n', "level map: symbol '\\x0a' is no cell code, expected 0 to 9 or A to V"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      decodeCellSymbol(c.symbol);
      ADD_FAILURE() << "no CellCodeError";
    } catch (const CellCodeError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(CellCodesTest, RowsAreReadTopToBottomAndLeftToRight) {
  // A corner marker in each corner and one in row 4, column 5.
  const std::string rows =
      "10000002 00000000 00000000 00000000 00000V00 00000000 00000000 30000004";
  // With rows and columns counted from zero, the V at row 4, column 5 is cell 4 * 8 + 5 = 37. In
  // the text it is at index 4 * 9 + 5 = 41, because each row is followed by a space. Different
  // codes in the corners expose a mirrored or transposed reading.
  std::array<int, 64> cells = decodeMapRows(rows);
  const std::vector<std::pair<int, int>> marks = {{0, 1}, {7, 2}, {56, 3}, {63, 4}, {37, kTrap}};
  for (auto [cell, code] : marks) {
    SCOPED_TRACE("cell " + std::to_string(cell));
    EXPECT_EQ(cells[static_cast<std::size_t>(cell)], code);
  }
  // Counting the marked cells catches a stray symbol that the five lookups above would not see.
  int marked = 0;
  for (int code : cells) marked += code != kEmpty;
  EXPECT_EQ(marked, 5) << "every other cell is floor";
  EXPECT_EQ(encodeMapRows(cells), rows);
}

TEST(CellCodesTest, MalformedBoardSaysWhatIsWrong) {
  struct Case {
    const char* name;
    std::string rows;
    const char* message;
  };
  const std::string good =
      "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000";
  // A full board is 8 * 8 symbols and 7 spaces, 71 characters, and another length is reported as
  // such. The rows of nine and seven also add up to 71, so they get past the length and fail at
  // index 8, where a '0' stands in place of the space. Rows count from zero in these messages:
  // cell 19 is row 2, column 3, as 2 * 8 + 3 = 19.
  const std::vector<Case> cases = {
      {"seven rows", good.substr(0, 62),
       "level map: 62 characters, expected 8 rows of 8 symbols separated by single spaces"},
      {"trailing space", good + " ",
       "level map: 72 characters, expected 8 rows of 8 symbols separated by single spaces"},
      {"empty", "",
       "level map: 0 characters, expected 8 rows of 8 symbols separated by single spaces"},
      {"rows of nine and seven",
       "000000000 0000000 00000000 00000000 00000000 00000000 00000000 00000000",
       "level map: '0' before row 1, expected a single space between rows"},
      {"tab between rows",
       "00000000\t00000000 00000000 00000000 00000000 00000000 00000000 00000000",
       "level map: '\\x09' before row 1, expected a single space between rows"},
      {"lower-case letter",
       "00000000 00000000 000a0000 00000000 00000000 00000000 00000000 00000000",
       "level map: cell 19 (row 2, column 3) holds 'a', expected 0 to 9 or A to V"},
      {"symbol past V", "00000000 00000000 00000000 00000000 00000000 00000000 00000000 0000000W",
       "level map: cell 63 (row 7, column 7) holds 'W', expected 0 to 9 or A to V"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      decodeMapRows(c.rows);
      ADD_FAILURE() << "no CellCodeError";
    } catch (const CellCodeError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(CellCodesTest, WritingABoardNeedsSixtyFourValidCodes) {
  // A vector can be one cell short, which the fixed array used elsewhere cannot, so the length has
  // to be checked at run time.
  std::vector<int> short_(63, kEmpty);
  EXPECT_THROW(encodeMapRows(short_), CellCodeError);
  std::vector<int> bad(64, kEmpty);
  bad[40] = 32;
  try {
    encodeMapRows(bad);
    ADD_FAILURE() << "no CellCodeError";
  } catch (const CellCodeError& e) {
    EXPECT_STREQ(e.what(), "level map: cell 40 holds code 32, expected 0 to 31");
  }
}

}  // namespace
