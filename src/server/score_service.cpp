#include "server/score_service.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <regex>

#include "server/class_page.hpp"
#include "server/score_form.hpp"
#include "server/static_site.hpp"

namespace server {

namespace {

using http::Request;
using http::Response;

constexpr const char* kFormType = "application/x-www-form-urlencoded";

Response page(int status, std::string html) {
  Response r = Response::html(status, std::move(html));
  r.set("Cache-Control", "no-cache");
  r.set("X-Content-Type-Options", "nosniff");
  // The pages have no script and need nothing from elsewhere: only their own style.
  r.set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'");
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

}  // namespace

struct ScoreService::Impl {
  ScoreStore& store;
  ScoreServiceOptions options;

  Impl(ScoreStore& store, ScoreServiceOptions given) : store(store), options(std::move(given)) {
    if (!options.nowMs)
      options.nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
      };
    if (!options.log)
      options.log = [](const std::string& line) {
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        std::cerr << line << std::endl;
      };
  }

  // Access-Control-Allow-Origin for an origin on the list; nothing for any other.
  bool cors(const Request& req, Response& res) const {
    res.set("Vary", "Origin");
    const std::string origin = req.header("Origin");
    if (origin.empty() ||
        std::find(options.allowedOrigins.begin(), options.allowedOrigins.end(), origin) == options.allowedOrigins.end())
      return false;
    res.set("Access-Control-Allow-Origin", origin);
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

  Response post(const Request& req) {
    Response res;
    const std::string type = req.header("Content-Type");
    if (mediaType(type) != kFormType)
      res = Response::text(415, std::string("Content-Type: must be ") + kFormType + ", not \"" + printable(type) + "\"");
    else
      res = keep(req);
    cors(req, res);
    return res;
  }

  Response keep(const Request& req) {
    std::string why;
    const auto fields = parseFormBody(req.body, why);
    if (!fields) return Response::text(400, why);
    const auto score = scoreFromForm(*fields, why);
    if (!score) return Response::text(400, why);
    try {
      const bool stored = store.add(ScorePost{kDefaultClassCode, *score, std::nullopt}, options.nowMs());
      return Response::text(201, stored ? "saved" : "already saved");
    } catch (const StoreError& e) {
      return Response::text(503, "store: " + printable(e.what(), 200));
    }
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
      const std::string line = "store: " + printable(e.what(), 200);
      return asPage ? page(503, messagePage("The scores cannot be read just now", line)) : Response::text(503, line);
    }
  }

  Response data(const Request& req) {
    Response res;
    const auto filter = filterOf(req, res);
    if (filter) {
      const bool csv = req.path == "/scores.csv";
      res = withStore(false, [&] {
        const auto rows = store.scores(*filter);
        Response r;
        r.set("Cache-Control", "no-cache");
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

  Response levelPage(const std::string& number) {
    const auto level = checkedLevel(number);
    if (!level) return page(404, messagePage("No such level", "Levels are numbered from 1 to 1000000."));
    return withStore(true, [&] {
      ScoreFilter filter;
      filter.level = *level;
      return page(200, server::levelPage(*level, store.scores(filter)));
    });
  }

  Response playerPage(const Request& req) {
    std::string why;
    const auto given = req.param("name");
    if (!given) return page(400, messagePage("Which player?", "name: missing"));
    const auto name = checkedName(*given, why);
    if (!name) return page(400, messagePage("No such player", why));
    return withStore(true, [&] {
      const auto rows = store.scores({});
      const bool known =
          std::any_of(rows.begin(), rows.end(), [&](const StoredScore& row) { return row.score.name == *name; });
      return page(known ? 200 : 404, server::playerPage(*name, rows));
    });
  }

  Response answer(const Request& req) {
    const bool reading = req.method == "GET" || req.method == "HEAD";
    const std::string& path = req.path;
    if (req.method == "OPTIONS" && (isScorePost(path) || isData(path))) return preflight(req);
    if (isScorePost(path)) return req.method == "POST" ? post(req) : notAllowed("POST");
    if (!reading) return req.method == "POST" ? Response::text(404, "not found") : notAllowed("GET, HEAD");
    if (isData(path)) return data(req);
    if (path == "/class" || (path == "/" && !options.site))
      return withStore(true, [&] { return page(200, classPage(store.scores({}))); });
    static const std::regex level(R"(/level/([^/]*))");
    std::smatch match;
    if (std::regex_match(path, match, level)) return levelPage(match[1].str());
    if (path == "/player") return playerPage(req);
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

http::Response ScoreService::answer(const http::Request& request) { return impl_->answer(request); }

void ScoreService::logAnswer(const http::Request& request, int status, std::chrono::milliseconds took) const {
  const std::string path = request.target.substr(0, request.target.find('?'));
  impl_->options.log(printable(request.method, 16) + " " + printable(http::percentDecoded(path).value_or(path), 200) +
                     " " + std::to_string(status) + " " + std::to_string(took.count()) + "ms");
}

}  // namespace server
