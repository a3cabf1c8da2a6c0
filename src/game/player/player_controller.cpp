#include "game/player/player_controller.hpp"

#include "game/board/game_controller2.hpp"
#include "game/equation/equation_manager.hpp"
#include "game/scores/post_data_script.hpp"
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
  gameController = &s.requireWithTag("GameController").require<Game_Controller2>();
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
  isCanMove = true;
  collectedItems.clear();
  stepsMoved = 0;
  startTime = float(engine().clock().time());
}

bool Player_Controller::isAtRest() const { return !isCanMove || object().localPosition == targetPos; }

void Player_Controller::move(Vec3 direction, int steps) {
  stepsMoved += 1;
  // From the target, not from where the piece is: quick presses add up.
  targetPos += direction * (100.0f * float(steps));
  playMovementAudio();
}

void Player_Controller::goUp() {
  if (!isCanMove) return;
  move({0, 1, 0}, upSteps);
  equationManger->addx(upSteps);
  messageText->require<platform::Text>().text = equationManger->getEquation();
}

void Player_Controller::goDown() {
  if (!isCanMove) return;
  move({0, -1, 0}, downSteps);
  equationManger->subx(downSteps);
  messageText->require<platform::Text>().text = equationManger->getEquation();
}

void Player_Controller::goLeft() {
  if (!isCanMove) return;
  move({-1, 0, 0}, leftSteps);
  equationManger->sub(leftSteps);
  messageText->require<platform::Text>().text = equationManger->getEquation();
}

void Player_Controller::goRight() {
  if (!isCanMove) return;
  move({1, 0, 0}, rightSteps);
  equationManger->add(rightSteps);
  messageText->require<platform::Text>().text = equationManger->getEquation();
}

void Player_Controller::playMovementAudio() {
  if (movementAudio) engine().audio().playClipAtPoint(movementAudio, scene().mainCameraPosition, 1.0f);
}

void Player_Controller::onOverlapEnter(platform::Collider& other) { (void)other; }

void Player_Controller::postUserData() {}

void Player_Controller::win() {
  gameController->lextLevel();
  obstadesCount = 0;
}

void Player_Controller::fail() {
  gameController->retry();
  obstadesCount += 1;
}
