/*
 * Lays out a level on an 8 by 8 board, keeps the attempt being played on it, and moves between
 * levels. A lay-out takes two stages: renderMap reads the record into level_ and makes 64 tiles,
 * then a routine at the end of the frame places the piece and the chest and fills attempt_,
 * blocks_ and the equation. Moving on, stepping back and retrying clear the board first, then lay
 * out a place in the list counted from 1. Presses, touches, traps and walkers go to the rules in
 * game::, which work on that one attempt_, so these calls need a level that has been laid out.
 */
#include "game/board/game_controller2.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "game/board/hint_pointer.hpp"
#include "game/play/button_glow.hpp"
#include "game/play/failure_banner.hpp"
#include "game/equation/equation_manager.hpp"
#include "game/generator/level_draw.hpp"
#include "game/board/shortest_path_holder.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/player/player_controller.hpp"
#include "game/rules/equation.hpp"
#include "game/rules/tiles.hpp"
#include "game/scores/play_report.hpp"
#include "game/screens/finish_words.hpp"
#include "platform/engine.hpp"
#include "platform/scene.hpp"

using platform::Object;
using platform::Vec3;

namespace {
// The field's name goes into the error, so a scene with an object left unset says which one;
// require then asks for the text component on it.
platform::Text& textOf(Object* o, const char* field) {
  if (!o) throw std::runtime_error(std::string("level controller: ") + field + " is not set");
  return o->require<platform::Text>();
}
Object& objectOf(Object* o, const char* field) {
  if (!o) throw std::runtime_error(std::string("level controller: ") + field + " is not set");
  return *o;
}
}  // namespace

Game_Controller2::Game_Controller2() : maps(builtinLevels()) {}

Game_Controller2::Game_Controller2(std::vector<LevelRecord> levels) : maps(std::move(levels)) {}

platform::TemplateRef& Game_Controller2::slotForCode(int code) {
  if (code < 0 || code >= game::kTileKinds)
    throw std::out_of_range("tile slots: no slot for code " + std::to_string(code) + ", expected 0 to 31");
  return tileTemplates[std::size_t(code)];
}

// Checks the code itself before slotForCode would, so that the error can name the cell as well.
// The const_cast only lets the one lookup serve both; nothing is written through it here.
const platform::TemplateRef& Game_Controller2::templateForCode(int code, int cell) const {
  if (code < 0 || code >= game::kTileKinds)
    throw std::out_of_range("level map: cell " + std::to_string(cell) + " holds code " + std::to_string(code) +
                            ", expected 0 to 31");
  const platform::TemplateRef& t = const_cast<Game_Controller2*>(this)->slotForCode(code);
  if (!t)
    throw std::runtime_error("level map: cell " + std::to_string(cell) + " holds code " + std::to_string(code) +
                             ", whose tile slot " + std::string(game::tileKind(code).slot) + " has no template");
  return t;
}

void Game_Controller2::start() {
  platform::Scene& s = scene();
  shortestPathScript = &s.requireWithTag("ShortestPathController").require<ShortestPathHolder>();
  equationManger = &s.requireWithTag("EquationManager").require<Equation_Manager>();
  // The four places are read off the buttons as the scene sets them, in the order up, down, left,
  // right from the leftmost on. This must come before renderMap, whose lay-out may move a pair to
  // the middle places.
  leftMostButton = objectOf(upButton, "upButton").position();
  middleLeftButton = objectOf(downButton, "downButton").position();
  middleRightButton = objectOf(leftButton, "leftButton").position();
  rightMostButton = objectOf(rightButton, "rightButton").position();
  gird = s.find("Grid");
  currentLevel = openingLevel;
  setLevelLabel();
  renderMap(currentLevel);
  tellOpened();
}

// Place to number: with levelNumbers {3, 5, 6}, place 2 is shown as level 5. A place past the end
// of that list, or an empty list, gives the place itself.
int Game_Controller2::getCurrentLevel() const {
  const std::size_t place = std::size_t(currentLevel);
  return place >= 1 && place <= levelNumbers.size() ? levelNumbers[place - 1] : currentLevel;
}

void Game_Controller2::setLevelLabel() {
  textOf(levelText, "levelText").text = "Level " + std::to_string(getCurrentLevel());
}

void Game_Controller2::tellOpened() {
  if (report) report->opened(getCurrentLevel(), maps[std::size_t(currentLevel - 1)]);
}

// Measures the distance from cell 0 in steps of one cell plus its spacing, in world units, and
// rounds to the nearest cell. With steps of 2 units, a point 4.6 right of cell 0 and 1.2 below it
// gives 2.3 and 0.6, so row 1, column 2. The result is not held to the board; cellAt does that.
std::optional<std::array<int, 2>> Game_Controller2::placeOf(Vec3 position) const {
  // During a change of level the old tiles may still be children beside the new ones, so any count
  // but 64 means the board is not settled.
  if (!gird || gird->childCount() != 64) return std::nullopt;
  const auto* cells = gird->get<platform::GridContainer>();
  if (!cells) return std::nullopt;
  // By the board's own cells, not by the tiles on them: a zombie walks away from its cell.
  const Vec3 scale = gird->worldScale();
  const Vec3 first = gird->position() + platform::scaled(scale, cells->cellPosition(0));
  const float across = scale.x * (cells->cellSize.x + cells->spacing.x);
  const float down = scale.y * (cells->cellSize.y + cells->spacing.y);
  // Written as a negation so that a NaN is refused along with zero and negative steps, before the
  // division.
  if (!(across > 0) || !(down > 0)) return std::nullopt;
  return std::array{int(std::lround((first.y - position.y) / down)), int(std::lround((position.x - first.x) / across))};
}

// Cells run row by row from the top left: row 2, column 3 is cell 19. Off the board, or with no
// settled board, the answer is -1.
int Game_Controller2::cellAt(Vec3 position) const {
  const auto place = placeOf(position);
  if (!place || (*place)[0] < 0 || (*place)[0] > 7 || (*place)[1] < 0 || (*place)[1] > 7) return -1;
  return (*place)[0] * 8 + (*place)[1];
}

game::Step Game_Controller2::pressed(game::Press press) { return game::press(*level_, attempt_, press); }

game::Step Game_Controller2::touchTile(int cell) { return game::touch(*level_, blocks_, attempt_, cell); }

int Game_Controller2::cellOfTile(const Object& tile) const {
  if (!gird || tile.parent() != gird || tile.destroyed()) return -1;
  // The board's cells in order, past the last board's tiles that leave at the frame's end.
  int cell = 0;
  for (const Object* t : gird->children()) {
    if (t->destroyed()) continue;
    if (t == &tile) return cell < 64 ? cell : -1;
    ++cell;
  }
  return -1;
}

// Takes the child by its plain index, without skipping tiles marked destroyed as cellOfTile does,
// so it fits only once the last board's tiles are gone.
Object& Game_Controller2::tileOn(int cell) { return gird->child(std::size_t(cell)); }

game::Step Game_Controller2::standOnTrap() {
  const game::Step step = game::standOnTrap(attempt_);
  if (step.what == game::Happened::SwappedButtons) {
    // The buttons change before the swap is told, because tellTrapSwap picks the ones to glow by
    // which are active.
    showButtons(attempt_.shown);
    tellTrapSwap();
  }
  return step;
}

// Buttons that change under a child's finger without a word are a puzzle of their own: the
// strip says what happened and the new buttons glow.
void Game_Controller2::tellTrapSwap() {
  if (banner) banner->say("A trap swapped the buttons!", trapWordsSeconds);
  if (!buttonGlow) return;
  std::vector<Object*> shown;
  for (Object* button : {upButton, downButton, leftButton, rightButton})
    if (button->activeSelf()) shown.push_back(button);
  buttonGlow->glow(shown);
}

void Game_Controller2::leaveTrap() { game::leaveTrap(attempt_); }

// Moves the zombie that belongs to this cell on by one step of the rules and returns how far along
// it now is; none when the cell has no zombie or no level is laid out.
std::optional<float> Game_Controller2::walk(int cell) {
  const std::optional<std::size_t> zombie = game::zombieOf(attempt_, cell);
  if (!zombie || !level_) return std::nullopt;
  game::walk(*level_, attempt_, *zombie);
  return attempt_.walkers[*zombie].along;
}

void Game_Controller2::turn(int cell) {
  if (const std::optional<std::size_t> zombie = game::zombieOf(attempt_, cell)) game::turn(attempt_, *zombie);
}

// First stage of a lay-out. It expects clearMap to have run, except at the start, and leaves the
// piece and the chest hidden until the second stage places them.
void Game_Controller2::renderMap(int renderLevel) {
  if (renderLevel < 1 || std::size_t(renderLevel) > maps.size())
    throw std::out_of_range("no level " + std::to_string(renderLevel) + ": the level list holds " +
                            std::to_string(maps.size()));
  objectOf(player, "player").setActive(false);
  objectOf(enemy, "enemy").setActive(false);
  if (!gird) throw std::runtime_error("level set-up: the scene has no object named \"Grid\"");

  // The record is read once, here, with all its checks: the lay-out below and everything
  // that asks the controller for the level take this.
  level_ = game::levelOf(maps[std::size_t(renderLevel - 1)]);
  for (int i = 0; i < 64; ++i) {
    const platform::TemplateRef& recipe = templateForCode(level_->map[std::size_t(i)], i);
    Object& tile = scene().instantiate(*recipe, {0, 0, 0}, 0);
    tile.setParent(gird, true);
    tile.localScale = {1, 1, 1};
    // The board container moves the tile into its cell at the end of the frame.
    tile.localPosition = {0, 0, 0};
  }
  // Raised for each lay-out, so that a routine still waiting from an earlier one finds a different
  // count and stops.
  ++renderCount;
  startRoutine(CoWaitForPosition(renderLevel - 1));
}

// Second stage of a lay-out. It waits for the end of the frame because the piece and the chest
// take their positions from tiles, which stand at zero until the container has moved them into
// their cells.
platform::Routine Game_Controller2::CoWaitForPosition(int targetLevel) {
  const int render = renderCount;
  co_await platform::endOfFrame();
  // A later lay-out in the same frame (a retry or a step back pressed while this one was
  // under way) owns the board now: this one would only place the piece for a moment.
  if (render != renderCount) co_return;

  (void)targetLevel;  // the level laid out last, which level_ holds
  const game::Level& level = *level_;

  Player_Controller& controller = player->require<Player_Controller>();
  controller.setPosition(gird->child(std::size_t(level.start)).position());
  // Steps are held in the order up, down, left, right, here and in the labels below.
  controller.upSteps = level.steps[0];
  controller.downSteps = level.steps[1];
  controller.leftSteps = level.steps[2];
  controller.rightSteps = level.steps[3];

  auto label = [](Object* button) -> platform::Text& {
    for (Object* c : button->children())
      if (auto* t = c->get<platform::Text>()) return *t;
    throw std::runtime_error("button \"" + button->name() + "\" has no text label");
  };
  // Up and down act on the x term and left and right on the plain number: 3 steps up reads "+3x",
  // 2 steps left reads "-2".
  auto count = [](char sign, int n, const char* unit) {
    std::string text(1, sign);
    text += std::to_string(n);
    text += unit;
    return text;
  };
  label(upButton).text = count('+', level.steps[0], "x");
  label(downButton).text = count('-', level.steps[1], "x");
  label(leftButton).text = count('-', level.steps[2], "");
  label(rightButton).text = count('+', level.steps[3], "");

  for (Object* button : {upButton, downButton, leftButton, rightButton}) {
    Object* arrow = button->findChild("ArrowImage");
    if (!arrow) throw std::runtime_error("button \"" + button->name() + "\" has no child \"ArrowImage\"");
    arrow->setActive(level.showArrows);
  }

  // A level that offers all four buttons shows them where the scene put them. Leaving them
  // as the level before left them would strand a player who stepped down from a level of
  // one pair on a level that needs the other.
  showButtons(level.shown);

  enemy->setPosition(gird->child(std::size_t(level.end)).position());
  // Only the picture is switched off; the chest object itself is still placed and made active
  // below.
  enemy->require<platform::Image>().enabled = level.showChestBox;

  const game::Equation e = game::equationFor(level, engine().random().range(1, 20));
  attempt_ = game::attemptAtStart(level);
  // Set after attemptAtStart, which replaces the whole attempt; the same equation goes to the
  // manager, so the text shown and the rules start from equal numbers.
  attempt_.equation = e;
  blocks_ = game::switchableBlocks(level);
  equationManger->setData(e.a, e.b, e.c, e.d);
  textOf(messageText, "messageText").text = equationManger->getEquation();

  player->setActive(true);
  enemy->setActive(true);
}

// Any set short of all four is shown as one pair, chosen by the up bit alone: with it, up and
// down; without it, left and right.
void Game_Controller2::showButtons(std::uint8_t shown) {
  if ((shown & game::kAllButtons) == game::kAllButtons) {
    showAllButtonsAtScenePositions();
    return;
  }
  const bool upDown = shown & game::kUp;
  Object* first = upDown ? upButton : leftButton;
  Object* second = upDown ? downButton : rightButton;
  first->setActive(true);
  second->setActive(true);
  first->setPosition(middleLeftButton);
  second->setPosition(middleRightButton);
  (upDown ? leftButton : upButton)->setActive(false);
  (upDown ? rightButton : downButton)->setActive(false);
}

// Reads each button's own active flag, so a hidden parent does not change the answer.
std::uint8_t Game_Controller2::shownButtons() const {
  std::uint8_t shown = 0;
  if (upButton->activeSelf()) shown |= game::kUp;
  if (downButton->activeSelf()) shown |= game::kDown;
  if (leftButton->activeSelf()) shown |= game::kLeft;
  if (rightButton->activeSelf()) shown |= game::kRight;
  return shown;
}

void Game_Controller2::setButtonPlaces(const std::array<Vec3, 4>& places) {
  leftMostButton = places[0];
  middleLeftButton = places[1];
  middleRightButton = places[2];
  rightMostButton = places[3];
  // Before the start the buttons stand where the scene put them, which is where start
  // reads their places from.
  if (started() && shownButtons() != 0) showButtons(shownButtons());
}

void Game_Controller2::showAllButtonsAtScenePositions() {
  leftButton->setActive(true);
  rightButton->setActive(true);
  upButton->setActive(true);
  downButton->setActive(true);
  leftButton->setPosition(middleRightButton);
  rightButton->setPosition(rightMostButton);
  upButton->setPosition(leftMostButton);
  downButton->setPosition(middleLeftButton);
}

// Goes to the next record if the list has one, ends at lastLevel, and otherwise makes a new
// record. With 50 records and lastLevel 60, leaving place 50 adds record 51; after a step back to
// 50 that same record is used again, with no new draw.
void Game_Controller2::lextLevel() {
  redosCount = 0;
  if (std::size_t(currentLevel) < maps.size()) {
    clearMap();
    currentLevel += 1;
    renderMap(currentLevel);
    setLevelLabel();
    tellOpened();
  } else if (currentLevel >= lastLevel) {
    engine().loadScene("Finish_Scene");
  } else {
    showAllButtonsAtScenePositions();
    clearMap();
    // The new record must be in the list before currentLevel moves on, since renderMap refuses a
    // place past its end.
    genMap();
    currentLevel += 1;
    renderMap(currentLevel);
    setLevelLabel();
    tellOpened();
  }
}

LevelRecord makeGeneratedRecord(const GeneratedLevel& drawn) {
  return makeLevelRecord(drawn.map, drawn.startPoint, drawn.endPoint, drawn.steps, true, true, true, true, false);
}

void Game_Controller2::genMap() {
  maps.push_back(makeGeneratedRecord(drawLevel(engine().random(), engine().log(), shortestPathScript->path.astar)));
}

void Game_Controller2::downLevel() {
  // The first place has nothing before it, so the call does nothing there and reports nothing.
  if (currentLevel < 2) return;
  if (report) report->steppedBack();
  clearMap();
  currentLevel -= 1;
  renderMap(currentLevel);
  setLevelLabel();
  tellOpened();
}

// Lays the same record out again with a new random number for its equation. It does not count or
// report a retry; retryButtonDidClick does both before calling it.
void Game_Controller2::retry() {
  engine().audio().playClipAtPoint(retrySound, scene().mainCameraPosition, 1.0f);
  clearMap();
  renderMap(currentLevel);
}

void Game_Controller2::retryButtonDidClick() {
  if (report) report->retried();
  redosCount += 1;
  retry();
}

// Takes down what belongs to the level: the hint, the glow, the piece, the chest and the tiles.
// The pictures are put back because play may have changed them, and the next lay-out does not set
// them.
void Game_Controller2::clearMap() {
  if (hintPointer) hintPointer->stop();
  if (buttonGlow) buttonGlow->stop();
  objectOf(player, "player").setActive(false);
  objectOf(enemy, "enemy").setActive(false);
  player->require<platform::Image>().picture = playerWithOutKey;
  if (!closedChest.id.empty()) enemy->require<platform::Image>().picture = closedChest;
  if (!gird) return;
  for (Object* tile : gird->children()) {
    // Hidden at once, since a destroyed tile stays a child of the board until the frame ends and
    // would otherwise show beside the new ones.
    tile->setActive(false);
    scene().destroy(*tile);
  }
}

void Game_Controller2::helpLayerPopUpButtonDidClick() { objectOf(helpLayer, "helpLayer").setActive(true); }

void Game_Controller2::helpLayerDismissButtonDidClick() { objectOf(helpLayer, "helpLayer").setActive(false); }

void Game_Controller2::changeToHomeScene() {
  if (report) report->left();
  engine().log().line("clicked");
  engine().loadScene("Home_Scene");
}
