#include "server/score_service.hpp"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <regex>
#include <variant>

#include "server/class_code.hpp"
#include "server/class_page.hpp"
#include "server/qr_svg.hpp"
#include "server/score_form.hpp"
#include "server/static_site.hpp"
#include "server/teachers.hpp"

namespace server {

namespace {

using http::Request;
using http::Response;

constexpr const char* kFormType = "application/x-www-form-urlencoded";
constexpr const char* kSessionCookie = "xmarks_session";

Response page(int status, std::string html) {
  Response r = Response::html(status, std::move(html));
  r.set("Cache-Control", "no-cache");
  r.set("X-Content-Type-Options", "nosniff");
  r.set("Referrer-Policy", "same-origin");
  // The pages have no script and need nothing from elsewhere: only their own style; and no
  // other site may frame them (a teacher's button clicked through a page on top).
  r.set("Content-Security-Policy",
        "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; form-action 'self'; frame-ancestors 'none'");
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

}  // namespace

struct ScoreService::Impl {
  ScoreStore& store;
  ScoreServiceOptions options;
  SignIn signIn;
  // The forms' token while the pages are open without signing in (loopback, no teacher):
  // there is no session then, but a page elsewhere must still not press the buttons.
  std::string openCsrf;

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
        openCsrf(newToken()) {
    if (!options.nowMs) options.nowMs = nowFunction(options);
    if (!options.log)
      options.log = [](const std::string& line) {
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        std::cerr << line << std::endl;
      };
  }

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
    Response res = keep(req, classCode);
    cors(req, res);
    return res;
  }

  Response keep(const Request& req, const std::string& classCode) {
    auto checked = checkedPost(req, classCode);
    if (auto* refusal = std::get_if<Response>(&checked)) return std::move(*refusal);
    Added added;
    try {
      added.outcome = store.add(std::get<ScorePost>(checked), options.nowMs()) ? Added::Outcome::Stored
                                                                                : Added::Outcome::AlreadyStored;
    } catch (const ClassRefusal& e) {
      added = {Added::Outcome::ClassRefused, e.what()};
    } catch (const StoreError& e) {
      added = {Added::Outcome::Failed, e.what()};
    }
    return answerTo(added);
  }

  // A post answered on the connection's own thread, the store telling when it is kept: the
  // answer is the same as keep()'s, headers and all.
  bool keepQuickly(const Request& req, const std::string& classCode, http::Reply reply) {
    Response headers;
    cors(req, headers);
    auto checked = checkedPost(req, classCode);
    if (auto* refusal = std::get_if<Response>(&checked)) {
      for (const auto& h : headers.headers) refusal->set(h.name, h.value);
      reply(std::move(*refusal));
      return true;
    }
    store.addWithoutWaiting(std::get<ScorePost>(checked), options.nowMs(),
                            [reply = std::move(reply), headers = std::move(headers.headers)](Added added) {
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
    const std::string type = req.header("Content-Type");
    if (mediaType(type) != kFormType)
      return Response::text(415, std::string("Content-Type: must be ") + kFormType + ", not \"" + printable(type) + "\"");
    std::string why;
    const auto fields = parseFormBody(req.body, why);
    if (!fields) return Response::text(400, why);
    const auto score = scoreFromForm(*fields, why);
    if (!score) return Response::text(400, why);
    ScorePost post{classCode, *score, std::nullopt};
    if (req.headerCount("Idempotency-Key") > 0) {
      const std::string key = req.header("Idempotency-Key");
      if (req.headerCount("Idempotency-Key") > 1 || !isIdempotencyKey(key))
        return Response::text(400, "Idempotency-Key: must be once, 1 to 64 of 0-9, A-Z, a-z, '-', '_' and '.', not \"" +
                                       printable(key) + "\"");
      post.idempotencyKey = key;
    }
    return post;
  }

  // For a score post, the class it goes to, or the answer that refuses it before its form is
  // read; nothing for any other request. The store has the last word on whether the class
  // takes it (it may be closed, or not there), in the same step as keeping it.
  std::optional<std::variant<std::string, Response>> scorePostTarget(const Request& req) const {
    std::string typed;
    if (isScorePost(req.path)) {
      typed = kDefaultClassCode;
    } else if (req.path.starts_with("/c/")) {
      const std::size_t slash = req.path.find('/', 3);
      if (slash == std::string::npos || !isScorePost(req.path.substr(slash))) return std::nullopt;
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
      res = withStore(false, [&] {
        const auto rows = store.scores(*filter);
        Response r;
        r.set("Cache-Control", "no-store");
        if (csv) {
          r.set("Content-Disposition", "attachment; filename=\"scores.csv\"");
          r.set("Content-Type", "text/csv; charset=utf-8");
          r.body = scoresCsv(rows);
        } else {
          r.set("Content-Type", "application/json; charset=utf-8");
          r.body = scoresJson(rows);
        }
        return r;
      });
    }
    cors(req, res);
    return res;
  }

  // A class's pages: `rest` is the path after the class's base ("/class", "/level/3", ...).
  Response classPages(const Request& req, const ClassInfo& info, const std::string& base, const std::string& rest) {
    return withStore(!isData(rest), [&] { return readClass(req, info, base, rest); });
  }

  Response readClass(const Request& req, const ClassInfo& info, const std::string& base, const std::string& rest) {
    const auto viewer = viewerOf(req);
    const bool asPage = !isData(rest);
    if (!viewer) {
      if (!asPage) return Response::text(401, "sign in as a teacher of this class first: " + origin(req) + "/sign-in");
      return seeOther("/sign-in?next=" + urlEncode(req.target));
    }
    if (!viewer->reads(info.code)) {
      if (!asPage) return Response::text(403, "not a class of " + printable(viewer->teacher, 64));
      return page(403, messagePage(frameFor(req, viewer), "Not your class",
                                   "You are signed in as " + viewer->teacher + ", who does not teach this class."));
    }
    if (!asPage) return data(req, info.code);
    PageFrame frame = frameFor(req, viewer);
    frame.base = base;
    frame.className = info.name;
    return classPage(req, info, frame, *viewer, rest);
  }

  Response classPage(const Request& req, const ClassInfo& info, PageFrame& frame, const Viewer& viewer,
                     const std::string& rest) {
    ScoreFilter ofClass;
    ofClass.classCode = info.code;
    if (rest == "/class") {
      if (info.code != kDefaultClassCode) {
        frame.childrenLink = childrenOrigin(req) + "/c/" + info.code + "/";
        frame.childrenQrSvg = qrSvg(frame.childrenLink);
        frame.desktopScoreAddress = frame.childrenLink + "api/v2/";
      }
      if (info.closed) frame.notices.push_back("This class is closed: it takes no more scores.");
      return page(200, server::classPage(frame, store.scores(ofClass)));
    }
    static const std::regex levelPath(R"(/level/([^/]*))");
    std::smatch match;
    if (std::regex_match(rest, match, levelPath)) {
      const auto level = checkedLevel(match[1].str());
      if (!level) return page(404, messagePage(frame, "No such level", "Levels are numbered from 1 to 1000000."));
      ofClass.level = *level;
      return page(200, levelPage(frame, *level, store.scores(ofClass)));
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
      const auto rows = store.scores(ofClass);
      const auto count = std::count_if(rows.begin(), rows.end(), [&](const StoredScore& r) { return r.score.name == *name; });
      if (!forgetting) return page(count > 0 ? 200 : 404, playerPage(frame, *name, rows));
      // Only the question's own button forgets: anything else asks again.
      if (req.method != "POST" || field(*form, "confirm") != "yes")
        return page(count > 0 ? 200 : 404, forgetPage(frame, *name, std::size_t(count)));
      ScoreFilter who = ofClass;
      who.name = *name;
      const std::int64_t gone = store.forget(who);
      frame.notices.push_back(std::to_string(gone) + (gone == 1 ? " score" : " scores") + " of " +
                              (name->empty() ? "(no name)" : *name) + " forgotten.");
      return page(200, server::classPage(frame, store.scores(ofClass)));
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
    const bool posting = isScorePost(rest);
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
      if (posting || isData(rest)) return noClass(typed);
      return page(404, messagePage(frameFor(req, std::nullopt), "No such class",
                                   "There is no class " + typed + " here: ask the teacher for the class link."));
    }
    const std::string base = "/c/" + info->code;
    if (*code != typed) return seeOther(base + rest + (req.query.empty() ? "" : "?" + req.query));
    const bool reading = req.method == "GET" || req.method == "HEAD";
    if (rest == "/forget" && req.method == "POST") return classPages(req, *info, base, rest);
    if (!reading) return notAllowed("GET, HEAD");
    if (isData(rest) || rest == "/class" || rest == "/player" || rest == "/forget" || rest.starts_with("/level/"))
      return classPages(req, *info, base, rest);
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
    if (req.method == "OPTIONS" && (isScorePost(path) || isData(path))) return preflight(req);
    if (!reading) return req.method == "POST" ? Response::text(404, "not found") : notAllowed("GET, HEAD");
    const bool classRoot = path == "/class" || (path == "/" && !options.site);
    if (isData(path) || classRoot || path == "/player" || path == "/forget" || path.starts_with("/level/")) {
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
