#include "platform/web/worker_calls.hpp"

#include <emscripten/emscripten.h>

namespace platform::web {

namespace {

WorkerAnswer answerer;
std::string answer;  // valid until the next call

}  // namespace

void answerWorkerCalls(WorkerAnswer a) { answerer = std::move(a); }

}  // namespace platform::web

extern "C" {

// The answer to one call; the page reads it before it makes the next.
EMSCRIPTEN_KEEPALIVE const char* xmarks_call(const char* name, const char* argument) {
  using namespace platform::web;
  answer = answerer ? answerer(name ? name : "", argument ? argument : "") : std::string("{\"error\":\"not ready\"}");
  return answer.c_str();
}

}  // extern "C"
