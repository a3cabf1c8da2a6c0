#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/http_server.hpp"
#include "server/score_store.hpp"

namespace server {

class StaticSite;

struct ScoreServiceOptions {
  // Origins ("https://games.example.org") whose pages may post scores and read them from a
  // browser beside the service's own: they get Access-Control-Allow-Origin.
  std::vector<std::string> allowedOrigins;
  // Now, in milliseconds since 1970 (UTC); the system clock when empty.
  std::function<std::int64_t()> nowMs;
  // Takes the one line written for each request, without its line end; stderr when empty.
  std::function<void(const std::string&)> log;
  // The web build to serve beside the scores, if any (it must outlive the service).
  const StaticSite* site = nullptr;
};

// The largest body a score post may have.
constexpr std::size_t kMostBodyBytes = 8 * 1024;

// The score service over `store` (which must outlive it), as the answer to each request:
//   POST /api/v2//kelvark/scores (and /api/v2/kelvark/scores): a won level as a form,
//     checked field by field; 201 when kept or already kept, 400 with one line naming the
//     wrong field, 413 for a body over 8 KiB, 415 for a body that is not a form, 503 when the
//     store fails.
//   GET /class: the class page; /level/N: a level's leaderboard; /player?name=...: a
//     player's page with a chart of their levels.
//   GET /api/v2/scores?level=N&name=...&udid=...: the rows as JSON; /scores.csv: as CSV.
//   GET anything else: the web build's file when there is one; / is the class page without.
class ScoreService {
 public:
  ScoreService(ScoreStore& store, ScoreServiceOptions options);
  ~ScoreService();

  http::Response answer(const http::Request& request);
  // The log line of a request answered: method, path, status and milliseconds.
  void logAnswer(const http::Request& request, int status, std::chrono::milliseconds took) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace server
