/*
 * Reads the state of a game scene between frames and plays it by clicks. look() finds the scene's
 * objects and keeps the pointers for the current frame; the accessors read them, and pieceAtRest,
 * settled and laidOut are tests built on top. runUntil repeats such a test, running frames through
 * the caller's callback, and press joins a click to that wait. The objects belong to the scene, so
 * ask for a pointer again after a frame has run.
 */
#include "app/game_view.hpp"

#include "game/board/hint_pointer.hpp"

#include "game/levels/level.hpp"

#include "content/game_scene.hpp"
#include "game/board/game_controller2.hpp"
#include "game/player/player_controller.hpp"

namespace app {

using platform::Object;

// Does nothing when the frame and the scene are those of the last look; lookedAt_ starts at the
// largest value, so that the first call does look. Every slot is cleared before the search, so
// outside the game scene they stay null, while scene_ is still set for control() and hint().
void GameView::look() {
  platform::Scene* scene = engine_.scene();
  const std::uint64_t frame = engine_.frameCount();
  if (frame == lookedAt_ && scene == scene_) return;
  lookedAt_ = frame;
  scene_ = scene;
  piece_ = controller_ = grid_ = levelLabel_ = message_ = nullptr;
  buttons_.fill(nullptr);
  if (!inGame()) return;
  // In the order of game::Press, whose values button() uses as indexes into buttons_.
  const std::array<std::string_view, 4> buttonNames = {content::names::kUp, content::names::kDown,
                                                       content::names::kLeft, content::names::kRight};
  // Where several objects share a name, the first in the scene's order keeps the slot.
  auto first = [](Object*& slot, Object* o) {
    if (!slot) slot = o;
  };
  // All of them stand at the top of the scene, outside the board.
  for (Object* o : scene->roots()) {
    // A destroyed object can still be among the roots; passing over it leaves the slot to a live
    // one of the same name.
    if (o->destroyed()) continue;
    const std::string& name = o->name();
    if (name == content::names::kPlayer) first(piece_, o);
    else if (name == content::names::kController) first(controller_, o);
    else if (name == content::names::kGrid) first(grid_, o);
    else if (name == content::names::kLevel) first(levelLabel_, o);
    else if (name == content::names::kMessage) first(message_, o);
    else
      for (std::size_t i = 0; i < 4; ++i)
        if (name == buttonNames[i]) first(buttons_[i], o);
  }
}

bool GameView::inGame() { return engine_.scene() && engine_.scene()->name() == "Game_Scene"; }

Player_Controller* GameView::piece() {
  look();
  return piece_ ? piece_->get<Player_Controller>() : nullptr;
}

Game_Controller2* GameView::controller() {
  look();
  return controller_ ? controller_->get<Game_Controller2>() : nullptr;
}

int GameView::level() {
  Game_Controller2* c = controller();
  return c ? c->getCurrentLevel() : 0;
}

std::string GameView::levelLabel() {
  look();
  return levelLabel_ ? levelLabel_->require<platform::Text>().text : "";
}

std::uint64_t GameView::layout() {
  // A new lay-out shows as new tiles on the board with the piece placed among them.
  look();
  // The first tile's id stands for the whole lay-out, as replaced tiles bring another id.
  if (grid_ && piece_ && piece_->activeSelf() && grid_->childCount() > 0) return grid_->child(0).id();
  return 0;
}

std::string GameView::message() {
  look();
  return message_ ? message_->require<platform::Text>().text : "";
}

Object* GameView::button(char letter) {
  look();
  const std::optional<game::Press> press = game::pressOfLetter(letter);
  return press ? buttons_[std::size_t(*press)] : nullptr;
}

Object* GameView::control(char letter) {
  // The hint and retry buttons have no slot and are looked up by name in the scene at each call.
  if (letter != 'T' && letter != 'A') return button(letter);
  look();
  return scene_ ? scene_->find(letter == 'T' ? content::names::kHint : content::names::kRetry) : nullptr;
}

std::string GameView::buttons() {
  std::string offered;
  for (char letter : game::kPressLetters)
    if (Object* b = button(letter); b && b->activeSelf()) offered += letter;
  return offered;
}

bool GameView::pieceAtRest() {
  Player_Controller* p = piece();
  return !p || p->isAtRest();
}

bool GameView::settled() {
  Player_Controller* p = piece();
  // No piece, or a hidden one, counts as rest, so settled() can hold between levels too.
  const bool rest = !p || !p->object().activeSelf() || p->isAtRest();
  return rest && !engine_.hasPendingWork();
}

bool GameView::laidOut() {
  Player_Controller* p = piece();
  // settled() alone would accept a missing or hidden piece, so the piece is asked for first.
  return p && p->object().activeSelf() && p->canMove() && settled();
}

bool GameView::runUntil(const std::function<bool()>& done, double seconds) {
  const double end = engine_.clock().time() + seconds;
  while (!done()) {
    // `done` is tested before the time, so a state reached by the last frame still counts. The
    // small allowance keeps rounding in the summed frame times from adding a frame.
    if (engine_.clock().time() >= end - 1e-9) return false;
    frame_();
  }
  return true;
}

bool GameView::press(char letter) {
  Object* b = button(letter);
  if (!b || !b->activeInHierarchy()) return false;
  engine_.queueInput({platform::InputEvent::Kind::ClickNamed, b->name(), {}, {}});
  // Before this frame the piece is still at rest from the last press, and the wait would end at
  // once.
  frame_();
  // The outcome of the wait is not passed on: true means that the click was made, even if the
  // piece still moves after kPressSeconds.
  runUntil([&] { return pieceAtRest(); }, kPressSeconds);
  return true;
}

std::string GameView::hint() {
  look();
  const platform::Object* arrow = scene_ ? scene_->find(content::names::kHintArrow) : nullptr;
  const HintPointer* pointer = arrow ? arrow->get<HintPointer>() : nullptr;
  if (pointer && pointer->isWaiting()) return "hint wait";
  if (!pointer || !pointer->isShown() || !pointer->pulsed()) return "hint none";
  // Compares objects, not names; a pulsed button that is none of the four directions is reported
  // as retry.
  for (char letter : {'U', 'D', 'L', 'R'})
    if (button(letter) == pointer->pulsed()) return std::string("hint ") + letter;
  return "hint retry";
}

}  // namespace app
