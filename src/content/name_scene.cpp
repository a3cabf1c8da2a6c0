#include "content/name_scene.hpp"

#include "content/layout.hpp"
#include "content/ui.hpp"
#include "game/screens/user_info_controller.hpp"

namespace content {

using platform::Vec3;

void buildNameScene(platform::Scene& scene, const std::string& notice) {
  makeBackground(scene);
  makeLabel(scene, nullptr, "Title", {0, 450, 0}, "X Marks", 120);
  makeLabel(scene, nullptr, "Line", {0, 250, 0}, "What is your name?", 56);

  platform::Object& fieldObject = scene.create(name_names::kNameField);
  fieldObject.localPosition = {0, 100, 0};
  fieldObject.add<platform::Image>(platform::Picture{"panel"}, Vec3{640, 110, 0});
  auto& field = fieldObject.add<platform::InputField>();
  field.placeholder = "Type your name";
  // A name fits the score table and the class page; a pasted page of text is cut here.
  field.characterLimit = kNameCharacterLimit;
  field.size = {640, 110, 0};
  field.focused = true;  // the keyboard goes to the name at once

  auto& info = scene.create(name_names::kController).add<User_Info_Controller>();
  info.nameField = &fieldObject;

  makeButton(scene, nullptr, name_names::kConfirm, {0, -100, 0}, {360, 140, 0}, "button/control", "Play",
             [&info] { info.ComfirmButtonDidClick(); });
  makeButton(scene, nullptr, name_names::kHome, {0, -280, 0}, {360, 120, 0}, "button/control", "Home",
             [&info] { info.HomeButtonDidClick(); });
  makeNotice(scene, notice);
}

}  // namespace content
