#pragma once

#include "platform/scene.hpp"

namespace content {

void buildHomeScene(platform::Scene& scene);

}  // namespace content
