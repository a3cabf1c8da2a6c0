#pragma once

#include <SDL.h>

namespace platform::sdl {

// Whether the desktop around the window can make it full screen: on X, only a window
// manager does that, and a bare X server (a kiosk, a test display) has none. Anywhere but
// X the answer is yes: SDL's own full screen works there.
bool windowManagerDoesFullScreen(SDL_Window* window);

// Whether the only OpenGL this window's X display offers is a software rasteriser (Mesa's
// llvmpipe: Xvfb, a virtual machine, a school PC without its graphics driver). Told by the X
// server itself, without loading any GL driver: Mesa renders on the graphics card only
// through DRI3 or DRI2, which a server offers only where it has a card's driver, and
// NVIDIA's own driver shows as NV-GLX. LIBGL_ALWAYS_SOFTWARE set asks Mesa for software
// anyway. Not on X (Wayland, the browser): false, and the window keeps SDL's own choice.
bool openGlIsSoftwareOnly(SDL_Window* window);

}  // namespace platform::sdl
