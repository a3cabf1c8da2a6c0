#pragma once

#include <memory>
#include <string_view>

#include "platform/worker.hpp"

namespace platform::web {

// The page's worker for the game: the program the page names (Module.xmarksWorkerScript, the
// hints' search), started at the first wake or call. Where the page names none, or the worker
// cannot start or stops (offline before it was ever kept), calls fail and the game does the
// work itself.
class PageWorker final : public Worker {
 public:
  void wake() override;
  std::shared_ptr<WorkerCall> ask(std::string_view name, std::string_view argument) override;
};

}  // namespace platform::web
