#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "game/play/level_flow.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/levels/level.hpp"
#include "game/levels/level_record.hpp"
#include "game/rules/attempt.hpp"
#include "game/screens/finish_words.hpp"
#include "platform/assets.hpp"
#include "platform/behaviour.hpp"
#include "platform/template.hpp"
#include "platform/vec.hpp"

class ButtonGlow;
class Equation_Manager;
class FailureBanner;
class HintPointer;
class PlayReport;
class ShortestPathHolder;
struct GeneratedLevel;

// The record of a generated level: all four buttons, arrows shown, the chest hidden.
LevelRecord makeGeneratedRecord(const GeneratedLevel& drawn);

// The level controller: owns the level list and the level being played, lays levels out
// on the board and moves between them. The name, "2" and all, stays as it is: the game's error
// lines name a behaviour by its class ("error in Game_Controller2.update ..."), and tools that
// read the log look for it.
class Game_Controller2 : public platform::Behaviour, public LevelFlow {
 public:
  // With the fifty built-in levels, or with a list of its own (a designer's or a test's).
  Game_Controller2();
  explicit Game_Controller2(std::vector<LevelRecord> levels);

  // The 32 tile templates, one a kind of the tile table (game/rules/tiles.hpp) in code
  // order: the scene fills them from the table, and error lines name a slot by the table's
  // slot name.
  std::array<platform::TemplateRef, game::kTileKinds> tileTemplates;

  platform::SoundClip retrySound;
  platform::Object* player = nullptr;
  platform::Object* enemy = nullptr;
  platform::Object* messageText = nullptr;
  platform::Object* levelText = nullptr;
  platform::Object* helpLayer = nullptr;
  platform::Object* upButton = nullptr;
  platform::Object* downButton = nullptr;
  platform::Object* leftButton = nullptr;
  platform::Object* rightButton = nullptr;
  // A hint on show, taken off the board with the level; none, and there is none to take.
  HintPointer* hintPointer = nullptr;
  // Where a trap's swap is said, and what shows the buttons it brought; none, and it is not.
  FailureBanner* banner = nullptr;
  ButtonGlow* buttonGlow = nullptr;
  float trapWordsSeconds = 2.5f;
  // Where the levels shown, the retries, the steps back and the way home are told; none, and
  // they are not.
  PlayReport* report = nullptr;
  platform::Picture playerWithOutKey;
  // The chest as a level begins (a win leaves it open); none, and its picture is left as it is.
  platform::Picture closedChest;

  platform::Vec3 middleLeftButton{};
  platform::Vec3 middleRightButton{};

  // Where play opens and where it ends: the built-in game opens on level 50 and past the
  // last record makes new levels up to 60; a teacher's levels open on their first and end
  // after their last (lastLevel the list's length, so that none is made).
  int openingLevel = kBuiltinLevelCount;
  int lastLevel = kLastLevel;
  // Beside the list, each level's number as a teacher gave it, which it is shown, posted and
  // told by (one of theirs left out leaves a gap); none, and a level's number is its place in
  // the list. Where play stands (openingLevel, the level laid out) is always a place.
  std::vector<int> levelNumbers;

  void start() override;

  void lextLevel() override;
  void downLevel();
  void retry() override;
  void retryButtonDidClick();
  void helpLayerPopUpButtonDidClick();
  void helpLayerDismissButtonDidClick();
  void changeToHomeScene();
  // The number of the level played, as its label shows it.
  int getCurrentLevel() const override;
  int getRedosCount() const override { return redosCount; }
  int cellAt(platform::Vec3 position) const override;
  const game::Attempt& attempt() const override { return attempt_; }
  game::Step pressed(game::Press press) override;
  game::Step touchTile(int cell) override;
  game::Step touchChest() override { return game::touchChest(*level_, attempt_); }
  int cellOfTile(const platform::Object& tile) const override;
  platform::Object& tileOn(int cell) override;
  game::Step standOnTrap() override;
  void leaveTrap() override;
  std::optional<float> walk(int cell) override;
  void turn(int cell) override;
  // The row (0 the top) and column (0 the left) a world position stands on, by the board's
  // own cells; outside 0 to 7 off the board, and none before the board is laid out.
  std::optional<std::array<int, 2>> placeOf(platform::Vec3 position) const;

  // The template of a cell code; a code outside 0..31 is an error naming the cell.
  const platform::TemplateRef& templateForCode(int code, int cell) const;
  // The slot that a cell code selects, for the scene to fill.
  platform::TemplateRef& slotForCode(int code);
  const std::vector<LevelRecord>& levels() const { return maps; }
  // The level on the board (the last one laid out), as the rules read it; none before the
  // first lay-out.
  const std::optional<game::Level>& level() const { return level_; }

  // The board's 64 cells, in cell order; none before the scene has started.
  const platform::Object* grid() const { return gird; }

  // Shows the direction buttons of a set (game::Button) where a level of that set has
  // them: all four at the scene's places, or the one pair in the two middle places.
  void showButtons(std::uint8_t shown);
  // The set of direction buttons shown now.
  std::uint8_t shownButtons() const;
  // The direction buttons' four places, left to right, as the screen has them now: a screen
  // turned sideways gives new ones, and the buttons shown move to them, as they were.
  void setButtonPlaces(const std::array<platform::Vec3, 4>& places);

 private:
  void renderMap(int renderLevel);
  platform::Routine CoWaitForPosition(int targetLevel);
  void clearMap();
  void genMap();
  void showAllButtonsAtScenePositions();
  void tellTrapSwap();
  void setLevelLabel();
  void tellOpened();

  // Spelt so since the game began, as every note of the level controller names it: not mended.
  Equation_Manager* equationManger = nullptr;
  ShortestPathHolder* shortestPathScript = nullptr;
  platform::Vec3 leftMostButton{};
  platform::Vec3 rightMostButton{};
  int currentLevel = 50;
  platform::Object* gird = nullptr;
  int redosCount = 0;
  int renderCount = 0;  // lay-outs asked for, so only the last one of a frame finishes
  std::vector<LevelRecord> maps;
  std::optional<game::Level> level_;
  // The attempt being played, from the moment the board stands.
  game::Attempt attempt_;
  game::SwitchableBlocks blocks_;
};
