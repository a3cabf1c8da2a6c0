#include "game/board/hint_controller.hpp"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "game/play/failure_banner.hpp"
#include "game/board/game_controller2.hpp"
#include "game/board/hint_pointer.hpp"
#include "game/player/player_controller.hpp"
#include "game/rules/tiles.hpp"
#include "game/scores/play_report.hpp"
#include "game/solver/hint.hpp"
#include "platform/components.hpp"
#include "platform/scene.hpp"

using platform::Object;
using platform::Vec3;

std::optional<game::Attempt> attemptNow(const Game_Controller2& controller, const Player_Controller& piece) {
  const Object* grid = controller.grid();
  if (!controller.level() || !grid || !piece.object().activeInHierarchy()) return std::nullopt;
  if (!piece.canMove() || !piece.isAtRest()) return std::nullopt;
  return controller.attempt();
}

void HintController::hintButtonDidClick() {
  if (!pointer || !controller || !piece) return;
  wanted = true;
  askedOn = controller->getCurrentLevel();
}

void HintController::update(float) {
  if (!wanted) return;
  // A hint asked on a level that has since been won (or left) is not owed any more.
  if (askedOn != controller->getCurrentLevel()) {
    wanted = false;
    return;
  }
  const std::optional<game::Attempt> attempt = attemptNow(*controller, *piece);
  if (!attempt) return;  // the piece is moving, or an attempt is ending: the hint waits
  wanted = false;
  const solver::Hint hint = solver::hintFrom(*controller->level(), geometry, *attempt);
  if (!hint.winRemains) {
    if (banner) banner->show("No way on from here \u2014 try again", 0);
    if (retryButton) pointer->pulse(*retryButton);
    if (report) report->hintShown(std::nullopt);
    return;
  }
  const game::Press press = *game::pressOfLetter(hint.press);
  Object* button = std::array{upButton, downButton, leftButton, rightButton}[std::size_t(press)];
  if (!button) return;
  // Up the board is +y.
  const Vec3 way{float(game::wayOf(press).column), -float(game::wayOf(press).row), 0};
  const Vec3 to = piece->object().position() + way * (game::kUnitsPerStep * float(controller->level()->stepOf(press)));
  pointer->point(*button, piece->object(), to);
  if (report) report->hintShown(hint.press);
}
