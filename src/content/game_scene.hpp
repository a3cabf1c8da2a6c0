#pragma once

#include <vector>

#include "game/levels/level_record.hpp"
#include "platform/scene.hpp"

class PlayReport;

namespace content {

// Names of the game scene's objects that tools and tests reach.
namespace names {
inline constexpr const char* kPlayer = "Player";
inline constexpr const char* kChest = "Chest";
inline constexpr const char* kGrid = "Grid";
inline constexpr const char* kMessage = "MessageText";
inline constexpr const char* kLevel = "LevelText";
inline constexpr const char* kUp = "UpButton";
inline constexpr const char* kDown = "DownButton";
inline constexpr const char* kLeft = "LeftButton";
inline constexpr const char* kRight = "RightButton";
inline constexpr const char* kRetry = "RetryButton";
inline constexpr const char* kHelp = "HelpButton";
inline constexpr const char* kHint = "HintButton";
inline constexpr const char* kHintArrow = "HintArrow";
inline constexpr const char* kStepCaption = "StepCaption";
inline constexpr const char* kHelpLayer = "HelpLayer";
inline constexpr const char* kHelpClose = "HelpCloseButton";
inline constexpr const char* kHome = "HomeButton";
inline constexpr const char* kPrevious = "PreviousLevelButton";
inline constexpr const char* kController = "GameController";
inline constexpr const char* kFailureBanner = "FailureBanner";
inline constexpr const char* kPlayReport = "PlayReport";
}  // namespace names

// The game scene with the built-in levels, or with a level list of its own (the scene
// opens on level 50 either way, so a list of its own holds at least 50 records).
void buildGameScene(platform::Scene& scene);
void buildGameSceneWith(platform::Scene& scene, std::vector<LevelRecord> levels);
// A teacher's levels: the scene opens on the first (or on the `opening`th, from 1) and the
// finish screen follows the last. `numbers`, beside them, are their numbers in the pack (none:
// 1, 2, 3…).
void buildPackGameScene(platform::Scene& scene, std::vector<LevelRecord> levels, std::vector<int> numbers = {},
                        int opening = 1);

// Where a game scene tells what happens on its levels; none in another scene.
PlayReport* playReportOf(platform::Scene& scene);

}  // namespace content
