#pragma once

#include "platform/scene.hpp"

namespace content {

// The screen after level 60: a word of praise and the way home.
void buildFinishScene(platform::Scene& scene);

}  // namespace content
