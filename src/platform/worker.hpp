#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// One call a worker was given: answered some frames later, or failed (the worker could not
// start, or stopped). Let go of before it is answered, its answer is thrown away.
class WorkerCall {
 public:
  virtual ~WorkerCall() = default;
  // True once answered or failed.
  virtual bool done() = 0;
  // Once done: the answer, or none where the call failed. Read once.
  virtual std::optional<std::string> answer() = 0;
};

// Another program beside the game, answering calls by name, in text, while the frames go on:
// where the game has no threads (the browser), work that a frame's spare room would take
// seconds over goes there. Where there is none, the game does the work itself.
class Worker {
 public:
  virtual ~Worker() = default;
  // Starts the program if it is not running yet, so that a first call need not wait for it.
  virtual void wake() {}
  // None when the worker cannot be started.
  virtual std::shared_ptr<WorkerCall> ask(std::string_view name, std::string_view argument) = 0;
};

}  // namespace platform
