#include "game/obstacles/trap_controller.hpp"

#include "game/board/game_controller2.hpp"
#include "game/rules/attempt.hpp"
#include "platform/engine.hpp"
#include "platform/scene.hpp"

void Trap_Controller::start() {
  gameControllerObject = &scene().requireWithTag("GameController");
  gameController = &gameControllerObject->require<Game_Controller2>();
  switchCount = 0;
  gameController->setTrapsArmed(true);
}

void Trap_Controller::onOverlapStay(platform::Collider& other) {
  // Only a piece at rest on the trap's cell springs it, not one gliding across.
  if (!platform::samePlace(other.object().position(), object().position())) return;
  Game_Controller2& g = *gameController;
  game::Attempt trap;
  trap.shown = g.shownButtons();
  trap.trapArmed = switchCount == 0;
  if (game::standOnTrap(trap).what != game::Happened::SwappedButtons) return;
  engine().log().line(g.shownButtons() & game::kUp ? "111" : "222");
  g.showButtons(trap.shown);
  switchCount += 1;
  g.setTrapsArmed(false);
}

void Trap_Controller::onOverlapExit(platform::Collider&) {
  engine().log().line("333");
  switchCount = 0;
  gameController->setTrapsArmed(true);
}
