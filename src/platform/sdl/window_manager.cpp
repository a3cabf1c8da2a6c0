#include "platform/sdl/window_manager.hpp"

#include <SDL_syswm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <string_view>

namespace platform::sdl {

namespace {

// The root window's list property `name` of `type`, as X gives it; false when it has none.
template <typename Each>
bool rootList(Display* display, const char* name, Atom type, Each each) {
  Atom property = XInternAtom(display, name, True);
  if (property == None) return false;  // no client ever named it: no window manager either
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 4096, False, type, &actualType,
                                  &format, &count, &after, &data);
  bool found = status == Success && actualType == type && format == 32 && count > 0;
  if (found)
    for (unsigned long i = 0; i < count; ++i) each(reinterpret_cast<unsigned long*>(data)[i]);
  if (data) XFree(data);
  return found;
}

}  // namespace

bool windowManagerDoesFullScreen(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  // A window manager that follows the desktop's common rules names itself on the root
  // window and lists there what it can do; full screen is one of those.
  if (!rootList(display, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, [](unsigned long) {})) return false;
  Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
  bool listed = false;
  rootList(display, "_NET_SUPPORTED", XA_ATOM, [&](unsigned long atom) { listed |= atom == fullScreen; });
  return fullScreen != None && listed;
}

bool openGlIsSoftwareOnly(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  if (const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE"); software && *software &&
      std::string_view(software) != "0" && std::string_view(software) != "false")
    return true;
  auto offers = [display](const char* extension) {
    int opcode = 0, event = 0, error = 0;
    return XQueryExtension(display, extension, &opcode, &event, &error) == True;
  };
  return !offers("DRI3") && !offers("DRI2") && !offers("NV-GLX");
}

}  // namespace platform::sdl
