#include "server/score_service.hpp"

#include <sodium.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <mutex>
#include <optional>
#include <regex>
#include <variant>

#include "server/class_code.hpp"
#include "server/class_pack.hpp"
#include "server/class_page.hpp"
#include "server/event_batch.hpp"
#include "platform/qr/qr_svg.hpp"
#include "server/score_form.hpp"
#include "server/static_site.hpp"
#include "server/teachers.hpp"

namespace server {

namespace {

using http::Request;
using http::Response;

constexpr const char* kFormType = "application/x-www-form-urlencoded";
constexpr const char* kJsonType = "application/json";
constexpr const char* kSessionCookie = "xmarks_session";

Response page(int status, std::string html) {
  Response r = Response::html(status, std::move(html));
  r.set("Cache-Control", "no-cache");
  r.set("X-Content-Type-Options", "nosniff");
  r.set("Referrer-Policy", "same-origin");
  // The pages need nothing from elsewhere: their own style, the service's own live script and
  // its events; and no other site may frame them (a teacher's button clicked through a page
  // on top).
  r.set("Content-Security-Policy",
        "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; script-src 'self'; connect-src 'self'; "
        "form-action 'self'; frame-ancestors 'none'");
  return r;
}

Response seeOther(const std::string& to) {
  Response r = Response::text(303, "see " + to);
  r.set("Location", to);
  return r;
}

// The media type of a Content-Type header, lower case, without its parameters.
std::string mediaType(std::string value) {
  value = value.substr(0, value.find(';'));
  const auto notSpace = [](char c) { return c != ' ' && c != '\t'; };
  value.erase(value.begin(), std::find_if(value.begin(), value.end(), notSpace));
  value.erase(std::find_if(value.rbegin(), value.rend(), notSpace).base(), value.end());
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return value;
}

bool isScorePost(const std::string& path) { return path == "/api/v2//kelvark/scores" || path == "/api/v2/kelvark/scores"; }
bool isEventsPost(const std::string& path) { return path == "/api/v2/events"; }
bool isPost(const std::string& path) { return isScorePost(path) || isEventsPost(path); }
bool isData(const std::string& path) { return path == "/api/v2/scores" || path == "/scores.csv"; }

// The key a game sends a kept score under: its own id, so any short run of these letters.
bool isIdempotencyKey(const std::string& key) {
  return !key.empty() && key.size() <= 64 &&
         key.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_.") == std::string::npos;
}

// The value of a cookie in a Cookie header, or "".
std::string cookie(const Request& req, std::string_view name) {
  const std::string header = req.header("Cookie");
  for (std::size_t at = 0; at < header.size();) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string_view pair(header.data() + at, end - at);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
      return std::string(pair.substr(name.size() + 1));
    at = end + 1;
  }
  return "";
}

bool sameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && !a.empty() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The host of a Host field, without its port ("[::1]:8080" is "::1").
std::string hostName(const std::string& host) {
  if (host.starts_with("[")) return host.substr(1, host.find(']') - 1);
  return host.substr(0, host.find(':'));
}

// A form's fields, or nothing when its escapes are broken.
std::optional<FormFields> formOf(const Request& req) {
  std::string why;
  if (mediaType(req.header("Content-Type")) != kFormType) return std::nullopt;
  return parseFormBody(req.body, why);
}

std::string field(const FormFields& fields, std::string_view name) {
  for (const auto& [key, value] : fields)
    if (key == name) return value;
  return "";
}

// The teachers' pages open live, each listening to its class: told of every change to the
// class's scores or events, and sent a comment now and then so that a page whose network has
// gone is noticed and let go.
class LiveHub {
 public:
  class Listener final : public http::Stream {
   public:
    std::string viewer;

    std::optional<std::string> next() override {
      std::lock_guard lock(mutex_);
      if (!started_) {
        started_ = true;
        return "retry: 2000\n\n";
      }
      if (changed_) {
        changed_ = false;
        return "event: change\ndata: {}\n\n";
      }
      if (beat_) {
        beat_ = false;
        return ": still here\n\n";
      }
      return "";
    }
    void wakeWith(std::function<void()> wake) override {
      std::lock_guard lock(mutex_);
      wake_ = std::move(wake);
    }
    void tell(bool changed) {
      std::function<void()> wake;
      {
        std::lock_guard lock(mutex_);
        (changed ? changed_ : beat_) = true;
        wake = wake_;
      }
      if (wake) wake();
    }

   private:
    std::mutex mutex_;
    std::function<void()> wake_;
    bool started_ = false, changed_ = false, beat_ = false;
  };

  // A browser opens at most six connections to a server; a teacher's live pages, one each,
  // must leave it some for the pages themselves.
  static constexpr std::size_t kMostForOneViewer = 4;

  explicit LiveHub(std::size_t most) : most_(most), beat_([this] { beatLoop(); }) {}
  ~LiveHub() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    beat_.join();
  }

  // A new page listening to the class for a viewer (a teacher at an address); nothing when
  // there are as many as there may be, in all or for the viewer.
  std::shared_ptr<Listener> listen(const std::string& classCode, const std::string& viewer) {
    std::lock_guard lock(mutex_);
    prune();
    if (listeners_.size() >= most_) return nullptr;
    const auto theirs = std::count_if(listeners_.begin(), listeners_.end(), [&](const auto& entry) {
      const auto listener = entry.second.lock();
      return listener && listener->viewer == viewer;
    });
    if (std::size_t(theirs) >= kMostForOneViewer) return nullptr;
    auto listener = std::make_shared<Listener>();
    listener->viewer = viewer;
    listeners_.emplace(classCode, listener);
    return listener;
  }

  void changed(const std::string& classCode) {
    for (const auto& listener : of([&](const std::string& code) { return code == classCode; })) listener->tell(true);
  }

 private:
  template <class Pick>
  std::vector<std::shared_ptr<Listener>> of(Pick pick) {
    std::vector<std::shared_ptr<Listener>> picked;
    std::lock_guard lock(mutex_);
    for (const auto& [code, weak] : listeners_)
      if (pick(code))
        if (auto listener = weak.lock()) picked.push_back(std::move(listener));
    return picked;
  }

  // The pages whose connections have ended.
  void prune() {
    for (auto it = listeners_.begin(); it != listeners_.end();) it = it->second.expired() ? listeners_.erase(it) : ++it;
  }

  void beatLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      wake_.wait_for(lock, std::chrono::seconds(20));
      if (stopping_) break;
      prune();
      lock.unlock();
      for (const auto& listener : of([](const std::string&) { return true; })) listener->tell(false);
      lock.lock();
    }
  }

  std::size_t most_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::multimap<std::string, std::weak_ptr<Listener>> listeners_;
  std::thread beat_;
};

// A file of its own that no one else can open, gone from the disk once closed: where a large
// answer is written before it is sent, so that however many rows it has, and however slowly
// the client reads, the server holds one page of rows in memory and no worker waits on the
// client.
int answerFile() {
  const std::string folder = std::filesystem::temp_directory_path().string();
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = folder + "/xmarks-answer-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  return fd;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

}  // namespace

struct ScoreService::Impl {
  ScoreStore& store;
  ScoreServiceOptions options;
  SignIn signIn;
  // The forms' token while the pages are open without signing in (loopback, no teacher):
  // there is no session then, but a page elsewhere must still not press the buttons.
  std::string openCsrf;
  std::unique_ptr<LiveHub> live;

  // Who is reading: a teacher by their session, or anyone at this machine while no teacher
  // has been made.
  struct Viewer {
    bool open = false;
    std::string teacher;
    std::string csrf;
    std::vector<std::string> classes;
    bool reads(const std::string& code) const {
      return open || std::find(classes.begin(), classes.end(), code) != classes.end();
    }
  };

  Impl(ScoreStore& store, ScoreServiceOptions given)
      : store(store),
        options(std::move(given)),
        signIn(store, nowFunction(options),
               SignInRules{.sessionMs = std::chrono::milliseconds(options.sessionLength).count()}),
        openCsrf(newToken()),
        live(std::make_unique<LiveHub>(options.mostLivePages)) {
    if (!options.nowMs) options.nowMs = nowFunction(options);
    store.watch([hub = live.get()](const std::string& classCode) { hub->changed(classCode); });
    if (!options.log)
      options.log = [](const std::string& line) {
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        std::cerr << line << std::endl;
      };
  }

  ~Impl() { store.watch({}); }

  static std::function<std::int64_t()> nowFunction(const ScoreServiceOptions& options) {
    if (options.nowMs) return options.nowMs;
    return [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }

  // A request from this machine to a server that listens on it alone. One that came through a
  // proxy on this machine is from the proxy's clients, whoever they are: any of the proxies'
  // fields says so, even empty. A browser's page of another name that the name's owner points
  // at 127.0.0.1 (DNS rebinding) reaches it too, but says that name in Host.
  bool local(const Request& req) const {
    const std::string host = hostName(req.header("Host"));
    return options.listensOnLoopback && req.peerIsLoopback && req.headerCount("Forwarded") == 0 &&
           req.headerCount("X-Forwarded-For") == 0 && req.headerCount("X-Real-IP") == 0 &&
           (host.empty() || http::isLoopbackAddress(host));
  }

  bool overHttps(const Request& req) const { return req.tls || req.header("X-Forwarded-Proto") == "https"; }

  // The service's address as the client reached it.
  std::string origin(const Request& req) const {
    return std::string(overHttps(req) ? "https://" : "http://") + req.header("Host");
  }

  // Where the children's phones reach the service: given, or as the page was reached, but never
  // at an address that is this machine's alone.
  std::string childrenOrigin(const Request& req) const {
    if (!options.publicOrigin.empty()) return options.publicOrigin;
    const std::string host = req.header("Host");
    if (options.machineName.empty() || !http::isLoopbackAddress(hostName(host))) return origin(req);
    const std::size_t port = host.rfind(':');
    const bool hasPort = port != std::string::npos && host.find(']', port) == std::string::npos;
    return std::string(overHttps(req) ? "https://" : "http://") + options.machineName + (hasPort ? host.substr(port) : "");
  }

  // A page of the service's own, or of an origin on the list; a request without an Origin
  // (the desktop game, curl) is no browser's page.
  bool originAllowed(const Request& req) const {
    const std::string from = req.header("Origin");
    if (from.empty()) return true;
    // The service's own pages, by the scheme and the host the browser reached it at.
    if (!req.header("Host").empty() && from == origin(req)) return true;
    return std::find(options.allowedOrigins.begin(), options.allowedOrigins.end(), from) != options.allowedOrigins.end();
  }

  std::optional<Viewer> viewerOf(const Request& req) {
    if (local(req) && !store.anyTeacher()) return Viewer{true, "", openCsrf, {}};
    const std::string token = cookie(req, kSessionCookie);
    if (token.empty()) return std::nullopt;
    const auto session = signIn.session(token);
    if (!session) return std::nullopt;
    return Viewer{false, session->teacher, session->csrfToken, session->classCodes};
  }

  PageFrame frameFor(const Request& req, const std::optional<Viewer>& viewer) const {
    PageFrame frame;
    if (viewer) {
      frame.teacher = viewer->teacher;
      frame.csrf = viewer->csrf;
      if (viewer->open)
        frame.notices.push_back("Open without signing in: this server listens on this machine only and has no teacher "
                                "yet (xmarks-server teacher add NAME).");
    }
    if (!overHttps(req) && !http::isLoopbackAddress(hostName(req.header("Host"))))
      frame.notices.push_back("Served over plain HTTP: phones will not install the game or play it offline (see "
                              "\"On a school network\" in the README).");
    return frame;
  }

  // Access-Control-Allow-Origin for an origin on the list; nothing for any other.
  bool cors(const Request& req, Response& res) const {
    res.set("Vary", "Origin");
    const std::string from = req.header("Origin");
    if (from.empty() ||
        std::find(options.allowedOrigins.begin(), options.allowedOrigins.end(), from) == options.allowedOrigins.end())
      return false;
    res.set("Access-Control-Allow-Origin", from);
    return true;
  }

  Response preflight(const Request& req) const {
    Response res;
    res.status = 204;
    res.set("Allow", "GET, POST, OPTIONS");
    if (cors(req, res)) {
      res.set("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
      res.set("Access-Control-Allow-Headers", "Content-Type, Idempotency-Key");
      res.set("Access-Control-Max-Age", "600");
    }
    return res;
  }

  Response post(const Request& req, const std::string& classCode) {
    Response res = isEventsPost(postPath(req.path)) ? keepEvents(req, classCode) : keep(req, classCode);
    cors(req, res);
    return res;
  }

  // The post's path under its class ("/api/v2/events").
  static std::string postPath(const std::string& path) {
    if (!path.starts_with("/c/")) return path;
    const std::size_t slash = path.find('/', 3);
    return slash == std::string::npos ? "" : path.substr(slash);
  }

  Response keepEvents(const Request& req, const std::string& classCode) {
    auto checked = checkedEvents(req, classCode);
    if (auto* refusal = std::get_if<Response>(&checked)) return std::move(*refusal);
    return answerTo(ScoreStore::outcomeOf([&] { return store.addEvents(std::get<EventsPost>(checked), options.nowMs()); }));
  }

  // The answer to a body that is not of the type `wanted`; nothing for one that is.
  static std::optional<Response> wrongType(const Request& req, const char* wanted) {
    const std::string type = req.header("Content-Type");
    if (mediaType(type) == wanted) return std::nullopt;
    return Response::text(415, std::string("Content-Type: must be ") + wanted + ", not \"" + printable(type) + "\"");
  }

  // The Idempotency-Key a post came with, if any, or the answer that refuses it.
  static std::variant<std::optional<std::string>, Response> keyOf(const Request& req) {
    if (req.headerCount("Idempotency-Key") == 0) return std::optional<std::string>();
    const std::string key = req.header("Idempotency-Key");
    if (req.headerCount("Idempotency-Key") > 1 || !isIdempotencyKey(key))
      return Response::text(400, "Idempotency-Key: must be once, 1 to 64 of 0-9, A-Z, a-z, '-', '_' and '.', not \"" +
                                     printable(key) + "\"");
    return std::optional<std::string>(key);
  }

  // The batch a request holds, every event checked and put on the service's clock, or the
  // answer that refuses it.
  std::variant<EventsPost, Response> checkedEvents(const Request& req, const std::string& classCode) const {
    if (!originAllowed(req))
      return Response::text(403, "Origin: " + printable(req.header("Origin"), 80) +
                                     " may not post here (xmarks-server --allow-origin ORIGIN lets it)");
    if (req.body.size() > kMostEventsBodyBytes)
      return Response::text(413, "body: more than " + std::to_string(kMostEventsBodyBytes) + " bytes");
    if (auto refusal = wrongType(req, kJsonType)) return std::move(*refusal);
    std::string why;
    auto batch = readEventBatch(req.body, why);
    if (!batch) return Response::text(400, why);
    auto key = keyOf(req);
    if (auto* refusal = std::get_if<Response>(&key)) return std::move(*refusal);
    // An event is when the device says, but never later than now: a clock ahead would put a
    // child's play in the future.
    const std::int64_t now = options.nowMs();
    for (PlayEvent& event : batch->events) event.atMs = std::min(event.atMs, now);
    return EventsPost{classCode, std::move(*batch), std::get<std::optional<std::string>>(key)};
  }

  Response keep(const Request& req, const std::string& classCode) {
    auto checked = checkedPost(req, classCode);
    if (auto* refusal = std::get_if<Response>(&checked)) return std::move(*refusal);
    return answerTo(ScoreStore::outcomeOf([&] { return store.add(std::get<ScorePost>(checked), options.nowMs()); }));
  }

  // A post answered on the connection's own thread, the store telling when it is kept: the
  // answer is the same as keep()'s, headers and all.
  bool keepQuickly(const Request& req, const std::string& classCode, http::Reply reply) {
    if (isEventsPost(postPath(req.path)))
      return quickly(req, checkedEvents(req, classCode), std::move(reply), [this](auto& post, auto done) {
        store.addEventsWithoutWaiting(post, options.nowMs(), std::move(done));
      });
    return quickly(req, checkedPost(req, classCode), std::move(reply), [this](auto& post, auto done) {
      store.addWithoutWaiting(post, options.nowMs(), std::move(done));
    });
  }

  // A checked post (or its refusal) kept by `keep`, which tells the store's outcome later.
  template <class Post, class Keep>
  bool quickly(const Request& req, std::variant<Post, Response> checked, http::Reply reply, Keep keep) {
    Response headers;
    cors(req, headers);
    if (auto* refusal = std::get_if<Response>(&checked)) {
      for (const auto& h : headers.headers) refusal->set(h.name, h.value);
      reply(std::move(*refusal));
      return true;
    }
    keep(std::get<Post>(checked), [reply = std::move(reply), headers = std::move(headers.headers)](Added added) {
      Response r = answerTo(added);
      for (const auto& h : headers) r.set(h.name, h.value);
      reply(std::move(r));
    });
    return true;
  }

  using Added = ScoreStore::Added;

  static Response answerTo(const Added& added) {
    switch (added.outcome) {
      case Added::Outcome::Stored: return Response::text(201, "saved");
      case Added::Outcome::AlreadyStored: return Response::text(201, "already saved");
      case Added::Outcome::ClassRefused:
        return Response::text(404, added.line + (added.line.starts_with("no class")
                                                     ? " here: ask the teacher for the class link"
                                                     : ""));
      case Added::Outcome::Failed: break;
    }
    return Response::text(503, "store: " + printable(added.line, 500));
  }

  // The post a request makes, every field checked, or the answer that refuses it.
  std::variant<ScorePost, Response> checkedPost(const Request& req, const std::string& classCode) const {
    if (!originAllowed(req))
      return Response::text(403, "Origin: " + printable(req.header("Origin"), 80) +
                                     " may not post scores here (xmarks-server --allow-origin ORIGIN lets it)");
    if (req.body.size() > kMostBodyBytes)
      return Response::text(413, "body: more than " + std::to_string(kMostBodyBytes) + " bytes");
    if (auto refusal = wrongType(req, kFormType)) return std::move(*refusal);
    std::string why;
    const auto fields = parseFormBody(req.body, why);
    if (!fields) return Response::text(400, why);
    const auto score = scoreFromForm(*fields, why);
    if (!score) return Response::text(400, why);
    auto key = keyOf(req);
    if (auto* refusal = std::get_if<Response>(&key)) return std::move(*refusal);
    return ScorePost{classCode, *score, std::get<std::optional<std::string>>(key)};
  }

  // For a score post, the class it goes to, or the answer that refuses it before its form is
  // read; nothing for any other request. The store has the last word on whether the class
  // takes it (it may be closed, or not there), in the same step as keeping it.
  std::optional<std::variant<std::string, Response>> scorePostTarget(const Request& req) const {
    std::string typed;
    if (isPost(req.path)) {
      typed = kDefaultClassCode;
    } else if (req.path.starts_with("/c/")) {
      const std::size_t slash = req.path.find('/', 3);
      if (slash == std::string::npos || !isPost(req.path.substr(slash))) return std::nullopt;
      typed = req.path.substr(3, slash - 3);
    } else {
      return std::nullopt;
    }
    if (req.method == "OPTIONS") return std::nullopt;
    if (req.method != "POST") return notAllowed("POST");
    if (typed == kDefaultClassCode) {
      if (!local(req)) return notHere(req);
      return typed;
    }
    if (auto code = readClassCode(typed)) return *code;
    return noClass(typed);
  }

  // A score post, answered without a worker when the store can tell when it is kept.
  bool answerQuickly(const Request& req, http::Reply reply) {
    if (!store.addsWithoutWaiting()) return false;
    auto target = scorePostTarget(req);
    if (!target) return false;
    if (auto* refusal = std::get_if<Response>(&*target)) {
      reply(std::move(*refusal));
      return true;
    }
    return keepQuickly(req, std::get<std::string>(*target), std::move(reply));
  }

  // A post to the default class from anyone but the person at this machine.
  Response notHere(const Request& req) const {
    Response r = Response::text(404, "post to your class's address, " + origin(req) +
                                         "/c/CODE/api/v2/ (the teacher's class page shows it)");
    cors(req, r);
    return r;
  }

  static Response noClass(const std::string& code) {
    return Response::text(404, "no class " + printable(code, 16) + " here: ask the teacher for the class link");
  }

  // The rows a query asks for: ?level=N&name=...&udid=..., each checked; the answer instead
  // for a wrong one.
  std::optional<ScoreFilter> filterOf(const Request& req, Response& refusal) const {
    ScoreFilter filter;
    std::string why;
    if (const auto value = req.param("level")) {
      filter.level = checkedLevel(*value);
      if (!filter.level) {
        refusal = Response::text(400, "level: must be a whole number from 1 to 1000000, not \"" + printable(*value) + "\"");
        return std::nullopt;
      }
    }
    if (const auto value = req.param("name")) {
      filter.name = checkedName(*value, why);
      if (!filter.name) {
        refusal = Response::text(400, why);
        return std::nullopt;
      }
    }
    if (const auto value = req.param("udid")) {
      if (!isDeviceId(*value)) {
        refusal = Response::text(400, "udid: must be 8 to 64 of 0-9, A-Z, a-z and '-', not \"" + printable(*value) + "\"");
        return std::nullopt;
      }
      filter.udid = *value;
    }
    return filter;
  }

  // The answer `make` gives with the store, or one line saying that the store failed.
  template <class Make>
  Response withStore(bool asPage, Make make) {
    try {
      return make();
    } catch (const StoreError& e) {
      const std::string line = "store: " + printable(e.what(), 500);
      return asPage ? page(503, messagePage({}, "The scores cannot be read just now", line)) : Response::text(503, line);
    }
  }

  Response data(const Request& req, const std::string& classCode) {
    Response res;
    auto filter = filterOf(req, res);
    if (filter) {
      filter->classCode = classCode;
      const bool csv = req.path.ends_with("/scores.csv");
      res = withStore(false, [&] { return spooled(*filter, csv); });
    }
    cors(req, res);
    return res;
  }

  // Every row the filter picks, newest first, as JSON or CSV, read a page at a time. A small
  // answer is sent from memory; past a megabyte it goes on in a file of the answer's own and
  // is sent from there, so that the server holds one page of rows whatever the table's size.
  Response spooled(const ScoreFilter& filter, bool csv) {
    constexpr std::size_t kInMemory = 1 << 20;
    std::string part = csv ? scoresCsvHeader() : "[";
    int fd = -1;
    std::uint64_t length = 0;
    bool first = true;
    Page page;
    page.limit = 2000;
    page.newestFirst = true;
    auto fail = [&](const char* what) {
      const std::string why = std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return Response::text(503, std::string(what) + ": " + why);
    };
    for (;;) {
      const auto rows = store.scoresPage(filter, page);
      if (csv)
        appendScoresCsv(part, rows);
      else
        appendScoresJson(part, rows, first);
      if (!rows.empty()) first = false;
      const bool last = rows.size() < page.limit;
      if (last && !csv) part += first ? "]\n" : "\n]\n";
      if (fd < 0 && part.size() > kInMemory) {
        fd = answerFile();
        if (fd < 0) return fail("no room to write the answer");
      }
      if (fd >= 0) {
        if (!writeAll(fd, part)) return fail("could not write the answer");
        length += part.size();
        part.clear();
      }
      if (last) break;
      page.afterId = rows.back().id;
    }
    if (fd >= 0 && ::lseek(fd, 0, SEEK_SET) != 0) return fail("could not read the answer back");
    Response r;
    r.set("Cache-Control", "no-store");
    if (csv) {
      r.set("Content-Disposition", "attachment; filename=\"scores.csv\"");
      r.set("Content-Type", "text/csv; charset=utf-8");
    } else {
      r.set("Content-Type", "application/json; charset=utf-8");
    }
    if (fd >= 0)
      r.file = http::FileBody{fd, 0, length};
    else
      r.body = std::move(part);
    return r;
  }

  // A class's pages: `rest` is the path after the class's base ("/class", "/level/3", ...).
  Response classPages(const Request& req, const ClassInfo& info, const std::string& base, const std::string& rest) {
    return withStore(!isData(rest), [&] { return readClass(req, info, base, rest); });
  }

  Response readClass(const Request& req, const ClassInfo& info, const std::string& base, const std::string& rest) {
    const auto viewer = viewerOf(req);
    const bool asPage = !isData(rest);
    if (!viewer) {
      if (!asPage) return signInFirst(req);
      return seeOther("/sign-in?next=" + urlEncode(req.target));
    }
    if (!viewer->reads(info.code)) {
      if (!asPage) return notTheirs(*viewer);
      return page(403, messagePage(frameFor(req, viewer), "Not your class",
                                   "You are signed in as " + viewer->teacher + ", who does not teach this class."));
    }
    if (!asPage) return data(req, info.code);
    if (rest == "/live") return liveStream(info.code, (viewer->open ? "" : viewer->teacher) + " at " + clientAddress(req));
    PageFrame frame = frameFor(req, viewer);
    frame.base = base;
    frame.className = info.name;
    frame.timeZone = zoneOf(req);
    frame.shownAtMs = options.nowMs();
    return classPage(req, info, frame, *viewer, rest);
  }

  Response signInFirst(const Request& req) const {
    return Response::text(401, "sign in as a teacher of this class first: " + origin(req) + "/sign-in");
  }
  static Response notTheirs(const Viewer& viewer) {
    return Response::text(403, "not a class of " + printable(viewer.teacher, 64));
  }

  // /c/CODE/pack: the levels the class plays in place of the game's own. Anyone reads it (the
  // children's phones, before the game starts; it holds only level codes and a title); only a
  // teacher of the class gives it or takes it back.
  Response packRequest(const Request& req, const ClassInfo& info) {
    if (req.method == "GET" || req.method == "HEAD") return withStore(false, [&] { return packOf(req, info.code); });
    if (req.method != "PUT" && req.method != "DELETE" && req.method != "POST")
      return notAllowed("GET, HEAD, PUT, DELETE, POST");
    const std::size_t most = req.method == "PUT" ? kMostPackBodyBytes : req.method == "POST" ? kMostBodyBytes : 0;
    auto changer = teacherChanging(req, info, most);
    if (auto* refusal = std::get_if<Response>(&changer)) return std::move(*refusal);
    // The class page's button: its form, as Forget's, with the page's own token.
    if (req.method == "POST") {
      const auto form = formOf(req);
      if (!form || !sameSecret(field(*form, "csrf"), std::get<Viewer>(changer).csrf))
        return page(403, messagePage(frameFor(req, std::get<Viewer>(changer)), "Not done",
                                     "The form was not this page's own: open the page again."));
    }
    return withStore(req.method == "POST", [&] {
      if (req.method != "PUT") {
        store.dropPack(info.code);
        live->changed(info.code);
        if (req.method == "POST") return seeOther("/c/" + info.code + "/class");
        Response gone;
        gone.status = 204;
        return gone;
      }
      if (auto refusal = wrongType(req, kJsonType)) return std::move(*refusal);
      std::string why;
      const auto pack = readClassPack(req.body, why);
      if (!pack) return Response::text(400, why);
      if (!store.setPack(info.code, *pack)) return noClass(info.code);
      live->changed(info.code);
      const std::vector<LeftOutLevel> leftOut = leftOutOf(*pack);
      return jsonAnswer(200, packJson(*pack, &leftOut));
    });
  }

  Response packOf(const Request& req, const std::string& classCode) {
    const auto pack = store.pack(classCode);
    // No pack is an answer, not a fault: a browser would write a 404 into every phone's console.
    if (!pack) {
      Response none;
      none.status = 204;
      none.set("Cache-Control", "no-cache");
      return none;
    }
    Response r = jsonAnswer(200, packJson(*pack));
    // The phones ask again at each start: a pack the teacher changed is played at the next.
    r.set("Cache-Control", "no-cache");
    const std::string tag = contentTag(r.body);
    r.set("ETag", tag);
    if (holdsTag(req, tag)) {
      r.status = 304;
      r.body.clear();
    }
    return r;
  }

  static Response jsonAnswer(int status, std::string body) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    r.set("Content-Type", "application/json; charset=utf-8");
    r.set("Cache-Control", "no-store");
    r.set("X-Content-Type-Options", "nosniff");
    return r;
  }

  // An ETag of a body: its hash, which changes with any byte of it.
  static std::string contentTag(const std::string& body) {
    unsigned char hash[16];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(body.data()), body.size(), nullptr, 0);
    char hex[2 * sizeof hash + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return "\"" + std::string(hex) + "\"";
  }

  // The teacher a request that changes a class's data comes from, or the answer that refuses
  // it. A page elsewhere is refused whoever is signed in, before anything else: it must be the
  // service's own page's, or no browser's (curl, a teacher's script). Then the body is small,
  // the sender a teacher of the class, and the class open.
  std::variant<Viewer, Response> teacherChanging(const Request& req, const ClassInfo& info, std::size_t mostBytes) {
    if (!fromOwnPage(req))
      return Response::text(403, "Origin: " + printable(req.header("Origin"), 80) +
                                     " may not change a class: only this service's own pages may");
    if (req.body.size() > mostBytes)
      return Response::text(413, "body: more than " + std::to_string(mostBytes) + " bytes");
    const auto viewer = viewerOf(req);
    if (!viewer) return signInFirst(req);
    if (!viewer->reads(info.code)) return notTheirs(*viewer);
    if (info.closed) return Response::text(404, "class " + info.code + " is closed: it can no longer be changed");
    return *viewer;
  }

  // A request from the service's own pages, or from no browser's page. The list of
  // --allow-origin is for the game's posts from pages elsewhere, never for a teacher's change;
  // a browser that says where a request came from (Sec-Fetch-Site) must say it is this site.
  bool fromOwnPage(const Request& req) const {
    if (req.headerCount("Origin") > 1) return false;
    const std::string from = req.header("Origin");
    if (!from.empty() && (req.header("Host").empty() || from != origin(req))) return false;
    const std::string site = req.header("Sec-Fetch-Site");
    return site.empty() || site == "same-origin" || site == "none";
  }

  // The teacher's zone: the browser's (the live script says it in a cookie), else the server's.
  std::string zoneOf(const Request& req) const {
    const auto said = http::percentDecoded(cookie(req, "xmarks_tz"));
    if (said && knownTimeZone(*said)) return *said;
    return options.timeZone;
  }

  // The class's changes as server-sent events, for its pages open live.
  Response liveStream(const std::string& classCode, const std::string& viewer) {
    auto listener = live->listen(classCode, viewer);
    if (!listener) {
      Response r = Response::text(503, "too many pages open live: refresh the page to see what is new");
      r.set("Retry-After", "30");
      return r;
    }
    Response r;
    r.set("Content-Type", "text/event-stream; charset=utf-8");
    r.set("Cache-Control", "no-store");
    // nginx in front passes each event on at once rather than filling a buffer first.
    r.set("X-Accel-Buffering", "no");
    r.stream = std::move(listener);
    return r;
  }

  HelpRule helpRule() const {
    HelpRule rule;
    rule.seenSinceMs = options.nowMs() - std::int64_t(options.stillHereMinutes) * 60'000;
    rule.failures = options.helpAfterFailures;
    rule.playedMs = std::int64_t(options.helpAfterMinutes) * 60'000;
    return rule;
  }

  static constexpr std::size_t kGridChildren = 40;
  static constexpr std::size_t kLatestWins = 20;

  ClassView classView(const std::string& classCode, const std::string& after) {
    ClassView view;
    view.rule = helpRule();
    view.needsHelp = store.needsHelp(classCode, view.rule);
    view.levels = store.classLevels(classCode);
    view.players = store.players(classCode, after, kGridChildren + 1);
    view.firstName = after;
    if (view.players.size() > kGridChildren) {
      view.players.resize(kGridChildren);
      view.nextAfter = view.players.back().name;
    }
    if (!after.empty() || !view.nextAfter.empty()) view.playerCount = store.countPlayers(classCode);
    std::vector<std::string> names;
    for (const ClassPlayer& p : view.players) names.push_back(p.name);
    if (!names.empty()) view.progress = store.progress(classCode, names);
    ScoreFilter latest;
    latest.classCode = classCode;
    latest.limit = kLatestWins;
    view.latestWins = store.scores(latest);
    view.pack = store.pack(classCode);
    if (view.pack) view.packLeftOut = leftOutOf(*view.pack);
    return view;
  }

  Response classPage(const Request& req, const ClassInfo& info, PageFrame& frame, const Viewer& viewer,
                     const std::string& rest) {
    ScoreFilter ofClass;
    ofClass.classCode = info.code;
    frame.self = req.target;
    frame.live = frame.base + "/live";
    if (rest == "/class") {
      if (info.code != kDefaultClassCode) {
        frame.childrenLink = childrenOrigin(req) + "/c/" + info.code + "/";
        frame.childrenQrSvg = platform::qrSvg(frame.childrenLink);
        frame.desktopScoreAddress = frame.childrenLink + "api/v2/";
      }
      if (info.closed) frame.notices.push_back("This class is closed: it takes no more scores.");
      std::string after;
      if (const auto given = req.param("after")) {
        std::string why;
        after = checkedName(*given, why).value_or("");
      }
      return page(200, server::classPage(frame, classView(info.code, after)));
    }
    static const std::regex levelPath(R"(/level/([^/]*))");
    static const std::regex playedPath(R"(/levels/([A-Za-z0-9_-]{1,60}))");
    std::smatch match;
    if (std::regex_match(rest, match, levelPath)) {
      const auto level = checkedLevel(match[1].str());
      if (!level) return page(404, messagePage(frame, "No such level", "Levels are numbered from 1 to 1000000."));
      return page(200, levelPage(frame, *level, store.bestOfLevel(info.code, *level, 200), store.classLevels(info.code)));
    }
    if (std::regex_match(rest, match, playedPath)) {
      LevelView view;
      const std::string code = match[1].str();
      for (const ClassLevel& level : store.classLevels(info.code))
        if (level.level.code == code) view.level = level;
      if (view.level.level.code.empty())
        return page(404, messagePage(frame, "No such level", "Nobody in this class has played that level."));
      view.children = store.levelProgress(info.code, code);
      view.endings = store.endings(info.code, code);
      return page(200, playedLevelPage(frame, view));
    }
    if (rest == "/attempts") {
      std::string why;
      const auto name = checkedName(req.param("name").value_or(""), why);
      const std::string code = req.param("level").value_or("");
      if (!name || !req.param("name")) return page(400, messagePage(frame, "Which child?", why.empty() ? "name: missing" : why));
      AttemptsView view;
      view.name = *name;
      view.events = store.events(info.code, *name, code, 500);
      for (const LevelProgress& p : store.levelProgress(info.code, code))
        if (p.name == *name) view.progress = p;
      if (view.progress)
        view.level = view.progress->level;
      else if (!view.events.empty())
        view.level = {code, view.events.front().event.number, view.events.front().event.pack};
      else
        return page(404, messagePage(frame, "Nothing played", "This child has not played that level."));
      return page(200, attemptsPage(frame, view));
    }
    if (rest == "/player" || rest == "/forget") {
      const bool forgetting = rest == "/forget";
      std::optional<FormFields> form;
      if (req.method == "POST") {
        form = formOf(req);
        if (!form || !originAllowed(req) || !sameSecret(field(*form, "csrf"), viewer.csrf))
          return page(403, messagePage(frame, "Not done", "The form was not this page's own: open the page again."));
      }
      std::string why;
      const auto given = form ? std::optional(field(*form, "name")) : req.param("name");
      if (!given) return page(400, messagePage(frame, "Which player?", "name: missing"));
      const auto name = checkedName(*given, why);
      if (!name) return page(400, messagePage(frame, "No such player", why));
      ScoreFilter who = ofClass;
      who.name = *name;
      if (!forgetting) {
        who.limit = 1000;
        const auto rows = store.scores(who);
        std::set<int> levels;
        for (const StoredScore& row : rows) levels.insert(row.score.level);
        std::vector<StoredScore> bests;
        for (int level : levels)
          for (StoredScore& best : store.bestOfLevel(info.code, level, 1)) bests.push_back(std::move(best));
        std::vector<LevelProgress> progress = store.progress(info.code, {*name});
        const bool known = !rows.empty() || !progress.empty();
        return page(known ? 200 : 404, playerPage(frame, *name, rows, bests, progress));
      }
      const std::int64_t count = store.countScores(who);
      // Only the question's own button forgets: anything else asks again.
      if (req.method != "POST" || field(*form, "confirm") != "yes")
        return page(count > 0 || !store.progress(info.code, {*name}).empty() ? 200 : 404,
                    forgetPage(frame, *name, std::size_t(count)));
      const std::int64_t gone = store.forget(who);
      frame.notices.push_back(std::to_string(gone) + (gone == 1 ? " score" : " scores") + " of " +
                              (name->empty() ? "(no name)" : *name) + " forgotten.");
      frame.self = frame.base + "/class";
      return page(200, server::classPage(frame, classView(info.code, "")));
    }
    return page(404, messagePage(frame, "No such page", "This class has no page at " + rest + "."));
  }

  // /c/CODE/...: the class's posts, pages and the children's game.
  Response underClass(const Request& req) {
    const std::string& path = req.path;
    const std::size_t slash = path.find('/', 3);
    const std::string typed = path.substr(3, slash == std::string::npos ? std::string::npos : slash - 3);
    if (slash == std::string::npos) return seeOther(path + "/");
    const std::string rest = path.substr(slash);
    const std::optional<std::string> code = typed == kDefaultClassCode ? std::optional(typed) : readClassCode(typed);
    const bool posting = isPost(rest);
    if (req.method == "OPTIONS" && (posting || isData(rest))) return preflight(req);
    std::optional<ClassInfo> info;
    if (code) {
      try {
        info = store.findClass(*code);
      } catch (const StoreError& e) {
        return Response::text(503, "store: " + printable(e.what(), 500));
      }
    }
    if (!info) {
      if (posting || isData(rest) || rest == "/pack") return noClass(typed);
      return page(404, messagePage(frameFor(req, std::nullopt), "No such class",
                                   "There is no class " + typed + " here: ask the teacher for the class link."));
    }
    // A change sent to the code as typed goes to its class: a redirect would turn it into a GET.
    if (rest == "/pack") return packRequest(req, *info);
    const std::string base = "/c/" + info->code;
    if (*code != typed) return seeOther(base + rest + (req.query.empty() ? "" : "?" + req.query));
    const bool reading = req.method == "GET" || req.method == "HEAD";
    if (rest == "/forget" && req.method == "POST") return classPages(req, *info, base, rest);
    if (!reading) return notAllowed("GET, HEAD");
    if (isClassPage(rest)) return classPages(req, *info, base, rest);
    if (options.site)
      if (auto file = options.site->serve(req, rest)) return std::move(*file);
    if (rest == "/") return seeOther(base + "/class");
    return Response::text(404, "not found");
  }

  Response signInPost(const Request& req) {
    const auto form = formOf(req);
    PageFrame frame = frameFor(req, std::nullopt);
    frame.inClass = false;
    if (!form || !originAllowed(req))
      return page(403, signInPage(frame, "/classes", "That form was not this page's own: try again."));
    std::string next = field(*form, "next");
    // Only a page of this service's own: never another site, nor "//elsewhere", nor "/\t/elsewhere"
    // (a browser drops tabs and line ends from an address, and a line end would end the field).
    const bool control = std::any_of(next.begin(), next.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    if (!next.starts_with("/") || next.starts_with("//") || next.find('\\') != std::string::npos || control)
      next = "/classes";
    try {
      const SignInAnswer answer = signIn.signIn(field(*form, "name"), field(*form, "password"), clientAddress(req));
      switch (answer.outcome) {
        case SignInAnswer::Outcome::SignedIn: {
          Response r = seeOther(next);
          r.set("Set-Cookie", std::string(kSessionCookie) + "=" + answer.session.token +
                                  "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                                  std::to_string(std::chrono::seconds(options.sessionLength).count()) +
                                  (overHttps(req) ? "; Secure" : ""));
          return r;
        }
        case SignInAnswer::Outcome::TooManyTries: {
          Response r = page(429, signInPage(frame, next, answer.line()));
          r.set("Retry-After", std::to_string(answer.waitMinutes * 60));
          return r;
        }
        case SignInAnswer::Outcome::WrongNameOrPassword:
          break;
      }
      return page(401, signInPage(frame, next, answer.line()));
    } catch (const StoreError& e) {
      return page(503, messagePage(frame, "Cannot sign in just now", "store: " + printable(e.what(), 500)));
    }
  }

  // Who is signing in, for counting their failures: the client, or behind a proxy on this
  // machine the address the proxy says it passes on.
  std::string clientAddress(const Request& req) const {
    const std::string forwarded = req.header("X-Forwarded-For");
    if (!req.peerIsLoopback || forwarded.empty()) return req.peer;
    std::string last = forwarded.substr(forwarded.rfind(',') + 1);
    last.erase(0, last.find_first_not_of(' '));
    return last.empty() ? req.peer : printable(last, 64);
  }

  Response signOut(const Request& req) {
    const auto form = formOf(req);
    const auto viewer = withSession(req);
    if (form && viewer && originAllowed(req) && sameSecret(field(*form, "csrf"), viewer->csrf))
      signIn.signOut(cookie(req, kSessionCookie));
    Response r = seeOther("/sign-in");
    r.set("Set-Cookie", std::string(kSessionCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0" +
                            (overHttps(req) ? "; Secure" : ""));
    return r;
  }

  std::optional<Viewer> withSession(const Request& req) {
    const std::string token = cookie(req, kSessionCookie);
    if (token.empty()) return std::nullopt;
    const auto session = signIn.session(token);
    if (!session) return std::nullopt;
    return Viewer{false, session->teacher, session->csrfToken, session->classCodes};
  }

  Response classes(const Request& req) {
    const auto viewer = viewerOf(req);
    if (!viewer) return seeOther("/sign-in?next=%2Fclasses");
    PageFrame frame = frameFor(req, viewer);
    frame.inClass = false;
    return withStore(true, [&] {
      std::vector<ClassInfo> mine;
      for (const ClassInfo& c : store.classes())
        if (viewer->reads(c.code)) mine.push_back(c);
      return page(200, classesPage(frame, mine));
    });
  }

  Response answer(const Request& req) {
    if (auto target = scorePostTarget(req)) {
      if (auto* refusal = std::get_if<Response>(&*target)) return std::move(*refusal);
      return post(req, std::get<std::string>(*target));
    }
    const std::string& path = req.path;
    const bool reading = req.method == "GET" || req.method == "HEAD";
    if (path.starts_with("/c/")) return underClass(req);
    if (path == "/sign-in") {
      if (req.method == "POST") return signInPost(req);
      PageFrame frame = frameFor(req, std::nullopt);
      frame.inClass = false;
      return page(200, signInPage(frame, req.param("next").value_or("/classes"), ""));
    }
    if (path == "/sign-out" && req.method == "POST") return signOut(req);
    if (path == "/classes" && reading) return classes(req);

    // The server's own root: the default class, for a server on this machine alone.
    if (req.method == "OPTIONS" && (isPost(path) || isData(path))) return preflight(req);
    if (!reading) return req.method == "POST" ? Response::text(404, "not found") : notAllowed("GET, HEAD");
    if (path == "/live.js") return liveScript();
    const bool classRoot = path == "/class" || (path == "/" && !options.site);
    if (classRoot || isClassPage(path)) {
      const std::string rest = classRoot ? "/class" : path;
      return withStore(!isData(path), [&] {
        const auto info = store.findClass(kDefaultClassCode);
        if (!info) throw StoreError("the default class is not there");
        return readClass(req, *info, "", rest);
      });
    }
    if (options.site)
      if (auto file = options.site->serve(req, path)) return std::move(*file);
    return Response::text(404, "not found");
  }

  static bool isClassPage(const std::string& rest) {
    return isData(rest) || rest == "/class" || rest == "/player" || rest == "/forget" || rest == "/attempts" ||
           rest == "/live" || rest.starts_with("/level/") || rest.starts_with("/levels/");
  }

  static Response liveScript() {
    Response r;
    r.body = std::string(teacherLiveScript());
    r.set("Content-Type", "text/javascript; charset=utf-8");
    r.set("Cache-Control", "no-cache");
    r.set("X-Content-Type-Options", "nosniff");
    return r;
  }

  static Response notAllowed(const char* allow) {
    Response r = Response::text(405, "method not allowed");
    r.set("Allow", allow);
    return r;
  }
};

ScoreService::ScoreService(ScoreStore& store, ScoreServiceOptions options)
    : impl_(std::make_unique<Impl>(store, std::move(options))) {}
ScoreService::~ScoreService() = default;

bool ScoreService::answerQuickly(const http::Request& request, http::Reply reply) {
  return impl_->answerQuickly(request, std::move(reply));
}

http::Response ScoreService::answer(const http::Request& request) { return impl_->answer(request); }

void ScoreService::logAnswer(const http::Request& request, int status, std::chrono::milliseconds took) const {
  const std::string path = request.target.substr(0, request.target.find('?'));
  impl_->options.log(printable(request.method, 16) + " " + printable(http::percentDecoded(path).value_or(path), 200) +
                     " " + std::to_string(status) + " " + std::to_string(took.count()) + "ms");
}

}  // namespace server
