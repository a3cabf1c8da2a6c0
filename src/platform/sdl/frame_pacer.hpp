#pragma once

#include <optional>

namespace platform::sdl {

// Keeps the window at a steady number of frames a second. The game itself always steps by
// one fixed period per frame (the zombies walk a set distance a frame), so the pace of the
// frames is the pace of the game.
//
// With vsync the present already waits for the display; the pacer steps in only when a
// present came back far too soon (a hidden window, a driver that does not wait). Without
// vsync each frame has its moment on a fixed timeline: a frame that ran late is followed at
// once by the next, so the game catches up, but after a long stall (the window dragged, the
// machine asleep) the timeline starts afresh instead of rushing a burst of frames.
class FramePacer {
 public:
  // How far behind the timeline may fall, in frames, before it starts afresh.
  static constexpr double kMaxLagFrames = 4;

  FramePacer(double period, bool vsync) : period_(period), vsync_(vsync) {}

  double period() const { return period_; }
  bool vsync() const { return vsync_; }
  void setVsync(bool vsync) {
    vsync_ = vsync;
    last_.reset();
  }

  // Called right after a frame was presented, with the time now in seconds; returns how
  // long to wait before the next frame.
  double afterPresent(double now) {
    if (vsync_) {
      double wait = 0;
      if (last_ && now - *last_ < period_ / 2) {
        wait = *last_ + period_ - now;
        *last_ += period_;
      } else {
        last_ = now;
      }
      return wait;
    }
    if (!last_) last_ = now;  // the timeline starts with the first frame
    *last_ += period_;
    double wait = *last_ - now;
    if (wait < -kMaxLagFrames * period_) {
      last_ = now;
      return 0;
    }
    return wait > 0 ? wait : 0;
  }

 private:
  double period_;
  bool vsync_;
  // Vsync: when the last frame was presented. Paced: when the next frame is due.
  std::optional<double> last_;
};

}  // namespace platform::sdl
