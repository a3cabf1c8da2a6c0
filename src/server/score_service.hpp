#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/score_store.hpp"

namespace httplib {
class Server;
}

namespace server {

struct ScoreServiceOptions {
  // Origins ("https://games.example.org") whose pages may post scores and read them from a
  // browser: they get Access-Control-Allow-Origin. Any other origin gets no CORS header.
  std::vector<std::string> allowedOrigins;
  // Now, in milliseconds since 1970 (UTC); the system clock when empty.
  std::function<std::int64_t()> nowMs;
  // Takes the one line written for each request, without its line end; stderr when empty.
  std::function<void(const std::string&)> log;
};

// The largest body a score post may have.
constexpr std::size_t kMostBodyBytes = 8 * 1024;

// Puts the score service on `http`, over `store` (which must outlive the server):
//   POST /api/v2//kelvark/scores (and /api/v2/kelvark/scores): a won level as a form,
//     checked field by field; 201 when kept or already kept, 400 with one line naming the
//     wrong field, 413 for a body over 8 KiB, 415 for a body that is not a form, 503 when the
//     store fails.
//   GET / and /class: the class page; /level/N: a level's leaderboard; /player?name=...: a
//     player's page with a chart of their levels.
//   GET /api/v2/scores?level=N&name=...&udid=...: the rows as JSON; /scores.csv: as CSV.
// It also sets the server's largest body, its logger (one line a request: method, path,
// status and milliseconds) and its error handler (a one-line text for any error without a
// body of its own).
void serveScores(httplib::Server& http, ScoreStore& store, ScoreServiceOptions options);

}  // namespace server
