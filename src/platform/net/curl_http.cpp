#include "platform/net/curl_http.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "platform/net/curl_library.hpp"
#include "platform/form_encoding.hpp"

namespace platform::net {

namespace {

// One post on its way: everything curl points into lives here until the post ends.
struct Transfer {
  const CurlLibrary& curl;
  std::shared_ptr<HttpRequest> request;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  std::string reply;
  std::string statusLine;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  Transfer(const CurlLibrary& library, std::shared_ptr<HttpRequest> post)
      : curl(library), request(std::move(post)) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy) curl.easy_cleanup(easy);
    if (headers) curl.slist_free_all(headers);
  }
};

std::size_t keepReply(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t.reply.size() < CurlHttp::kMaxReplyBytes)
    t.reply.append(data, std::min(n, CurlHttp::kMaxReplyBytes - t.reply.size()));
  return n;  // the rest is read and dropped, so a long reply still ends the post well
}

std::size_t keepStatusLine(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  // The last status line wins: an interim "100 Continue" comes before the real one.
  if (line.rfind("HTTP/", 0) == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
    t.statusLine = line;
  }
  return n;
}

}  // namespace

struct CurlHttp::Impl {
  const CurlLibrary* curl = nullptr;  // loaded with the first post
  CURLM* multi = nullptr;
  std::map<CURL*, std::unique_ptr<Transfer>> transfers;

  // Takes the transfer out of the multi handle and finishes its request.
  void end(std::map<CURL*, std::unique_ptr<Transfer>>::iterator it, std::string error, std::string text,
           int status = 0) {
    std::unique_ptr<Transfer> t = std::move(it->second);
    transfers.erase(it);
    curl->multi_remove_handle(multi, t->easy);
    t->request->finish(std::move(error), std::move(text), status);
  }
};

CurlHttp::CurlHttp() : CurlHttp(Options{}) {}

// curl, and the TLS library it brings up, start with the first post: a game that posts
// nothing (or not yet) spends neither the time nor the memory.
CurlHttp::CurlHttp(Options options) : options_(options), impl_(std::make_unique<Impl>()) {}

CurlHttp::~CurlHttp() {
  while (!impl_->transfers.empty())
    impl_->end(impl_->transfers.begin(), "request cancelled: the game's web client shut down", "");
  if (impl_->multi) impl_->curl->multi_cleanup(impl_->multi);
}

bool CurlHttp::busy() const { return !impl_->transfers.empty(); }

void CurlHttp::start(const std::shared_ptr<HttpRequest>& request) {
  if (!impl_->curl) {
    std::string why;
    impl_->curl = curlLibrary(why);
    if (!impl_->curl) {
      request->finish("the web client could not start: " + why, "");
      return;
    }
  }
  const CurlLibrary& curl = *impl_->curl;
  if (!impl_->multi) impl_->multi = curl.multi_init();
  auto t = std::make_unique<Transfer>(curl, request);
  t->body = postBody(*request);
  t->easy = curl.easy_init();
  if (!impl_->multi || !t->easy) {
    request->finish("the web client could not start a request", "");
    return;
  }
  t->headers = curl.slist_append(t->headers, (std::string("Content-Type: ") + request->contentType()).c_str());
  // No "Expect: 100-continue" wait before a longer body: the service answers at once.
  t->headers = curl.slist_append(t->headers, "Expect:");
  if (!request->idempotencyKey().empty())
    t->headers = curl.slist_append(t->headers, ("Idempotency-Key: " + request->idempotencyKey()).c_str());

  CURL* e = t->easy;
  curl.easy_setopt(e, CURLOPT_URL, request->url().c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
  curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
#else
  curl.easy_setopt(e, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  curl.easy_setopt(e, CURLOPT_POST, 1L);
  curl.easy_setopt(e, CURLOPT_POSTFIELDS, t->body.data());
  curl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t->body.size()));
  curl.easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  curl.easy_setopt(e, CURLOPT_USERAGENT, "xmarks");
  curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
  curl.easy_setopt(e, CURLOPT_TIMEOUT_MS, options_.totalTimeoutMs);
  curl.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl.easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
  curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, keepReply);
  curl.easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl.easy_setopt(e, CURLOPT_HEADERFUNCTION, keepStatusLine);
  curl.easy_setopt(e, CURLOPT_HEADERDATA, t.get());

  if (CURLMcode rc = curl.multi_add_handle(impl_->multi, e); rc != CURLM_OK) {
    request->finish(curl.multi_strerror(rc), "");
    return;
  }
  impl_->transfers.emplace(e, std::move(t));
}

void CurlHttp::poll() {
  if (impl_->transfers.empty()) return;
  const CurlLibrary& curl = *impl_->curl;
  int running = 0;
  // Does what the sockets allow right now and returns: it never waits for the network.
  curl.multi_perform(impl_->multi, &running);
  int queued = 0;
  while (CURLMsg* msg = curl.multi_info_read(impl_->multi, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    auto it = impl_->transfers.find(msg->easy_handle);
    if (it == impl_->transfers.end()) continue;
    Transfer& t = *it->second;
    CURLcode result = msg->data.result;
    if (result != CURLE_OK) {
      std::string error = t.errorBuffer[0] ? std::string(t.errorBuffer) : std::string(curl.easy_strerror(result));
      impl_->end(it, std::move(error), "");
      continue;
    }
    long status = 0;
    curl.easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    // A reply that is not a 2xx did not take the score: it is an error, reported by its
    // status line ("HTTP/1.1 500 Internal Server Error") as a web client reports it, with
    // the body kept beside it. That includes a 3xx: redirects are not followed, so the
    // post never reached the service's handler.
    if (status >= 300) {
      std::string error = t.statusLine.empty() ? "HTTP " + std::to_string(status) : t.statusLine;
      std::string text = std::move(t.reply);
      impl_->end(it, std::move(error), std::move(text), int(status));
      continue;
    }
    std::string text = std::move(t.reply);
    impl_->end(it, "", std::move(text), int(status));
  }
}

}  // namespace platform::net
