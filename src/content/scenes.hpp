#pragma once

#include <string>
#include <vector>

#include "content/name_scene.hpp"
#include "game/levels/level_record.hpp"
#include "platform/engine.hpp"

namespace content {

// The two addresses the game is set up with; the command line and the environment can
// change them (see app/settings.hpp).
struct Settings {
  // The score service's base address. The score endpoint is appended to it as text.
  std::string scoreUrl = "http://localhost:8080/api/v2/";
  // The game's page, opened by the home screen's Facebook button.
  std::string facebookUrl = "https://www.facebook.com/";
  // A teacher's levels, played from their first in place of the built-in game; none for
  // the built-in game. Each has been read with all its checks and solved (app/level_pack).
  std::vector<LevelRecord> levels = {};
  // Beside `levels`, each one's number as the teacher gave it, which it is shown, posted and
  // told by: a level of theirs left out leaves a gap. None: numbered from 1 in their order.
  std::vector<int> levelNumbers = {};
  // Which of them the game scene opens on, from 1 (a screenshot's --level).
  int packOpeningLevel = 1;
  // The pack's title, when its file gives one: told with each of its levels' play events.
  std::string packTitle = {};
  // What the first screens say in a box under their buttons of a teacher's levels that were
  // left out or refused: a heading line, then a line each (see makeNotice).
  std::string notice = {};
};

// The scene the app opens on: the name-entry screen, the only way to give a name.
inline constexpr const char* kFirstScene = kNameSceneName;

// Registers every scene of the game with the engine.
void registerScenes(platform::Engine& engine, const Settings& settings = Settings{});

}  // namespace content
