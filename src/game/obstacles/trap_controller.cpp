#include "game/obstacles/trap_controller.hpp"

#include "game/board/game_controller2.hpp"
#include "platform/engine.hpp"
#include "platform/scene.hpp"

void Trap_Controller::start() {
  gameControllerObject = &scene().requireWithTag("GameController");
  gameController = &gameControllerObject->require<Game_Controller2>();
  switchCount = 0;
}

void Trap_Controller::onOverlapStay(platform::Collider& other) {
  // Only a piece at rest on the trap's cell springs it, not one gliding across.
  if (!platform::samePlace(other.object().position(), object().position())) return;
  if (switchCount > 0) return;
  Game_Controller2& g = *gameController;
  if (g.upButton->activeSelf()) {
    engine().log().line("111");
    g.leftButton->setActive(true);
    g.rightButton->setActive(true);
    g.leftButton->setPosition(g.middleLeftButton);
    g.rightButton->setPosition(g.middleRightButton);
    g.upButton->setActive(false);
    g.downButton->setActive(false);
  } else if (g.leftButton->activeSelf()) {
    engine().log().line("222");
    g.upButton->setActive(true);
    g.downButton->setActive(true);
    g.upButton->setPosition(g.middleLeftButton);
    g.downButton->setPosition(g.middleRightButton);
    g.leftButton->setActive(false);
    g.rightButton->setActive(false);
  } else {
    return;
  }
  switchCount += 1;
}

void Trap_Controller::onOverlapExit(platform::Collider&) {
  engine().log().line("333");
  switchCount = 0;
}
