# The web build's toolchain: Emscripten's own, plus the prefix where
# scripts/install-web-deps puts SDL2, SDL2_image, SDL2_ttf, SDL2_mixer and freetype built
# for the web. It is read inside the web root (scripts/install-web-deps --run ...), where
# the repository is /src and Debian 13's emscripten lives in /usr/share/emscripten.

set(XMARKS_WEB_PREFIX "/opt/xmarks-web" CACHE PATH "Where the libraries built for the web are installed")

if(DEFINED ENV{EMSCRIPTEN})
  set(_xmarks_emscripten "$ENV{EMSCRIPTEN}")
else()
  set(_xmarks_emscripten "/usr/share/emscripten")
endif()
include("${_xmarks_emscripten}/cmake/Modules/Platform/Emscripten.cmake")
unset(_xmarks_emscripten)

# Emscripten's toolchain only lets find_package and find_library look inside its own
# sysroot; our prefix has to be one of the roots too, or every library in it is invisible.
# (list(FIND) rather than IN_LIST: a library whose CMakeLists asks for a CMake older than 3.3,
# as libqrencode's does, reads this file with IN_LIST unknown.)
foreach(_xmarks_paths CMAKE_FIND_ROOT_PATH CMAKE_PREFIX_PATH)
  list(FIND ${_xmarks_paths} "${XMARKS_WEB_PREFIX}" _xmarks_at)
  if(_xmarks_at EQUAL -1)
    list(APPEND ${_xmarks_paths} "${XMARKS_WEB_PREFIX}")
  endif()
endforeach()
unset(_xmarks_paths)
unset(_xmarks_at)

# The include above has just pointed pkg-config at the sysroot alone; put our libraries
# first so that pkg_check_modules(... sdl2 SDL2_image SDL2_ttf SDL2_mixer) finds the web
# builds. Their .pc files list every library a static link needs (see install-web-deps).
set(ENV{PKG_CONFIG_LIBDIR} "${XMARKS_WEB_PREFIX}/lib/pkgconfig:$ENV{PKG_CONFIG_LIBDIR}")
