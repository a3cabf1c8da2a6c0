/*
 * Shows a zombie where the attempt's state puts it: update copies the walked position onto one
 * axis, and a new overlap asks for a turn. Both go through cellOf first, which fetches the
 * LevelFlow and the cell.
 */
#include "game/obstacles/walking_zombie.hpp"

#include "game/play/level_flow.hpp"
#include "platform/object.hpp"
#include "platform/scene.hpp"

int WalkingZombie::cellOf() {
  if (!gameController) gameController = &scene().requireWithTag("GameController").require<LevelFlow>();
  // A negative cell is looked up again on the next call.
  if (cell < 0) cell = gameController->cellOfTile(object());
  return cell;
}

void WalkingZombie::update(float) {
  if (cellOf() < 0) return;
  if (const std::optional<float> along = gameController->walk(cell)) object().localPosition.*axis = *along;
}

void WalkingZombie::onOverlapEnter(platform::Collider&) {
  if (cellOf() >= 0) gameController->turn(cell);
}

bool WalkingZombie::goingForward() const {
  if (!gameController || cell < 0) return true;
  const std::optional<std::size_t> zombie = game::zombieOf(gameController->attempt(), cell);
  return !zombie || gameController->attempt().walkers[*zombie].forward;
}
