#pragma once

#include "platform/scene.hpp"

namespace content {

namespace finish_names {
inline constexpr const char* kTitle = "Title";
inline constexpr const char* kChest = "OpenChest";
inline constexpr const char* kStar = "Star";
inline constexpr const char* kMessage = "Message";
inline constexpr const char* kPlayAgain = "PlayAgainButton";
inline constexpr const char* kHome = "HomeButton";
}  // namespace finish_names

// The screen after the last level: praise by name, the open chest among twinkling stars,
// the level where the end was reached, and the ways back into the game.
// `packLevels`: how many levels a teacher's pack held, 0 for the built-in game.
void buildFinishScene(platform::Scene& scene, int packLevels = 0);

}  // namespace content
