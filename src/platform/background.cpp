#include "platform/background.hpp"

#include <algorithm>
#include <utility>

namespace platform {

std::shared_ptr<BackgroundJob> FrameBackground::start(std::function<bool()> step) {
  auto job = std::make_shared<BackgroundJob>();
  work_.push_back({job, std::move(step)});
  return job;
}

void FrameBackground::frame() {
  // A step may start another job: the list is walked by index.
  for (std::size_t n = 0; n < work_.size(); ++n) {
    if (work_[n].job->cancelled()) continue;
    if (work_[n].step()) work_[n].job->finish();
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
