#pragma once

#include <string>

#include "platform/assets.hpp"
#include "platform/behaviour.hpp"
#include "platform/object.hpp"

// The home screen: into the game, the help layer, and the game's Facebook page.
class Home_Controller : public platform::Behaviour {
 public:
  Home_Controller();

  platform::Object* helpLayer = nullptr;
  // Hidden until the device has a newer version of the game ready; a click starts it.
  platform::Object* updateButton = nullptr;
  platform::SoundClip clickSound;
  // The Facebook page's address, from the game's settings.
  std::string facebookUrl;

  // Click sound now, the game scene 0.2 s later; the screen keeps taking clicks meanwhile.
  void playButtonDidClick();
  void changeToGameScene();
  void helpLayerPopUpButtonDidClick();
  void helpLayerDismissButtonDidClick();
  // Opens the page in the system's browser, without a sound.
  // (Its capital F is the game's own, as its notes name it: kept as it is.)
  void FindUsOnFacebookButtonDidClick();
  void updateButtonDidClick();

  void update(float dt) override;

 private:
  void playClickSound();
};
