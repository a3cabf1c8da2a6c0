/*
 * Carries posts from start() to poll() through a list of pending entries. start() hands the
 * browser pointers into a heap-held Out, the fetch callback only marks it answered, and poll()
 * finishes the request, closes the fetch and drops the entry, in that order.
 */
#include "platform/web/browser_http.hpp"

#include <emscripten/fetch.h>

#include <cstring>

#include "platform/form_encoding.hpp"

namespace platform::web {

struct BrowserHttp::Out {
  std::shared_ptr<HttpRequest> request;
  // The browser reads these while the post is on its way.
  std::string body;
  std::vector<const char*> headers;
  emscripten_fetch_t* fetch = nullptr;
  bool answered = false;
};

namespace {

// The fetch calls back between frames; the answer is handed on at the next poll, as the
// engine's frame order wants.
void answered(emscripten_fetch_t* fetch) { static_cast<BrowserHttp::Out*>(fetch->userData)->answered = true; }

std::string reason(const emscripten_fetch_t& fetch) {
  if (fetch.status == 0) return "no answer (the network or the service is not there, or it does not allow this page)";
  std::string line = "HTTP " + std::to_string(fetch.status);
  if (fetch.statusText[0] != '\0') line += std::string(" ") + fetch.statusText;
  return line;
}

}  // namespace

BrowserHttp::BrowserHttp(unsigned timeoutMs) : timeoutMs_(timeoutMs) {}

BrowserHttp::~BrowserHttp() {
  // Closing an unfinished fetch can invoke its error callback, which writes to the Out; the
  // entries are still alive here because members are destroyed after this body. Their requests are
  // dropped without finish().
  for (auto& out : out_)
    if (out->fetch) emscripten_fetch_close(out->fetch);
}

void BrowserHttp::start(const std::shared_ptr<HttpRequest>& request) {
  auto out = std::make_unique<Out>();
  out->request = request;
  out->body = net::postBody(*request);
  out->headers = {"Content-Type", request->contentType()};
  if (!request->idempotencyKey().empty())
    out->headers.insert(out->headers.end(), {"Idempotency-Key", request->idempotencyKey().c_str()});
  // The header list is name and value pointers in turn, and the null marks its end.
  out->headers.push_back(nullptr);
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, "POST");
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.requestHeaders = out->headers.data();
  attr.requestData = out->body.data();
  attr.requestDataSize = out->body.size();
  attr.timeoutMSecs = timeoutMs_;
  attr.userData = out.get();
  attr.onsuccess = answered;
  attr.onerror = answered;
  out->fetch = emscripten_fetch(&attr, request->url().c_str());
  if (!out->fetch)
    request->finish("the browser could not start the post", "");
  else
    out_.push_back(std::move(out));
}

void BrowserHttp::poll() {
  for (auto it = out_.begin(); it != out_.end();) {
    Out& out = **it;
    if (!out.answered) {
      ++it;
      continue;
    }
    const emscripten_fetch_t& f = *out.fetch;
    // The length comes from numBytes, as the data has no terminating zero to rely on; a reply
    // without a body gives empty text.
    std::string text(f.data ? f.data : "", f.data ? std::size_t(f.numBytes) : 0);
    const bool ok = f.status >= 200 && f.status < 300;
    out.request->finish(ok ? "" : reason(f), std::move(text), f.status);
    // f and its data belong to the fetch, so this comes after the last read of them.
    emscripten_fetch_close(out.fetch);
    it = out_.erase(it);
  }
}

}  // namespace platform::web
