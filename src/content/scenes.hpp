#pragma once

#include <string>

#include "content/name_scene.hpp"
#include "platform/engine.hpp"

namespace content {

// The two addresses the game is set up with; the command line and the environment can
// change them (see app/settings.hpp).
struct Settings {
  // The score service's base address. The score endpoint is appended to it as text.
  std::string scoreUrl = "http://localhost:8080/api/v2/";
  // The game's page, opened by the home screen's Facebook button.
  std::string facebookUrl = "https://www.facebook.com/";
};

// The scene the app opens on: the name-entry screen, the only way to give a name.
inline constexpr const char* kFirstScene = kNameSceneName;

// Registers every scene of the game with the engine.
void registerScenes(platform::Engine& engine, const Settings& settings = Settings{});

}  // namespace content
