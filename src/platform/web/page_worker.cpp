/*
 * Hands calls to a browser worker and lets the game poll for the answers. ask() starts the worker
 * if needed and posts a numbered call; the number moves from the asked set to the answers map when
 * the reply comes, and PageCall looks it up there. All calls share the one state object on Module.
 */
#include "platform/web/page_worker.hpp"

#include <emscripten.h>

#include <cstdlib>
#include <string>

namespace platform::web {

namespace {

// The page's side: the worker, the calls it has not answered yet and the answers not yet
// read, by the call's number.
EM_JS(int, xmarks_worker_start, (), {
  if (!Module.xmarksWorker) {
    // Made once and kept after a failure, so a worker that failed is not started again.
    const w = Module.xmarksWorker = { next: 1, asked: new Set(), answers: new Map(), failed: false, answered: 0 };
    const fail = () => {
      w.failed = true;
      if (w.worker) w.worker.terminate();
    };
    try {
      if (!Module.xmarksWorkerScript) throw new Error("no worker");
      w.worker = new Worker(Module.xmarksWorkerScript);
      // A reply whose number is no longer in the asked set was forgotten meanwhile and is dropped.
      w.worker.onmessage = ({ data }) => {
        ++w.answered;
        if (w.asked.delete(data.id)) w.answers.set(data.id, String(data.answer));
      };
      w.worker.onerror = (event) => {
        event.preventDefault();
        fail();
      };
    } catch (e) {
      fail();
    }
  }
  return Module.xmarksWorker.failed ? 0 : 1;
});

EM_JS(int, xmarks_worker_ask, (const char* name, const char* argument), {
  const w = Module.xmarksWorker;
  const id = w.next++;
  w.asked.add(id);
  w.worker.postMessage({ id, name: UTF8ToString(name), argument: UTF8ToString(argument) });
  return id;
});

// 0 while the call is out, 1 answered, 2 failed.
EM_JS(int, xmarks_worker_state, (int id), {
  const w = Module.xmarksWorker;
  if (w.answers.has(id)) return 1;
  return w.failed || !w.asked.has(id) ? 2 : 0;
});

// Removes the answer as it hands it over, so a second take gives null.
EM_JS(char*, xmarks_worker_take, (int id), {
  const w = Module.xmarksWorker;
  const answer = w.answers.get(id);
  w.answers.delete(id);
  return answer === undefined ? 0 : stringToNewUTF8(answer);
});

// The worker is told only if the call is still out and it has not failed.
EM_JS(void, xmarks_worker_forget, (int id), {
  const w = Module.xmarksWorker;
  w.answers.delete(id);
  if (w.asked.delete(id) && !w.failed) w.worker.postMessage({ forget: id });
});

class PageCall final : public WorkerCall {
 public:
  explicit PageCall(int id) : id_(id) {}
  ~PageCall() override { xmarks_worker_forget(id_); }
  // A copy's destructor would forget the same number and lose the call for the other.
  PageCall(const PageCall&) = delete;
  PageCall& operator=(const PageCall&) = delete;

  bool done() override { return xmarks_worker_state(id_) != 0; }
  std::optional<std::string> answer() override {
    char* text = xmarks_worker_take(id_);
    if (!text) return std::nullopt;
    std::string answer(text);
    std::free(text);
    return answer;
  }

 private:
  int id_;
};

}  // namespace

void PageWorker::wake() { xmarks_worker_start(); }

std::shared_ptr<WorkerCall> PageWorker::ask(std::string_view name, std::string_view argument) {
  if (!xmarks_worker_start()) return nullptr;
  // The string copies add the ending zero the script needs, and live until it has read them.
  return std::make_shared<PageCall>(xmarks_worker_ask(std::string(name).c_str(), std::string(argument).c_str()));
}

}  // namespace platform::web
