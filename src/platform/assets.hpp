#pragma once

#include <string>

namespace platform {

// A sound clip by name; the backend decides what it sounds like. An empty clip plays
// nothing.
struct SoundClip {
  std::string id;
  explicit operator bool() const { return !id.empty(); }
  bool operator==(const SoundClip&) const = default;
};

// A picture by name; the backend decides how it looks.
struct Picture {
  std::string id;
  explicit operator bool() const { return !id.empty(); }
  bool operator==(const Picture&) const = default;
};

}  // namespace platform
