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
  const std::uint8_t shown = g.shownButtons();
  const std::optional<std::uint8_t> swapped = game::trapSwap(shown, switchCount == 0);
  if (!swapped) return;
  engine().log().line(shown & game::kUp ? "111" : "222");
  g.showButtons(*swapped);
  switchCount += 1;
  g.setTrapsArmed(false);
}

void Trap_Controller::onOverlapExit(platform::Collider&) {
  engine().log().line("333");
  switchCount = 0;
  gameController->setTrapsArmed(true);
}
