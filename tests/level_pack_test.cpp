// A teacher's levels in the real game: played from their first, each win posted with the
// level's number among them, the finish after the last; a level that is invalid or cannot be
// won left out and the others played by their numbers, the first screens' box saying which
// and why; and a pack of none left never played.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/level_pack.hpp"
#include "app/solver_commands.hpp"
#include "content/scenes.hpp"
#include "content/ui.hpp"
#include "game/levels/cell_codes.hpp"
#include "game/levels/level.hpp"
#include "game/levels/level_code.hpp"
#include "game/levels/level_file.hpp"
#include "game/screens/global_data.hpp"
#include "game/solver/solver.hpp"
#include "game_fixture.hpp"
#include "temp_dir.hpp"

namespace {

const std::string kLessonFile = std::string(XMARKS_SOURCE_DIR) + "/levels/first-lesson.json";

std::string fieldOf(const platform::Form& form, const std::string& name) {
  for (const auto& f : form)
    if (f.name == name) return f.value;
  return "(none)";
}

// The chest walled in: nothing reaches it.
LevelRecord walledIn() {
  return makeLevelRecord(decodeMapRows("00000000 00000000 00000000 00010000 00101000 00010000 00000000 00000000"), 0, 35,
                         {1, 1, 1, 1}, true, true, false, false, true);
}

// The game fixture's scenes registered again with settings of a test's own.
struct PackGame : GameFixture {
  explicit PackGame(const content::Settings& settings) { content::registerScenes(runner.engine(), settings); }
  void TestBody() override {}

  // Wins the level on the board, `level` shown as level `number`, by the solver's way.
  void win(const LevelRecord& level, int number) {
    SCOPED_TRACE("level " + std::to_string(number));
    ASSERT_EQ(levelLabel(), "Level " + std::to_string(number));
    const auto solution = solver::solve(game::levelOf(level), app::gameGeometry());
    ASSERT_TRUE(solution);
    const app::PlayResult played = app::playSolution(runner, *solution);
    ASSERT_TRUE(played.won) << played.why;
  }
};

TEST(LevelPacks, PlayFromTheFirstToTheFinishWithEachWinPostedByItsNumber) {
  const app::PackReading pack = app::readPack(kLessonFile);
  ASSERT_EQ(pack.refusal, "");
  ASSERT_EQ(pack.levels.size(), 3u);
  content::Settings settings;
  settings.levels = pack.levels;
  PackGame game(settings);
  GlobalData::user_name = "Ann";
  game.openGame();

  for (int level = 1; level <= 3; ++level)
    ASSERT_NO_FATAL_FAILURE(game.win(pack.levels[std::size_t(level - 1)], level));
  EXPECT_EQ(game.runner.scene().name(), "Finish_Scene");
  EXPECT_EQ(game.object("Message").require<platform::Text>().text, "You won all 3 levels.");

  const auto posts = game.runner.http().formPosts();
  ASSERT_EQ(posts.size(), 3u);
  for (std::size_t i = 0; i < posts.size(); ++i) {
    EXPECT_EQ(fieldOf(posts[i]->form(), "level"), std::to_string(i + 1));
    EXPECT_EQ(fieldOf(posts[i]->form(), "name"), "Ann");
  }
  GlobalData::user_name.clear();
}

TEST(LevelPacks, LevelsGivenTheirNumbersAreShownAndPostedByThemToTheFinish) {
  // The lesson's levels 1 and 3, as a pack plays them when its level 2 was left out.
  const std::vector<LevelRecord> lesson = app::readPack(kLessonFile).levels;
  ASSERT_EQ(lesson.size(), 3u);
  content::Settings settings;
  settings.levels = {lesson[0], lesson[2]};
  settings.levelNumbers = {1, 3};
  PackGame game(settings);
  GlobalData::user_name = "Ann";
  game.openGame();

  for (const int number : {1, 3}) ASSERT_NO_FATAL_FAILURE(game.win(lesson[std::size_t(number - 1)], number));
  EXPECT_EQ(game.runner.scene().name(), "Finish_Scene");
  EXPECT_EQ(game.object("Message").require<platform::Text>().text, "You won all 2 levels.");
  const auto posts = game.runner.http().formPosts();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(fieldOf(posts[0]->form(), "level"), "1");
  EXPECT_EQ(fieldOf(posts[1]->form(), "level"), "3");
  GlobalData::user_name.clear();
}

// The lesson's three levels as codes, some of them put in the place of a bad one.
struct PackCase {
  const char* name;
  std::string argument;
  std::vector<int> numbers;
  std::vector<app::LeftOutLevel> leftOut;
  std::string refusal;
};

TEST(LevelPacks, ALevelThatIsInvalidOrCannotBeWonIsLeftOutAndAPackOfNoneLeftIsRefused) {
  TempDir dir("pack");
  const std::vector<LevelRecord> lesson = app::readPack(kLessonFile).levels;
  const std::string good = game::levelCode(lesson.at(0)), good2 = game::levelCode(lesson.at(1));
  const std::string unwinnable = game::levelCode(walledIn());
  const std::string mistyped = good.substr(1);
  const std::string mistypedWhy = "its check character does not match the rest; a character may be mistyped or missing";
  const std::string shortFile = dir.write("short.json", "{\"levels\": [{\"map\": [0]}]}").string();
  const std::string aList = dir.write("list.json", "[1, 2]").string();
  // A good level, then one whose switch has no block, then one whose start is on a wall.
  const auto levelOn = [](const std::string& map, int start) {
    return "{\"map\": [" + map + "], \"startPoint\": " + std::to_string(start) +
           ", \"endPoint\": 2, \"steps\": [1, 1, 1, 1], \"showArrows\": true, \"buttonDisplay\": {\"showAll\": "
           "true, \"showUpDown\": false, \"showLeftRight\": false}, \"showChestBox\": true}";
  };
  std::string open = "0", switchOnly = "0, 18", wallFirst = "1";
  for (int i = 1; i < 64; ++i) open += ", 0";
  for (int i = 2; i < 64; ++i) switchOnly += ", 0";
  for (int i = 1; i < 64; ++i) wallFirst += ", 0";
  const std::string badFile = dir.write("bad.json", "{\"levels\": [" + levelOn(open, 0) + ", " + levelOn(switchOnly, 0) +
                                                        ", " + levelOn(wallFirst, 0) + "]}")
                                  .string();
  std::string tooMany = good;
  for (std::size_t i = 0; i < game::kMaxPackLevels; ++i) tooMany += "," + good;
  const std::string none = "These levels were not loaded: ";
  const PackCase cases[] = {
      {"one bad of three", good + "," + unwinnable + "," + good2, {1, 3}, {{2, "it cannot be won: the chest is walled in (row 5, column 4)"}}, ""},
      {"the bad one first", unwinnable + "," + good + "," + good2, {2, 3}, {{1, "it cannot be won: the chest is walled in (row 5, column 4)"}}, ""},
      {"the bad one last", good + "," + good2 + "," + mistyped, {1, 2}, {{3, mistypedWhy}}, ""},
      {"an empty code", good + ",", {1}, {{2, "it is empty"}}, ""},
      {"a file's", badFile, {1},
       {{2, "switch A has no block A to close (row 1, column 2)"},
        {3, "it cannot be won: the start is on a wall (row 1, column 1)"}}, ""},
      {"all bad", unwinnable + "," + mistyped, {}, {{1, "it cannot be won: the chest is walled in (row 5, column 4)"}, {2, mistypedWhy}},
       none + "none of the 2 can be played."},
      {"the only one bad", unwinnable, {}, {{1, "it cannot be won: the chest is walled in (row 5, column 4)"}}, none + "level 1 cannot be won: the chest is walled in (row 5, column 4)."},
      {"a file's only one bad", shortFile, {}, {{1, "no key \"startPoint\""}},
       none + shortFile + ": level 1: no key \"startPoint\"."},
      {"no such file", "lesson.json", {}, {}, none + "lesson.json: no such level file."},
      {"not a level file", aList, {}, {}, none + aList + ": expected an object with the key \"levels\", a list of levels."},
      {"too many codes", tooMany, {}, {}, none + "more than 1000 level codes."},
  };
  for (const PackCase& c : cases) {
    const app::PackReading pack = app::readPack(c.argument);
    EXPECT_EQ(pack.numbers, c.numbers) << c.name;
    EXPECT_EQ(pack.levels.size(), c.numbers.size()) << c.name;
    EXPECT_EQ(pack.leftOut, c.leftOut) << c.name;
    EXPECT_EQ(pack.refusal, c.refusal) << c.name;
  }
  // The levels played are the good ones, in their order.
  EXPECT_EQ(app::readPack(good2 + "," + unwinnable + "," + good).levels,
            (std::vector<LevelRecord>{lesson.at(1), lesson.at(0)}));
  // Spaces and line breaks around the codes, as a chat leaves them, are no fault.
  EXPECT_EQ(app::readPack(" " + good + " ,\n" + good + "\n").levels.size(), 2u);
  // The browser has no files: a name is read as a code.
  EXPECT_EQ(app::readPack(kLessonFile, false).leftOut.at(0).why.find("character"), 0u);
}

TEST(LevelPacks, TheFirstScreensBoxSaysWhichLevelsWereLeftOutOrWhyNoneWasLoaded) {
  const std::string good = game::levelCode(app::readPack(kLessonFile).levels.at(0));
  const std::string unwinnable = game::levelCode(walledIn());
  struct Case {
    std::string argument, notice;
  } cases[] = {
      {good + "," + good, ""},
      {good + "," + unwinnable + "," + unwinnable,
       "Some of your levels were left out\nLevel 2 was left out: it cannot be won: the chest is walled in (row 5, column 4).\n"
       "Level 3 was left out: it cannot be won: the chest is walled in (row 5, column 4)."},
      {unwinnable, "The built-in levels are played instead\nThese levels were not loaded: level 1 cannot be won: the chest is walled in (row 5, column 4)."},
      {unwinnable + ",",
       "The built-in levels are played instead\nThese levels were not loaded: none of the 2 can be played.\n"
       "Level 1 was left out: it cannot be won: the chest is walled in (row 5, column 4).\nLevel 2 was left out: it is empty."},
      {"lesson.json", "The built-in levels are played instead\nThese levels were not loaded: lesson.json: no such level "
                      "file."},
  };
  for (const Case& c : cases) EXPECT_EQ(app::packNotice(app::readPack(c.argument)), c.notice) << c.argument;
}

// The box as a screen shows it: its heading, then each line as it breaks on the screen.
std::string shownBox(PackGame& game, const char* scene) {
  game.runner.engine().loadSceneNow(scene);
  game.runner.frame();
  std::string text = content::noticeText(game.runner.scene());
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

TEST(LevelPacks, TheRefusalStandsInABoxOnTheNameAndHomeScreensAndTheBuiltInGameIsPlayed) {
  content::Settings settings;
  settings.notice = app::packNotice(app::readPack(game::levelCode(walledIn())));
  PackGame game(settings);
  for (const char* scene : {content::kFirstScene, "Home_Scene"})
    EXPECT_EQ(shownBox(game, scene),
              "The built-in levels are played instead These levels were not loaded: level 1 cannot be won: the chest is "
              "walled in (row 5, column 4).")
        << scene;
  game.openGame();
  EXPECT_EQ(game.levelLabel(), "Level 50");
}

TEST(LevelPacks, ABoxOfManyLinesNamesTheFirstFewAndCountsTheRest) {
  // Five lines, each long enough to break: the home screen has less room than the name
  // screen, and shows fewer.
  std::string notice = "Some of your levels were left out";
  for (int number : {2, 4, 6, 8, 9})
    notice += "\nLevel " + std::to_string(number) + " was left out: it cannot be won: the start is on a wall (row 1, column 1).";
  content::Settings settings;
  settings.notice = notice;
  PackGame game(settings);
  for (const auto& [scene, named] : {std::pair{content::kFirstScene, 3}, std::pair{"Home_Scene", 1}}) {
    std::string want = "Some of your levels were left out";
    const int numbers[] = {2, 4, 6, 8, 9};
    for (int i = 0; i < named; ++i)
      want += " Level " + std::to_string(numbers[i]) +
              " was left out: it cannot be won: the start is on a wall (row 1, column 1).";
    want += " and " + std::to_string(5 - named) + " more.";
    EXPECT_EQ(shownBox(game, scene), want) << scene;
  }
}

}  // namespace
