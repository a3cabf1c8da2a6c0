#include "game/player/player_controller.hpp"

#include <algorithm>


#include "game/play/failure_banner.hpp"
#include "game/play/level_flow.hpp"
#include "game/equation/equation_manager.hpp"
#include "game/equation/step_caption.hpp"
#include "game/obstacles/variable_block_controller.hpp"
#include "game/rules/attempt.hpp"
#include "game/scores/play_report.hpp"
#include "game/scores/post_data_script.hpp"
#include "game/scores/score_form.hpp"
#include "game/screens/global_data.hpp"
#include "platform/engine.hpp"
#include "platform/scene.hpp"

using platform::Vec3;

Player_Controller::Player_Controller() {
  registerCall("win", [this] { win(); });
  registerCall("fail", [this] { fail(); });
}

void Player_Controller::awake() {
  // The piece's own parts are there from the start: a level can be laid out (and the
  // piece placed) before the piece's first frame.
  boxCollider = &object().require<platform::Collider>();
  rb = &object().require<platform::Body2D>();
  anim = &object().require<platform::Animator>();
}

void Player_Controller::start() {
  platform::Scene& s = scene();
  equationManger = &s.requireWithTag("EquationManager").require<Equation_Manager>();
  gameController = &s.requireWithTag("GameController").require<LevelFlow>();
  post = &s.require("PostData").require<PostDataScript>();
  targetPos = object().localPosition;
  startTime = float(engine().clock().time());
}

void Player_Controller::update(float dt) {
  if (!isCanMove) return;
  object().localPosition = platform::moveTowards(object().localPosition, targetPos, speed * dt);
}

void Player_Controller::setPosition(Vec3 position) {
  object().setPosition(position);
  targetPos = object().localPosition;
  boxCollider->enabled = true;
  boxCollider->isTrigger = true;
  rb->isKinematic = true;
  // Nothing of the last attempt's end comes along: not the throw of a knock-back, not the
  // look of a piece that died.
  rb->velocity = {};
  anim->rebind();
  if (equationHighlighted) {
    messageText->require<platform::Text>().colour = equationColour;
    equationHighlighted = false;
  }
  isCanMove = true;
  stepsMoved = 0;
  startTime = float(engine().clock().time());
}

// A piece hidden while its level is laid out again takes no press: the lay-out would undo
// the move, but not the sound of it or the change to the equation it writes.
bool Player_Controller::takesPresses() const { return isCanMove && object().activeInHierarchy(); }

bool Player_Controller::isAtRest() const { return !isCanMove || object().localPosition == targetPos; }

void Player_Controller::pressed(game::Press press, int steps) {
  if (!takesPresses()) return;
  if (report) report->pressed(game::letterOf(press));
  stepsMoved += 1;
  gameController->pressed(press);
  // From the target, not from where the piece is: quick presses add up. Up the board is +y.
  const game::PressWay& way = game::wayOf(press);
  targetPos += Vec3{float(way.column), -float(way.row), 0} * (game::kUnitsPerStep * float(steps));
  playMovementAudio();
  // The equation on screen is the attempt's.
  const game::Equation& e = gameController->attempt().equation;
  equationManger->setData(e.a, e.b, e.c, e.d);
  setMessage(equationManger->getEquation());
  if (stepCaption) stepCaption->showPress(press, steps, e);
}

void Player_Controller::goUp() { pressed(game::Press::Up, upSteps); }
void Player_Controller::goDown() { pressed(game::Press::Down, downSteps); }
void Player_Controller::goLeft() { pressed(game::Press::Left, leftSteps); }
void Player_Controller::goRight() { pressed(game::Press::Right, rightSteps); }

void Player_Controller::playMovementAudio() {
  if (movementAudio) engine().audio().playClipAtPoint(movementAudio, scene().mainCameraPosition, 1.0f);
}

void Player_Controller::setMessage(const std::string& text) { messageText->require<platform::Text>().text = text; }

void Player_Controller::sayWhyItFailed(const std::string& message, float untilRetry) {
  setMessage(message);
  if (stepCaption) stepCaption->clear();
  if (failureBanner) failureBanner->show(message, untilRetry);
}

// A win a child notices: the chest opens where it stands and the solved equation lights up.
void Player_Controller::showTheWin() {
  auto& chestPicture = scene().requireWithTag("Finish").require<platform::Image>();
  if (!chestPicture.enabled) chestPicture.enabled = true;
  if (!openChest.id.empty()) chestPicture.picture = openChest;
  if (solvedEquationColour != 0) {
    auto& line = messageText->require<platform::Text>();
    if (!equationHighlighted) equationColour = line.colour;
    line.colour = solvedEquationColour;
    equationHighlighted = true;
  }
}

void Player_Controller::playAtCamera(const platform::SoundClip& clip) {
  engine().audio().playClipAtPoint(clip, scene().mainCameraPosition, 1.0f);
}

void Player_Controller::halt() {
  boxCollider->isTrigger = false;
  isCanMove = false;
}

void Player_Controller::knockBack() {
  boxCollider->isTrigger = false;
  boxCollider->enabled = false;
  isCanMove = false;
  rb->isKinematic = false;
  rb->velocity = {-2, 2, 0};
}

void Player_Controller::haltAndFail(const std::string& message, const platform::SoundClip& sound, float delay) {
  sayWhyItFailed(message, delay);
  halt();
  playAtCamera(sound);
  invoke("fail", delay);
}

void Player_Controller::knockBackAndFail(const std::string& message, const platform::SoundClip& sound, bool bomb,
                                         float delay) {
  sayWhyItFailed(message, delay);
  knockBack();
  if (bomb) anim->setTrigger(dieHash);
  playAtCamera(sound);
  if (bomb) scene().instantiate(*explosion, object().position(), engine().random().range(0.0f, 360.0f));
  invoke("fail", delay);
}

void Player_Controller::onOverlapEnter(platform::Collider& other) {
  platform::Object& touched = other.object();
  const std::string& tag = touched.tag();

  if (tag == "Finish") {
    // Solved exactly when the piece is heading for the chest's cell: the rules' chest.
    const bool solved = gameController->touchChest().what == game::Happened::Won;
    std::string equation = equationManger->getEquation();
    if (!solved) {
      // The chest met on the way to another cell.
      if (report) report->endedAtChest();
      haltAndFail(equation + " not solved!", BlackholeAudio, 1.0f);
      return;
    }
    setMessage(equation + " Level Complete!");
    if (stepCaption) stepCaption->showWords("x is " + std::to_string(equationManger->getD()) + "!");
    halt();
    playAtCamera(winAudio);
    // The sparkle is for the eye alone: asked for less motion, the open chest and the words
    // tell the win.
    if (!engine().device().reducedMotion()) {
      Vec3 at = object().position();
      scene().instantiate(*JewelryFlash, {at.x, at.y, 1}, 0);
    }
    // Before the move to the next level, so the report carries this level's failures.
    postUserData();
    if (report) report->won(stepsMoved, secondsOnLevel());
    showTheWin();
    invoke("win", game::kWinSeconds);
    return;
  }
  // Every tile's touch is the tile table's (game/rules/tiles.hpp), decided by the rules as
  // the solvers decide it: only the scene's own part (what is held, what is closed) is read
  // here.
  const game::TileKind* kind = game::tileKindWithTag(tag);
  if (!kind) return;
  const int cell = gameController->cellOfTile(touched);
  if (cell < 0) return;
  const game::Step step = gameController->touchTile(cell);
  switch (step.what) {
    case game::Happened::Lost: failFrom(*kind, touched); break;
    case game::Happened::TookKey:
      // News on the strip: the equation stays in view, the press's step under it.
      if (failureBanner)
        failureBanner->say(std::string(kind->touch.message), newsSeconds);
      else
        setMessage(std::string(kind->touch.message));
      playAtCamera(clipOf(kind->touch.sound));
      touched.require<platform::Image>().enabled = false;
      other.enabled = false;
      object().require<platform::Image>().picture = PlayerWithKey;
      break;
    case game::Happened::ClosedBlock:
      // The first block of the switch's letter in cell order (level 25 has two of one).
      gameController->tileOn(step.cell).require<Variable_Block_Controller>().close();
      break;
    default: break;
  }
}

void Player_Controller::failFrom(const game::TileKind& kind, const platform::Object& tile) {
  // Where the tile stands now: its own cell, or for a zombie the one it has walked to.
  if (report) report->endedAtTile(kind.tag, gameController->cellAt(tile.position()));
  const game::Touch& touch = kind.touch;
  if (touch.stopping == game::Stopping::KnockBack)
    knockBackAndFail(std::string(touch.message), clipOf(touch.sound), touch.explodes, touch.delay);
  else
    haltAndFail(std::string(touch.message), clipOf(touch.sound), touch.delay);
}

const platform::SoundClip& Player_Controller::clipOf(game::TouchSound sound) const {
  static const platform::SoundClip kSilence{};
  switch (sound) {
    case game::TouchSound::Bumped: return bumpedAudio;
    case game::TouchSound::Explosion: return ExplosionAudio;
    case game::TouchSound::Blackhole: return BlackholeAudio;
    case game::TouchSound::GotKey: return GotKeyAudio;
    case game::TouchSound::None: break;
  }
  return kSilence;
}

void Player_Controller::postUserData() {
  platform::Form form{
      {"name", GlobalData::user_name},
      {"udid", engine().device().uniqueId()},
      {"steps", std::to_string(stepsMoved)},
      {"level", std::to_string(gameController->getCurrentLevel())},
      {"duration", formatDuration(secondsOnLevel(), engine().device().decimalSeparator())},
      {"redos", std::to_string(gameController->getRedosCount())},
      {"obstades", std::to_string(obstadesCount)},
  };
  post->PostData("/kelvark/scores", form);
}

float Player_Controller::secondsOnLevel() const { return float(engine().clock().time()) - startTime; }

void Player_Controller::win() {
  gameController->lextLevel();
  obstadesCount = 0;
}

void Player_Controller::fail() {
  gameController->retry();
  obstadesCount += 1;
}
