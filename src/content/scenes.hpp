#pragma once

#include "platform/engine.hpp"

namespace content {

// Registers every scene of the game with the engine.
void registerScenes(platform::Engine& engine);

}  // namespace content
