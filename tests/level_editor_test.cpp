// What the level editor's page is told of a level drawn there: the same check, reasons, codes
// and files as `xmarks level`, as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "app/level_editor.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/levels/cell_codes.hpp"
#include "game/levels/level_code.hpp"
#include "game/levels/level_record.hpp"

namespace {

using nlohmann::json;

// A JSON string is passed on as its bare text and anything else as its dump, so a test can also
// hand over text that is not JSON. An answer that does not parse throws and fails the test.
json call(std::string_view name, const json& argument) {
  return json::parse(app::editorCall(name, argument.is_string() ? argument.get<std::string>() : argument.dump()));
}

// A level as the page draws it: floor all over, the piece at 0 and the chest at 2.
json drawn() {
  json map = json::array();
  for (int i = 0; i < 64; ++i) map.push_back(0);
  // In these nested braces a list of pairs that begin with a string becomes an object, while {1,
  // 1, 1, 1} becomes an array.
  return {{"map", map},          {"startPoint", 0},     {"endPoint", 2},
          {"steps", {1, 1, 1, 1}}, {"showArrows", true},
          {"buttonDisplay", {{"showAll", true}, {"showUpDown", false}, {"showLeftRight", false}}},
          {"showChestBox", true}};
}

TEST(LevelEditor, AWinnableLevelComesWithItsWayItsPlacesAndItsCode) {
  json level = drawn();
  level["map"][1] = 1;  // a wall between: the way goes round it, over the board's edge
  const json answer = call("check", level);
  ASSERT_EQ(answer["state"], "winnable") << answer;
  EXPECT_EQ(answer["presses"], "URRD");
  // Places are [column, row], one after each press, and row -1 lies above the board. From [0,0], U
  // gives [0,-1], the two R give [1,-1] and [2,-1], and D comes down on the chest at [2,0], which
  // is cell 2.
  EXPECT_EQ(answer["way"], json::parse("[[0,-1],[1,-1],[2,-1],[2,0]]"));
  // The code reads back as the level drawn.
  const LevelRecord back = game::recordOfCode(answer["code"].get<std::string>());
  EXPECT_EQ(back.getInt("endPoint"), 2);
  EXPECT_EQ(back.getIntList("map")[1], 1);
}

TEST(LevelEditor, AZombieLevelIsSolvedFrameByFrame) {
  // Index 44 is the forty-fifth built-in level. It goes through its code and "read" first, so
  // "check" gets it in the form the page holds.
  const json level = call("read", json{{"text", game::levelCode(builtinLevels()[44])}})["levels"][0];
  const json answer = call("check", level);
  ASSERT_EQ(answer["state"], "winnable") << answer;
  EXPECT_EQ(answer["way"].size(), answer["presses"].get<std::string>().size());
}

// "invalid" is a level refused as it stands, "unwinnable" one that is taken but has no way to the
// chest. The cell counts from 0 while the text counts rows and columns from 1; a fault that
// belongs to no cell, such as a bad step, has -1.
TEST(LevelEditor, ALevelThatCannotBePlayedOrWonIsToldWhyAndWhere) {
  const struct {
    const char* name;
    void (*change)(json&);
    const char* state;
    int cell;
    const char* text;
  } cases[] = {
      {"start on a wall", [](json& l) { l["map"][0] = 1; }, "unwinnable", 0, "the start is on a wall (row 1, column 1)"},
      {"start on the chest", [](json& l) { l["endPoint"] = 0; }, "invalid", 0,
       "the start and the chest are one cell (row 1, column 1)"},
      {"chest walled in",
       [](json& l) {
         // Cell 18 is row 2, column 2 counted from 0; 10, 17, 19 and 26 are the cells above, left,
         // right and below it.
         l["endPoint"] = 18;
         for (int cell : {10, 17, 19, 26}) l["map"][cell] = 3;
       },
       "unwinnable", 18, "the chest is walled in (row 3, column 3)"},
      {"a step of 8", [](json& l) { l["steps"][0] = 8; }, "invalid", -1,
       "key \"steps\" holds 8 for up, expected 1 to 7 cells"},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh level, so the changes do not add up.
    json level = drawn();
    c.change(level);
    const json answer = call("check", level);
    EXPECT_EQ(answer["state"], c.state) << c.name << ": " << answer;
    EXPECT_EQ(answer["cell"], c.cell) << c.name;
    EXPECT_EQ(answer["text"], c.text) << c.name;
  }
}

TEST(LevelEditor, PastedCodesAndFilesAreReadInTheWordsOfLevelCheck) {
  const std::vector<LevelRecord> builtin = builtinLevels();
  const std::string one = game::levelCode(builtin[0]), two = game::levelCode(builtin[1]);
  // A comma, a line break and blanks at either end may all stand around the codes.
  EXPECT_EQ(call("read", json{{"text", " " + one + ",\n" + two + " "}})["levels"].size(), 2u);
  // One character mistyped: nothing is read, and the line says which code.
  std::string typo = two;
  // Choosing between two letters makes sure the character really changes, whatever the code holds
  // there.
  typo[3] = typo[3] == 'A' ? 'B' : 'A';
  // The good first code does not save the rest: the call answers with an error, and codes are
  // counted from 1.
  EXPECT_EQ(call("read", json{{"text", one + "," + typo}})["error"],
            "level code 2: its check character does not match the rest; a character may be mistyped or missing");
  // A file as a word processor leaves it: curly quotes and a trailing comma are forgiven.
  const json pack = call("file", json{{"title", "Week 3"}, {"levels", {drawn(), drawn()}}});
  std::string text = pack["file"];
  ASSERT_NE(text.find("\"title\": \"Week 3\""), std::string::npos) << text;
  const json again = call("read", json{{"name", "week3.json"}, {"text", text}});
  EXPECT_EQ(again["title"], "Week 3");
  // Equality with the levels drawn shows that the trip through the file neither adds, drops nor
  // changes a key.
  EXPECT_EQ(again["levels"], json::array({drawn(), drawn()}));
  // The first match belongs to the first level, hence "level 1" in the message. The 12 characters
  // replaced are the ten letters and both quotes.
  const std::size_t start = text.find("\"startPoint\"");
  text.replace(start, 12, "\"startPiont\"");
  EXPECT_EQ(call("read", json{{"name", "week3.json"}, {"text", text}})["error"],
            "week3.json: level 1: key \"startPiont\" is not a key of a level; did you mean \"startPoint\"?");
  EXPECT_EQ(call("read", json{{"name", "x.json"}, {"text", "{\"levels\": "}})["error"].get<std::string>().find("x.json: "),
            0u);
}

TEST(LevelEditor, TheLinkGetsAQrCodeAndThePaletteEveryTileOnce) {
  const json qr = call("qr", json("https://school.example/?levels=ABC"));
  EXPECT_EQ(qr["svg"].get<std::string>().find("<svg"), 0u) << qr;
  EXPECT_TRUE(call("qr", json(""))["error"].is_string());
  std::set<int> codes;
  for (const json& tile : call("tiles", json(""))) {
    // A set keeps one of each, so its size at the end is the number of different codes.
    codes.insert(tile["code"].get<int>());
    EXPECT_FALSE(tile["name"].get<std::string>().empty());
    EXPECT_EQ(tile["picture"].get<std::string>().find("tile/"), 0u);
  }
  EXPECT_EQ(codes.size(), std::size_t(kCellCodeCount));
  // An unknown call and an unreadable argument are answered with an "error" key like any other
  // fault, not with an exception.
  EXPECT_EQ(call("nothing", json::object())["error"], "no call \"nothing\"");
  EXPECT_TRUE(call("check", json("not json"))["error"].is_string());
}

}  // namespace
