#include "server/score_service.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

#include "server/class_page.hpp"
#include "server/score_form.hpp"

namespace server {

namespace {

using Clock = std::chrono::steady_clock;

// When the request this thread is answering began: a request is read, answered and logged
// on one thread of the server's pool.
thread_local std::optional<Clock::time_point> requestStart;

constexpr const char* kFormType = "application/x-www-form-urlencoded";

void text(httplib::Response& res, int status, const std::string& line) {
  res.status = status;
  res.set_content(line + "\n", "text/plain; charset=utf-8");
}

void html(httplib::Response& res, int status, const std::string& page) {
  res.status = status;
  res.set_header("Cache-Control", "no-cache");
  res.set_header("X-Content-Type-Options", "nosniff");
  // The pages have no script and need nothing from elsewhere: only their own style.
  res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'");
  res.set_content(page, "text/html; charset=utf-8");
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

std::string errorLine(int status) {
  switch (status) {
    case 400: return "bad request";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 413: return "body: more than " + std::to_string(kMostBodyBytes) + " bytes";
    case 414: return "address: too long";
    case 415: return std::string("Content-Type: must be ") + kFormType;
    default: return "error " + std::to_string(status);
  }
}

class Service {
 public:
  Service(ScoreStore& store, ScoreServiceOptions options) : store_(store), options_(std::move(options)) {
    if (!options_.nowMs)
      options_.nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
      };
    if (!options_.log)
      options_.log = [](const std::string& line) {
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        std::cerr << line << std::endl;
      };
  }

  // Access-Control-Allow-Origin for an origin on the list; nothing for any other.
  bool cors(const httplib::Request& req, httplib::Response& res) const {
    res.set_header("Vary", "Origin");
    const std::string origin = req.get_header_value("Origin");
    if (origin.empty() ||
        std::find(options_.allowedOrigins.begin(), options_.allowedOrigins.end(), origin) == options_.allowedOrigins.end())
      return false;
    res.set_header("Access-Control-Allow-Origin", origin);
    return true;
  }

  void preflight(const httplib::Request& req, httplib::Response& res) const {
    res.status = 204;
    res.set_header("Allow", "GET, POST, OPTIONS");
    if (cors(req, res)) {
      res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
      res.set_header("Access-Control-Allow-Headers", "Content-Type");
      res.set_header("Access-Control-Max-Age", "600");
    }
  }

  void post(const httplib::Request& req, httplib::Response& res) {
    cors(req, res);
    const std::string type = req.get_header_value("Content-Type");
    if (mediaType(type) != kFormType)
      return text(res, 415, std::string("Content-Type: must be ") + kFormType + ", not \"" + printable(type) + "\"");
    if (req.body.size() > kMostBodyBytes) return text(res, 413, errorLine(413));
    std::string why;
    const auto fields = parseFormBody(req.body, why);
    if (!fields) return text(res, 400, why);
    const auto score = scoreFromForm(*fields, why);
    if (!score) return text(res, 400, why);
    try {
      const bool stored = store_.add(ScorePost{kDefaultClassCode, *score, std::nullopt}, options_.nowMs());
      text(res, 201, stored ? "saved" : "already saved");
    } catch (const StoreError& e) {
      text(res, 503, "store: " + printable(e.what(), 200));
    }
  }

  // The rows a query asks for: ?level=N&name=...&udid=..., each checked; nothing, with the
  // answer already written, for a wrong one.
  std::optional<ScoreFilter> filterOf(const httplib::Request& req, httplib::Response& res) const {
    ScoreFilter filter;
    std::string why;
    if (req.has_param("level")) {
      const std::string value = req.get_param_value("level");
      filter.level = checkedLevel(value);
      if (!filter.level) {
        text(res, 400, "level: must be a whole number from 1 to 1000000, not \"" + printable(value) + "\"");
        return std::nullopt;
      }
    }
    if (req.has_param("name")) {
      filter.name = checkedName(req.get_param_value("name"), why);
      if (!filter.name) {
        text(res, 400, why);
        return std::nullopt;
      }
    }
    if (req.has_param("udid")) {
      filter.udid = req.get_param_value("udid");
      if (!isDeviceId(*filter.udid)) {
        text(res, 400, "udid: must be 8 to 64 of 0-9, A-Z, a-z and '-', not \"" + printable(*filter.udid) + "\"");
        return std::nullopt;
      }
    }
    return filter;
  }

  // Runs `answer` with the store, or says in one line that the store failed.
  template <class Answer>
  void withStore(httplib::Response& res, bool asPage, Answer answer) {
    try {
      answer();
    } catch (const StoreError& e) {
      const std::string line = "store: " + printable(e.what(), 200);
      if (asPage)
        html(res, 503, messagePage("The scores cannot be read just now", line));
      else
        text(res, 503, line);
    }
  }

  void log(const httplib::Request& req, const httplib::Response& res) const {
    long long ms = 0;
    if (requestStart) {
      ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *requestStart).count();
      requestStart.reset();
    }
    options_.log(printable(req.method, 16) + " " + printable(req.path, 200) + " " + std::to_string(res.status) + " " +
                 std::to_string(ms) + "ms");
  }

  ScoreStore& store_;
  ScoreServiceOptions options_;
};

}  // namespace

void serveScores(httplib::Server& http, ScoreStore& store, ScoreServiceOptions options) {
  auto service = std::make_shared<Service>(store, std::move(options));
  http.set_payload_max_length(kMostBodyBytes);
  http.set_pre_routing_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response&) {
        requestStart = Clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
      }));
  http.set_logger([service](const httplib::Request& req, const httplib::Response& res) { service->log(req, res); });
  http.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        text(res, res.status, errorLine(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));

  const std::string scoresPost = R"(/api/v2/{1,2}kelvark/scores)";
  http.Post(scoresPost, [service](const httplib::Request& req, httplib::Response& res) { service->post(req, res); });
  http.Options(scoresPost + R"(|/api/v2/scores|/scores\.csv)",
               [service](const httplib::Request& req, httplib::Response& res) { service->preflight(req, res); });

  http.Get(R"(/|/class)", [service](const httplib::Request&, httplib::Response& res) {
    service->withStore(res, true, [&] { html(res, 200, classPage(service->store_.scores({}))); });
  });
  http.Get(R"(/level/([^/]*))", [service](const httplib::Request& req, httplib::Response& res) {
    const auto level = checkedLevel(req.matches[1].str());
    if (!level) return html(res, 404, messagePage("No such level", "Levels are numbered from 1 to 1000000."));
    service->withStore(res, true, [&] {
      ScoreFilter filter;
      filter.level = *level;
      html(res, 200, levelPage(*level, service->store_.scores(filter)));
    });
  });
  http.Get("/player", [service](const httplib::Request& req, httplib::Response& res) {
    std::string why;
    if (!req.has_param("name")) return html(res, 400, messagePage("Which player?", "name: missing"));
    const auto name = checkedName(req.get_param_value("name"), why);
    if (!name) return html(res, 400, messagePage("No such player", why));
    service->withStore(res, true, [&] {
      const auto rows = service->store_.scores({});
      const bool known = std::any_of(rows.begin(), rows.end(), [&](const StoredScore& row) { return row.score.name == *name; });
      html(res, known ? 200 : 404, playerPage(*name, rows));
    });
  });
  http.Get("/api/v2/scores", [service](const httplib::Request& req, httplib::Response& res) {
    service->cors(req, res);
    const auto filter = service->filterOf(req, res);
    if (!filter) return;
    service->withStore(res, false, [&] {
      res.set_header("Cache-Control", "no-cache");
      res.set_content(scoresJson(service->store_.scores(*filter)), "application/json; charset=utf-8");
    });
  });
  http.Get(R"(/scores\.csv)", [service](const httplib::Request& req, httplib::Response& res) {
    service->cors(req, res);
    const auto filter = service->filterOf(req, res);
    if (!filter) return;
    service->withStore(res, false, [&] {
      res.set_header("Cache-Control", "no-cache");
      res.set_header("Content-Disposition", "attachment; filename=\"scores.csv\"");
      res.set_content(scoresCsv(service->store_.scores(*filter)), "text/csv; charset=utf-8");
    });
  });
}

}  // namespace server
