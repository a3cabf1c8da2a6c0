#pragma once

#include <string_view>
#include <vector>

namespace platform::sdl {

inline constexpr int kSampleRate = 44100;

// The game's sound clips, made from tones and noise when the game starts: nothing is read
// from disk. Each clip is short (well under a second, so quick presses never pile up into
// a drone), starts and ends in silence and stays within ±0.9. The noise comes from a fixed
// seed, so a clip sounds the same on every start.
//
// The names are those the scenes ask for; each has a sound of its own:
//   movement  a quick rising blip        bump       a low thud
//   win       four notes upwards         key        two bright bell notes
//   blackhole a long falling warble      explosion  a rumbling burst of noise
//   retry     two notes downwards        click      a short tick
const std::vector<std::string_view>& soundClipNames();

// Mono samples at `sampleRate`; empty for a name that has no sound.
std::vector<float> synthesizeClip(std::string_view name, int sampleRate = kSampleRate);

}  // namespace platform::sdl
