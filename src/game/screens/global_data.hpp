#pragma once

#include <string>

// What survives a change of scene: the player's name for this run of the app. It is never
// stored on the device; every start of the app begins with no name.
struct GlobalData {
  GlobalData() = delete;
  // Empty until the player confirms a name on the name-entry screen.
  static inline std::string user_name;
};
