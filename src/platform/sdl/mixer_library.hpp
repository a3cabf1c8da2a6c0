#pragma once

#include <SDL_mixer.h>

#include <string>

namespace platform::sdl {

// SDL_mixer, opened with the sound (after the first frame, once an audio device has been
// seen to open) rather than with the program: its decoders bring some thirty libraries that
// would otherwise all load, and set up their tables, before the window could open, and
// where no device answers they would be loaded for nothing. Each member is the SDL_mixer function of the same
// name without its "Mix_" prefix. In the browser it is part of the page and at hand.
struct MixerLibrary {
  decltype(&::Mix_OpenAudio) OpenAudio;
  decltype(&::Mix_CloseAudio) CloseAudio;
  decltype(&::Mix_AllocateChannels) AllocateChannels;
  decltype(&::Mix_LoadWAV_RW) LoadWAV_RW;
  decltype(&::Mix_FreeChunk) FreeChunk;
  decltype(&::Mix_GroupAvailable) GroupAvailable;
  decltype(&::Mix_Volume) Volume;
  decltype(&::Mix_PlayChannelTimed) PlayChannelTimed;
  decltype(&::Mix_HaltChannel) HaltChannel;
};

// The library, loaded once (thread-safe); nothing, with the reason in `error`, when it
// cannot be loaded.
const MixerLibrary* mixerLibrary(std::string& error);

}  // namespace platform::sdl
