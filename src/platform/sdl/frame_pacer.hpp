#pragma once

#include <algorithm>
#include <cmath>

namespace platform::sdl {

// Keeps the game at 60 frames a second. The game always steps by one fixed period (the
// zombies walk a set distance a frame), so the game keeps its pace only if its frames do.
//
// With vsync the present already waits for the display. The pacer steps in when a present
// came back far too soon (a hidden window, a driver that does not wait): it waits out the
// rest of the frame. When the display was missed (a slow frame waited for the next one),
// the next drawn frame runs the game steps that were missed, so the game does not slow
// down with the drawing.
//
// Without vsync each frame has its moment on a fixed timeline: a frame that ran late is
// followed at once by the next, so the game catches up. After a long stall (the window
// dragged, the machine asleep) the timeline starts afresh instead of rushing a burst of
// frames, in either mode.
class FramePacer {
 public:
  // How far behind the game may fall, in frames, before it lets them go.
  static constexpr int kMaxLagFrames = 4;

  struct Pace {
    double wait = 0;  // seconds to wait before the next frame
    int steps = 1;    // game steps the next drawn frame runs
  };

  FramePacer(double period, bool vsync) : period_(period), vsync_(vsync) {}

  double period() const { return period_; }
  bool vsync() const { return vsync_; }
  void setVsync(bool vsync) {
    vsync_ = vsync;
    started_ = false;
  }

  // Called right after a frame was presented, with the time now in seconds.
  Pace afterPresent(double now) {
    Pace pace;
    if (vsync_) {
      if (!started_) {
        last_ = now;
      } else if (now - last_ < period_ / 2) {
        pace.wait = last_ + period_ - now;
        last_ += period_;
      } else {
        double frames = std::round((now - last_) / period_);
        if (frames <= kMaxLagFrames) pace.steps = std::max(1, int(frames));
        last_ = now;
      }
      started_ = true;
      return pace;
    }
    if (!started_) last_ = now;  // the timeline starts with the first frame
    started_ = true;
    last_ += period_;
    pace.wait = last_ - now;
    if (pace.wait < -kMaxLagFrames * period_) last_ = now;
    pace.wait = std::max(0.0, pace.wait);
    return pace;
  }

 private:
  double period_;
  bool vsync_;
  bool started_ = false;
  // Vsync: when the last frame was presented. Paced: when the next frame is due.
  double last_ = 0;
};

}  // namespace platform::sdl
