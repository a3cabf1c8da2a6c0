#pragma once

#include <string>

#include "platform/scene.hpp"

namespace content {

// The name-entry screen's scene. It follows the other scenes' pattern, the name of its
// controller with "_Scene" (User_Info_Controller on "User_Info_Scene", as Home_Controller
// is on "Home_Scene"), so that the one scene no game operation loads still reads as one
// of the family wherever it is started from.
inline constexpr const char* kNameSceneName = "User_Info_Scene";

// Names of the name-entry screen's objects that tools and tests reach.
namespace name_names {
inline constexpr const char* kController = "UserInfoController";
inline constexpr const char* kNameField = "NameField";
inline constexpr const char* kConfirm = "ConfirmButton";
inline constexpr const char* kHome = "HomeButton";
}  // namespace name_names

// The most characters (code points) a name may have: the name field takes no more.
inline constexpr int kNameCharacterLimit = 32;

// `notice`: a line shown at the foot of the screen (see makeNotice); none when empty.
void buildNameScene(platform::Scene& scene, const std::string& notice = {});

}  // namespace content
