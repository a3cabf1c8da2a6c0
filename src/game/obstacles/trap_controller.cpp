#include "game/obstacles/trap_controller.hpp"

#include "game/play/level_flow.hpp"
#include "platform/engine.hpp"
#include "platform/scene.hpp"

void Trap_Controller::start() { gameController = &scene().requireWithTag("GameController").require<LevelFlow>(); }

void Trap_Controller::onOverlapStay(platform::Collider& other) {
  // Only a piece at rest on the trap's cell springs it, not one gliding across.
  if (!platform::samePlace(other.object().position(), object().position())) return;
  const std::uint8_t shown = gameController->attempt().shown;
  if (gameController->standOnTrap().what != game::Happened::SwappedButtons) return;
  engine().log().line(shown & game::kUp ? "111" : "222");
}

void Trap_Controller::onOverlapExit(platform::Collider&) {
  engine().log().line("333");
  gameController->leaveTrap();
}
