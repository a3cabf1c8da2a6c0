#include "content/scenes.hpp"

namespace content {

void registerScenes(platform::Engine& engine) { (void)engine; }

}  // namespace content
