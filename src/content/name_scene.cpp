#include "content/name_scene.hpp"

#include "content/layout.hpp"
#include "content/placements.hpp"
#include "content/ui.hpp"
#include "game/screens/user_info_controller.hpp"

namespace content {

namespace {

using layout::kBesideX;
using platform::Vec3;

// Upright, one column; sideways, the name at the left, high enough to stay clear of a
// phone's keyboard, and Play beside it.
constexpr Vec3 kFieldSize{640, 110, 0};
constexpr layout::Places kTitle{{{0, 450, 0}}, {{0, 350, 0}}};
constexpr layout::Places kLine{{{0, 250, 0}}, {{0, 215, 0}}};
constexpr layout::Places kField{{{0, 100, 0}, kFieldSize}, {{0, 90, 0}, kFieldSize}};
constexpr layout::Places kConfirm{{{0, -100, 0}, {360, 140, 0}}, {{kBesideX, 90, 0}, {360, 140, 0}}};
constexpr layout::Places kHome{{{0, -280, 0}, {360, 120, 0}}, {{kBesideX, -90, 0}, {360, 120, 0}}};
// Under Home to the canvas's foot; sideways, under the name at the left.
constexpr layout::Places kNoticeRoom{{{0, -575, 0}, {layout::kNoticeWidth, 410, 0}},
                                     {{0, -205, 0}, {layout::kNoticeWidth, 420, 0}}};

}  // namespace

void buildNameScene(platform::Scene& scene, const std::string& notice) {
  Placements& places = makePlacements(scene);
  makeBackground(places);
  makeLabel(places, nullptr, "Title", kTitle, "X Marks", 120);
  makeLabel(places, nullptr, "Line", kLine, "What is your name?", 56);

  platform::Object& fieldObject = scene.create(name_names::kNameField);
  fieldObject.add<platform::Image>(platform::Picture{"panel"}, Vec3{});
  auto& field = fieldObject.add<platform::InputField>();
  field.placeholder = "Type your name";
  // A name fits the score table and the class page; a pasted page of text is cut here.
  field.characterLimit = kNameCharacterLimit;
  field.focused = true;  // the keyboard goes to the name at once
  places.place(fieldObject, kField);

  auto& info = scene.create(name_names::kController).add<User_Info_Controller>();
  info.nameField = &fieldObject;

  makeButton(places, nullptr, name_names::kConfirm, kConfirm, "button/control", "Play",
             [&info] { info.ComfirmButtonDidClick(); });
  makeButton(places, nullptr, name_names::kHome, kHome, "button/control", "Home",
             [&info] { info.HomeButtonDidClick(); });
  makeNotice(places, notice, kNoticeRoom);
}

}  // namespace content
