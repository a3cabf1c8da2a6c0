#include "platform/background.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace platform {

std::shared_ptr<BackgroundJob> FrameBackground::start(std::function<bool()> step) {
  auto job = std::make_shared<BackgroundJob>();
  work_.push_back({job, std::move(step)});
  return job;
}

bool FrameBackground::stepEach() {
  bool any = false;
  // A step may start another job: the list is walked by index.
  for (std::size_t n = 0; n < work_.size(); ++n) {
    if (work_[n].job->cancelled() || work_[n].job->done()) continue;
    any = true;
    if (work_[n].step()) work_[n].job->finish();
  }
  return any;
}

void FrameBackground::frame() {
  if (share_.seconds > 0) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(share_.seconds));
    while (stepEach() && Clock::now() < end) {
    }
  } else {
    for (int k = 0; k < share_.steps && stepEach(); ++k) {
    }
  }
  std::erase_if(work_, [](const Work& w) { return w.job->cancelled() || w.job->done(); });
}

ThreadBackground::~ThreadBackground() {
  for (Running& r : running_) {
    r.job->cancel();
    r.thread.join();
  }
}

std::shared_ptr<BackgroundJob> ThreadBackground::start(std::function<bool()> step) {
  // Threads of jobs that have ended are joined as new ones start (a cancelled one ends
  // after the step it is in).
  std::erase_if(running_, [](Running& r) {
    if (!r.job->done()) return false;
    r.thread.join();
    return true;
  });
  auto job = std::make_shared<BackgroundJob>();
  std::thread thread([job, step = std::move(step)] {
    while (!job->cancelled())
      if (step()) break;
    job->finish();
  });
  running_.push_back({job, std::move(thread)});
  return job;
}

}  // namespace platform
