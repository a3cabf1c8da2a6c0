#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

// One piece of work handed off: done once its last step has run; a cancelled one runs no
// further step.
class BackgroundJob {
 public:
  bool done() const { return done_.load(std::memory_order_acquire); }
  void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  void finish() { done_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> done_{false};
  std::atomic<bool> cancelled_{false};
};

// Work the game hands off so that no frame waits for it: a step, called again and again,
// each call doing a little, until it returns true. The step owns what it works on; the game
// reads the result once the job is done.
class Background {
 public:
  virtual ~Background() = default;
  virtual std::shared_ptr<BackgroundJob> start(std::function<bool()> step) = 0;
  // Called once a frame by the engine.
  virtual void frame() {}
};

// Steps in the frame, where there are no threads. Counted (`steps` a frame, a job's work
// divided between the frame's jobs): the same frames give the same answers, as a replay and
// the tests need. Timed (`seconds` a frame, at least a step of each job): as much as the
// frame has room for, as the browser needs.
class FrameBackground final : public Background {
 public:
  struct Share {
    int steps = 64;
    double seconds = 0;    // when more than 0, the steps are timed instead
  };
  FrameBackground() = default;
  explicit FrameBackground(Share share) : share_(share) {}
  std::shared_ptr<BackgroundJob> start(std::function<bool()> step) override;
  void frame() override;

 private:
  struct Work {
    std::shared_ptr<BackgroundJob> job;
    std::function<bool()> step;
  };
  // One step of each job still running; false when none is.
  bool stepEach();
  Share share_;
  std::vector<Work> work_;
};

// Every job on a thread of its own, as fast as it goes: a window's frames never wait for it.
// Its end cancels what is still running and waits for it.
class ThreadBackground final : public Background {
 public:
  ~ThreadBackground() override;
  std::shared_ptr<BackgroundJob> start(std::function<bool()> step) override;

 private:
  struct Running {
    std::shared_ptr<BackgroundJob> job;
    std::thread thread;
  };
  std::vector<Running> running_;
};

}  // namespace platform
