#include "game/board/game_controller2.hpp"

#include <array>
#include <stdexcept>
#include <string>

#include "game/equation/equation_manager.hpp"
#include "game/generator/level_draw.hpp"
#include "game/generator/shortest_path.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/levels/cell_codes.hpp"
#include "game/player/player_controller.hpp"
#include "game/screens/finish_words.hpp"
#include "platform/engine.hpp"
#include "platform/scene.hpp"

using platform::Object;
using platform::Vec3;

namespace {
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
  const std::array<platform::TemplateRef*, 32> byCode{
      &empty,         &squareWood,   &triangleWood,          &bomb,           &lwoodsphere,           &bluetriangle,
      &rocksphere,    &bluesquare,   &dwoodtriangle,         &liquidsquare,   &rocktriangle,          &blockh,
      &liquidsphere,  &blockj,       &blockk,                &blackhole,      &key,                   &door,
      &variableBlockATrigger,        &variableBlockA,        &variableBlockBTrigger,                  &variableBlockB,
      &wood_r_a_t,    &bluesphere,   &blue_r_a_t,            &greysphere,     &campfire,              &zombieVertical,
      &zombieHorizonal, &metalTriangle, &blueYSphere,        &trap};
  if (code < 0 || code >= int(byCode.size()))
    throw std::out_of_range("tile slots: no slot for code " + std::to_string(code) + ", expected 0 to 31");
  return *byCode[std::size_t(code)];
}

const platform::TemplateRef& Game_Controller2::templateForCode(int code, int cell) const {
  slotIndexForCode(code, cell);  // throws for a code outside 0..31, naming the cell
  const platform::TemplateRef& t = const_cast<Game_Controller2*>(this)->slotForCode(code);
  if (!t) throw std::runtime_error("level map: cell " + std::to_string(cell) + " holds code " + std::to_string(code) +
                                   ", whose tile slot " + std::string(slotName(code)) + " has no template");
  return t;
}

void Game_Controller2::start() {
  platform::Scene& s = scene();
  shortestPathScript = &s.requireWithTag("ShortestPathController").require<ShortestPath>();
  equationManger = &s.requireWithTag("EquationManager").require<Equation_Manager>();
  leftMostButton = objectOf(upButton, "upButton").position();
  middleLeftButton = objectOf(downButton, "downButton").position();
  middleRightButton = objectOf(leftButton, "leftButton").position();
  rightMostButton = objectOf(rightButton, "rightButton").position();
  gird = s.find("Grid");
  setLevelLabel();
  renderMap(currentLevel);
}

void Game_Controller2::setLevelLabel() { textOf(levelText, "levelText").text = "Level " + std::to_string(currentLevel); }

void Game_Controller2::renderMap(int renderLevel) {
  if (renderLevel < 1 || std::size_t(renderLevel) > maps.size())
    throw std::out_of_range("no level " + std::to_string(renderLevel) + ": the level list holds " +
                            std::to_string(maps.size()));
  objectOf(player, "player").setActive(false);
  objectOf(enemy, "enemy").setActive(false);
  if (!gird) throw std::runtime_error("level set-up: the scene has no object named \"Grid\"");

  const std::vector<int>& cells = maps[std::size_t(renderLevel - 1)].getIntList("map");
  if (cells.size() != 64)
    throw std::runtime_error("level record: key \"map\" holds " + std::to_string(cells.size()) +
                             " cells, expected 64");
  for (int i = 0; i < 64; ++i) {
    const platform::TemplateRef& recipe = templateForCode(cells[std::size_t(i)], i);
    Object& tile = scene().instantiate(*recipe, {0, 0, 0}, 0);
    tile.setParent(gird, true);
    tile.localScale = {1, 1, 1};
    // The board container moves the tile into its cell at the end of the frame.
    tile.localPosition = {0, 0, 0};
  }
  ++renderCount;
  startRoutine(CoWaitForPosition(renderLevel - 1));
}

platform::Routine Game_Controller2::CoWaitForPosition(int targetLevel) {
  const int render = renderCount;
  co_await platform::endOfFrame();
  // A later lay-out in the same frame (a retry or a step back pressed while this one was
  // under way) owns the board now: this one would only place the piece for a moment.
  if (render != renderCount) co_return;

  const LevelRecord& level = maps.at(std::size_t(targetLevel));
  int startPoint = level.getInt("startPoint");
  int endPoint = level.getInt("endPoint");

  Player_Controller& controller = player->require<Player_Controller>();
  controller.setPosition(gird->child(std::size_t(startPoint)).position());

  const LevelRecord& buttonDisplayTable = level.getRecord("buttonDisplay");
  bool showAll = buttonDisplayTable.getBool("showAll");
  bool showUpDown = buttonDisplayTable.getBool("showUpDown");
  (void)buttonDisplayTable.getBool("showLeftRight");

  const std::vector<int>& steps = level.getIntList("steps");
  if (steps.size() != 4)
    throw std::runtime_error("level record: key \"steps\" holds " + std::to_string(steps.size()) +
                             " counts, expected 4");
  controller.upSteps = steps[0];
  controller.downSteps = steps[1];
  controller.leftSteps = steps[2];
  controller.rightSteps = steps[3];

  auto label = [](Object* button) -> platform::Text& {
    for (Object* c : button->children())
      if (auto* t = c->get<platform::Text>()) return *t;
    throw std::runtime_error("button \"" + button->name() + "\" has no text label");
  };
  auto count = [](char sign, int n, const char* unit) {
    std::string text(1, sign);
    text += std::to_string(n);
    text += unit;
    return text;
  };
  label(upButton).text = count('+', steps[0], "x");
  label(downButton).text = count('-', steps[1], "x");
  label(leftButton).text = count('-', steps[2], "");
  label(rightButton).text = count('+', steps[3], "");

  bool _isShowArrow = level.getBool("showArrows");
  for (Object* button : {upButton, downButton, leftButton, rightButton}) {
    Object* arrow = button->findChild("ArrowImage");
    if (!arrow) throw std::runtime_error("button \"" + button->name() + "\" has no child \"ArrowImage\"");
    arrow->setActive(_isShowArrow);
  }

  if (showAll) {
    // A level that offers all four buttons shows them where the scene put them. Leaving
    // them as the level before left them would strand a player who stepped down from a
    // level of one pair on a level that needs the other.
    showAllButtonsAtScenePositions();
  } else if (showUpDown) {
    upButton->setActive(true);
    downButton->setActive(true);
    upButton->setPosition(middleLeftButton);
    downButton->setPosition(middleRightButton);
    leftButton->setActive(false);
    rightButton->setActive(false);
  } else {
    upButton->setActive(false);
    downButton->setActive(false);
    leftButton->setActive(true);
    rightButton->setActive(true);
    leftButton->setPosition(middleLeftButton);
    rightButton->setPosition(middleRightButton);
  }

  enemy->setPosition(gird->child(std::size_t(endPoint)).position());
  enemy->require<platform::Image>().enabled = level.getBool("showChestBox");

  int x = engine().random().range(1, 20);
  int deltaNumber = startPoint % 8 - endPoint % 8;
  int deltaX = endPoint / 8 - startPoint / 8;
  int a = deltaX + 1;
  int b = deltaNumber;
  int c = deltaX;
  int d = deltaNumber + x;
  equationManger->setData(a, b, c, d);
  textOf(messageText, "messageText").text = equationManger->getEquation();

  player->setActive(true);
  enemy->setActive(true);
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

void Game_Controller2::lextLevel() {
  redosCount = 0;
  if (std::size_t(currentLevel) < maps.size()) {
    clearMap();
    currentLevel += 1;
    renderMap(currentLevel);
    setLevelLabel();
  } else if (currentLevel >= kLastLevel) {
    engine().loadScene("Finish_Scene");
  } else {
    showAllButtonsAtScenePositions();
    clearMap();
    genMap();
    currentLevel += 1;
    renderMap(currentLevel);
    setLevelLabel();
  }
}

LevelRecord makeGeneratedRecord(const GeneratedLevel& drawn) {
  return makeLevelRecord(drawn.map, drawn.startPoint, drawn.endPoint, drawn.steps, true, true, true, true, false);
}

void Game_Controller2::genMap() {
  maps.push_back(makeGeneratedRecord(drawLevel(engine().random(), engine().log(), shortestPathScript->astar)));
}

void Game_Controller2::downLevel() {
  if (currentLevel < 2) return;
  clearMap();
  currentLevel -= 1;
  renderMap(currentLevel);
  setLevelLabel();
}

void Game_Controller2::retry() {
  engine().audio().playClipAtPoint(retrySound, scene().mainCameraPosition, 1.0f);
  clearMap();
  renderMap(currentLevel);
}

void Game_Controller2::retryButtonDidClick() {
  redosCount += 1;
  retry();
}

void Game_Controller2::clearMap() {
  objectOf(player, "player").setActive(false);
  objectOf(enemy, "enemy").setActive(false);
  player->require<platform::Image>().picture = playerWithOutKey;
  if (!closedChest.id.empty()) enemy->require<platform::Image>().picture = closedChest;
  if (!gird) return;
  for (Object* tile : gird->children()) {
    tile->setActive(false);
    scene().destroy(*tile);
  }
}

void Game_Controller2::helpLayerPopUpButtonDidClick() { objectOf(helpLayer, "helpLayer").setActive(true); }

void Game_Controller2::helpLayerDismissButtonDidClick() { objectOf(helpLayer, "helpLayer").setActive(false); }

void Game_Controller2::changeToHomeScene() {
  engine().log().line("clicked");
  engine().loadScene("Home_Scene");
}
