// A teacher's levels in the real game: played from their first, each win posted with the
// level's number among them, the finish after the last; and a pack with a level that is
// invalid or cannot be won never played, the reason shown on the first screens.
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

TEST(LevelPacks, APackWithALevelThatIsInvalidOrCannotBeWonIsRefusedInOneLine) {
  TempDir dir("pack");
  const std::string good = game::levelCode(app::readPack(kLessonFile).levels.at(0));
  const std::string unwinnable = game::levelCode(walledIn());
  const std::string shortFile = dir.write("short.json", "{\"levels\": [{\"map\": [0]}]}").string();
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
  const std::string switchFile =
      dir.write("switch.json", "{\"levels\": [" + levelOn(open, 0) + ", " + levelOn(switchOnly, 0) + "]}").string();
  const std::string wallFile =
      dir.write("wall.json", "{\"levels\": [" + levelOn(open, 0) + ", " + levelOn(wallFirst, 0) + "]}").string();
  struct Case {
    std::string argument, refusal;
  } cases[] = {
      {good + "," + unwinnable, "These levels were not loaded: level 2 cannot be won."},
      {good + ", " + good.substr(1), "These levels were not loaded: level code 2: its check character does not "
                                     "match the rest; a character may be mistyped or missing."},
      {good + ",", "These levels were not loaded: level code 2: it is empty."},
      {"lesson.json", "These levels were not loaded: lesson.json: no such level file."},
      {shortFile, "These levels were not loaded: " + shortFile + ": level 1: no key \"startPoint\"."},
      {switchFile, "These levels were not loaded: " + switchFile + ": level 2: switch A has no block A to close (row 1, column 2)."},
      {wallFile, "These levels were not loaded: level 2 cannot be won: the start is on a wall (row 1, column 1)."},
  };
  for (const Case& c : cases) {
    const app::PackReading pack = app::readPack(c.argument);
    EXPECT_EQ(pack.refusal, c.refusal) << c.argument;
    EXPECT_TRUE(pack.levels.empty()) << c.argument;
  }
  // Spaces and line breaks around the codes, as a chat leaves them, are no fault.
  EXPECT_EQ(app::readPack(" " + good + " ,\n" + good + "\n").levels.size(), 2u);
  // The browser has no files: a name is read as a code.
  EXPECT_EQ(app::readPack(kLessonFile, false).refusal.find("These levels were not loaded: level code 1: character"),
            0u);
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
              "The built-in levels are played instead These levels were not loaded: level 1 cannot be won.")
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
