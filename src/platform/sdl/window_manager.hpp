#pragma once

#include <SDL.h>

namespace platform::sdl {

// Whether the desktop around the window can make it full screen: on X, only a window
// manager does that, and a bare X server (a kiosk, a test display) has none. Anywhere but
// X the answer is yes: SDL's own full screen works there.
bool windowManagerDoesFullScreen(SDL_Window* window);

}  // namespace platform::sdl
