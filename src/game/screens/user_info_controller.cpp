/*
 * Carries the player's name between the input field and GlobalData, then changes scene.
 */
#include "game/screens/user_info_controller.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "game/screens/global_data.hpp"
#include "game/screens/white_space.hpp"
#include "platform/components.hpp"
#include "platform/engine.hpp"

platform::InputField& User_Info_Controller::field() {
  if (!nameField) throw std::logic_error("User_Info_Controller.nameField is not set");
  return nameField->require<platform::InputField>();
}

void User_Info_Controller::start() {
  // With no name held the field is not looked up, so an unset nameField throws only later, on
  // confirming.
  if (!GlobalData::user_name.empty()) field().text = GlobalData::user_name;
}

void User_Info_Controller::ComfirmButtonDidClick() {
  std::string name = trimWhiteSpace(field().text);
  // A refused name leaves the held one unchanged.
  if (name.empty()) return;
  GlobalData::user_name = std::move(name);
  engine().loadScene("Game_Scene");
}

void User_Info_Controller::HomeButtonDidClick() { engine().loadScene("Home_Scene"); }
