#pragma once

#include <string>

#include "platform/scene.hpp"

namespace content {

// Names of the home screen's objects that tools and tests reach.
namespace home_names {
inline constexpr const char* kController = "HomeController";
inline constexpr const char* kPlay = "PlayButton";
inline constexpr const char* kHelp = "HelpButton";
inline constexpr const char* kHelpLayer = "HelpLayer";
inline constexpr const char* kHelpClose = "HelpCloseButton";
inline constexpr const char* kFacebook = "FacebookButton";
inline constexpr const char* kUpdate = "UpdateButton";
}  // namespace home_names

// The home screen; its Facebook button opens `facebookUrl`.
// `notice`: a line shown at the foot of the screen (see makeNotice); none when empty.
void buildHomeScene(platform::Scene& scene, const std::string& facebookUrl, const std::string& notice = {});

}  // namespace content
