/*
 * Turns the home screen's clicks into scene changes, layer visibility and device calls. Play goes
 * through a delayed call found by name, which the constructor registers before a click can ask for
 * it, while update() asks the device each time whether to reveal the update button.
 */
#include "game/screens/home_controller.hpp"

#include <stdexcept>

#include "platform/engine.hpp"
#include "platform/scene.hpp"

namespace {
constexpr float kPlayDelay = 0.2f;  // seconds between the click and the game scene
}

Home_Controller::Home_Controller() {
  registerCall("changeToGameScene", [this] { changeToGameScene(); });
}

void Home_Controller::playClickSound() {
  engine().audio().playClipAtPoint(clickSound, scene().mainCameraPosition, 1.0f);
}

void Home_Controller::playButtonDidClick() {
  playClickSound();
  // The name must match the one registered in the constructor.
  invoke("changeToGameScene", kPlayDelay);
}

void Home_Controller::changeToGameScene() { engine().loadScene("Game_Scene"); }

void Home_Controller::helpLayerPopUpButtonDidClick() {
  if (!helpLayer) throw std::logic_error("Home_Controller.helpLayer is not set");
  playClickSound();
  helpLayer->setActive(true);
}

void Home_Controller::helpLayerDismissButtonDidClick() {
  if (!helpLayer) throw std::logic_error("Home_Controller.helpLayer is not set");
  helpLayer->setActive(false);
}

void Home_Controller::FindUsOnFacebookButtonDidClick() {
  if (!engine().device().openUrl(facebookUrl))
    engine().log().line("Could not open the Facebook page \"", facebookUrl, "\" in the browser");
}

// Once the button is active, activeSelf() ends the test early and the device is not asked again.
void Home_Controller::update(float) {
  // A new version may come while the screen is up (a teacher put it on the class's server).
  if (updateButton && !updateButton->activeSelf() && engine().device().updateReady()) updateButton->setActive(true);
}

void Home_Controller::updateButtonDidClick() {
  playClickSound();
  engine().device().applyUpdate();
}
