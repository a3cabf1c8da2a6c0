#pragma once

#include "platform/assets.hpp"

// The game's sound clips by name; the window's backend makes each one.
namespace content::sounds {
inline const platform::SoundClip kMovement{"movement"};
inline const platform::SoundClip kBump{"bump"};
inline const platform::SoundClip kWin{"win"};
inline const platform::SoundClip kKey{"key"};
inline const platform::SoundClip kBlackhole{"blackhole"};
inline const platform::SoundClip kExplosion{"explosion"};
inline const platform::SoundClip kRetry{"retry"};
inline const platform::SoundClip kClick{"click"};
}  // namespace content::sounds
