#pragma once

#include "platform/behaviour.hpp"
#include "platform/components.hpp"
#include "platform/object.hpp"

// The name-entry screen: the name typed here goes with every score of this run.
class User_Info_Controller : public platform::Behaviour {
 public:
  // The object with the single-line input field for the name.
  platform::Object* nameField = nullptr;

  // Shows the name already confirmed in this run, if there is one.
  void start() override;
  // Takes the typed name without the white space at its ends and goes to the game; a
  // blank name is refused without a word and the screen stays. ("Comfirm" is the game's own
  // spelling, which its notes and tests use: kept as it is.)
  void ComfirmButtonDidClick();
  // Back to the home screen; the typed text is dropped and the held name kept.
  void HomeButtonDidClick();

 private:
  platform::InputField& field();
};
