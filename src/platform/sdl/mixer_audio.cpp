#include "platform/sdl/mixer_audio.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/sdl/quiet_stderr.hpp"
#include "platform/sdl/sound_bank.hpp"

namespace platform::sdl {

namespace {

constexpr int kChannels = 16;
constexpr int kBufferFrames = 1024;  // about 23 ms at 44.1 kHz: quick, and no crackle

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v & 0xff));
  out.push_back(std::uint8_t(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, std::uint16_t(v & 0xffff));
  put16(out, std::uint16_t(v >> 16));
}

// A clip as a small WAV file in memory: SDL_mixer then converts it to whatever the device
// plays, whichever rate and format it opened with.
std::vector<std::uint8_t> wavFile(const std::vector<float>& samples, int rate) {
  std::vector<std::uint8_t> out;
  std::uint32_t data = std::uint32_t(samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put32(out, 36 + data);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 1);  // mono
  put32(out, std::uint32_t(rate));
  put32(out, std::uint32_t(rate * 2));
  put16(out, 2);
  put16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(out, data);
  for (float s : samples) put16(out, std::uint16_t(std::int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767))));
  return out;
}

// Whether SDL opens a sound device as SDL_mixer would ask for one.
[[maybe_unused]] bool audioDeviceOpens() {
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kBufferFrames;
  SDL_AudioSpec got{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_ANY_CHANGE);
  if (device == 0) return false;
  SDL_CloseAudioDevice(device);
  return true;
}

}  // namespace

MixerAudio::MixerAudio(Log& log, bool clipsLater) : log_(log) {
  {
    QuietStandardError quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
      throw std::runtime_error(std::string("no audio device (") + SDL_GetError() + ")");
#ifndef __EMSCRIPTEN__
    // A device is opened, and closed again, before SDL_mixer is loaded: where none answers
    // (a school PC without speakers, a test display), its libraries never load at all.
    if (!audioDeviceOpens()) {
      std::string why = SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      throw std::runtime_error("no audio device (" + why + ")");
    }
#endif
    std::string why;
    mixer_ = mixerLibrary(why);
    if (!mixer_) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      throw std::runtime_error("no sound library (" + why + ")");
    }
    if (mixer_->OpenAudio(kSampleRate, AUDIO_S16SYS, 2, kBufferFrames) != 0) {
      std::string why = Mix_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      throw std::runtime_error("no audio device (" + why + ")");
    }
  }
  mixer_->AllocateChannels(kChannels);
  if (!clipsLater)
    while (makeNextClip()) {
    }
}

bool MixerAudio::makeNextClip() {
  const std::size_t count = soundClipNames().size();
  for (std::size_t i = 0; i < count; ++i)
    if (i >= tried_.size() || !tried_[i]) {
      makeClip(i);
      return true;
    }
  return false;
}

void MixerAudio::makeClip(std::size_t index) {
  const std::string_view name = soundClipNames()[index];
  tried_.resize(soundClipNames().size(), false);
  tried_[index] = true;
  std::vector<std::uint8_t> wav = wavFile(synthesizeClip(name), kSampleRate);
  ChunkPtr chunk(mixer_->LoadWAV_RW(SDL_RWFromConstMem(wav.data(), int(wav.size())), 1), FreeChunk{mixer_});
  if (!chunk) {
    log_.line("sound \"", name, "\" could not be made: ", Mix_GetError());
    return;
  }
  clips_.emplace(std::string(name), std::move(chunk));
}

MixerAudio::~MixerAudio() {
  mixer_->HaltChannel(-1);
  clips_.clear();
  mixer_->CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void MixerAudio::playClipAtPoint(const SoundClip& clip, Vec3, float volume) {
  if (!clip) return;
  auto it = clips_.find(clip.id);
  if (it == clips_.end()) {
    // Played before its turn came: made now.
    const std::vector<std::string_view>& names = soundClipNames();
    const std::size_t at = std::size_t(std::find(names.begin(), names.end(), std::string_view(clip.id)) - names.begin());
    if (at < names.size() && (at >= tried_.size() || !tried_[at])) {
      makeClip(at);
      it = clips_.find(clip.id);
    }
  }
  if (it == clips_.end()) {
    if (unknown_.insert(clip.id).second) log_.line("sound \"", clip.id, "\": no such clip, it plays nothing");
    return;
  }
  // The volume is set on a free channel before the clip starts on it, so that no sliver
  // of the clip plays at the last one's volume.
  int channel = mixer_->GroupAvailable(-1);
  if (channel < 0) return;  // every channel busy: this one is dropped
  mixer_->Volume(channel, int(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
  if (mixer_->PlayChannelTimed(channel, it->second.get(), 0, -1) >= 0) ++plays_;
}

}  // namespace platform::sdl
