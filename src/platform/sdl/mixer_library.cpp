/*
 * Resolves the SDL_mixer functions the sound code calls, by address in the browser build and by
 * name from the shared library elsewhere, and keeps that one outcome for later callers.
 */
#include "platform/sdl/mixer_library.hpp"

#include <optional>

#ifndef __EMSCRIPTEN__
#include "platform/loaded_library.hpp"
#endif

namespace platform::sdl {

namespace {

struct Loaded {
  std::optional<MixerLibrary> library;
  std::string error;
};

Loaded load() {
#ifdef __EMSCRIPTEN__
  // Filled by position, so the order must match the members of MixerLibrary.
  return {MixerLibrary{&::Mix_OpenAudio, &::Mix_CloseAudio, &::Mix_AllocateChannels, &::Mix_LoadWAV_RW,
                       &::Mix_FreeChunk, &::Mix_GroupAvailable, &::Mix_Volume, &::Mix_PlayChannelTimed,
                       &::Mix_HaltChannel},
          ""};
#else
  // SDL_mixer 2's name, the one its development files link against.
  LoadedLibrary mixer("libSDL2_mixer-2.0.so.0");
  MixerLibrary m{};
  // A single & does not short-circuit: every name is looked up even after one fails, and one
  // failure rejects the whole table.
  bool all = mixer.find("Mix_OpenAudio", m.OpenAudio) & mixer.find("Mix_CloseAudio", m.CloseAudio) &
             mixer.find("Mix_AllocateChannels", m.AllocateChannels) & mixer.find("Mix_LoadWAV_RW", m.LoadWAV_RW) &
             mixer.find("Mix_FreeChunk", m.FreeChunk) & mixer.find("Mix_GroupAvailable", m.GroupAvailable) &
             mixer.find("Mix_Volume", m.Volume) & mixer.find("Mix_PlayChannelTimed", m.PlayChannelTimed) &
             mixer.find("Mix_HaltChannel", m.HaltChannel);
  if (!all) return {std::nullopt, mixer.error()};
  return {m, ""};
#endif
}

}  // namespace

const MixerLibrary* mixerLibrary(std::string& error) {
  // A failed load is kept too: later calls report the same reason without trying again.
  static const Loaded loaded = load();
  if (!loaded.library) {
    error = loaded.error;
    return nullptr;
  }
  // Points into the static, so callers may keep it but must not free it.
  return &*loaded.library;
}

}  // namespace platform::sdl
