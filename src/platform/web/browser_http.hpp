#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/interfaces.hpp"

namespace platform::web {

// Posts through the browser's own web client (emscripten's fetch): the body (a form, or the
// play events' JSON) and its content type as the desktop sends them, and the
// Idempotency-Key when the post has one. Beside the page's own origin neither that header
// nor a JSON body is one a browser sends unasked: the service must allow them in its answer
// to the browser's preflight, or the post never goes. A reply outside 2xx, or none, finishes
// the request with a one-line reason ("HTTP 500 Internal Server Error").
class BrowserHttp final : public Http {
 public:
  // Milliseconds a post may take in all, as on the desktop.
  explicit BrowserHttp(unsigned timeoutMs = 15000);
  ~BrowserHttp() override;
  BrowserHttp(const BrowserHttp&) = delete;
  BrowserHttp& operator=(const BrowserHttp&) = delete;

  void poll() override;
  bool busy() const override { return !out_.empty(); }

  struct Out;

 private:
  void start(const std::shared_ptr<HttpRequest>& request) override;

  unsigned timeoutMs_;
  std::vector<std::unique_ptr<Out>> out_;
};

}  // namespace platform::web
