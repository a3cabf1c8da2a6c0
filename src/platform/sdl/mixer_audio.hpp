#pragma once

#include <SDL_mixer.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/interfaces.hpp"
#include "platform/log.hpp"
#include "platform/sdl/mixer_library.hpp"

namespace platform::sdl {

// The game's sound through SDL_mixer: the clips are made at start-up (sound_bank.hpp) and
// each play takes a free channel of its own, so a press's blip and a bump can sound
// together. The position is not heard: every clip of the game plays at the camera.
class MixerAudio final : public Audio {
 public:
  // Loads SDL_mixer, opens the audio device and makes every clip, or none yet when
  // `clipsLater` (makeNextClip() makes them). Throws std::runtime_error with a one-line reason
  // when there is no device to play on.
  explicit MixerAudio(Log& log, bool clipsLater = false);
  ~MixerAudio() override;
  MixerAudio(const MixerAudio&) = delete;
  MixerAudio& operator=(const MixerAudio&) = delete;

  void playClipAtPoint(const SoundClip& clip, Vec3 position, float volume) override;

  // Makes the next clip not made yet; false once every one is. A clip played before it is
  // made is made then.
  bool makeNextClip();

  std::size_t clipCount() const { return clips_.size(); }
  // Clips started so far (a play with every channel busy is dropped, not counted).
  std::size_t plays() const { return plays_; }

 private:
  struct FreeChunk {
    const MixerLibrary* mixer;
    void operator()(Mix_Chunk* c) const { mixer->FreeChunk(c); }
  };
  using ChunkPtr = std::unique_ptr<Mix_Chunk, FreeChunk>;
  // Makes clip `index` of soundClipNames(), once: a clip that cannot be made is not tried again.
  void makeClip(std::size_t index);

  Log& log_;
  const MixerLibrary* mixer_ = nullptr;
  std::map<std::string, ChunkPtr, std::less<>> clips_;
  std::set<std::string, std::less<>> unknown_;
  std::vector<bool> tried_;  // by soundClipNames()' order
  std::size_t plays_ = 0;
};

}  // namespace platform::sdl
