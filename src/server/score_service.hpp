#pragma once

#include <chrono>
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
  // browser beside the service's own: they get Access-Control-Allow-Origin, and their posts
  // are taken. A browser's post from any other origin is refused.
  std::vector<std::string> allowedOrigins;
  // Now, in milliseconds since 1970 (UTC); the system clock when empty.
  std::function<std::int64_t()> nowMs;
  // Takes the one line written for each request, without its line end; stderr when empty.
  std::function<void(const std::string&)> log;
  // The web build to serve beside the scores, if any (it must outlive the service).
  const StaticSite* site = nullptr;
  // The server listens on this machine only (127.0.0.1, ::1): the person at it owns the data,
  // so the bare score address posts into the default class and, until a teacher is made, the
  // pages open without signing in.
  bool listensOnLoopback = true;
  // How long a teacher stays signed in.
  std::chrono::hours sessionLength{12};
  // The service's address as the children's phones reach it ("https://xmarks.school.example"),
  // for the children's link and its QR code. When empty, the address the page was opened at;
  // for a page opened at this machine's own address (localhost), `machineName` in its place,
  // since a phone cannot reach "localhost".
  std::string publicOrigin = "";
  std::string machineName = "";
  // When a child is listed as needing help (HelpRule): after this many failed attempts on a
  // level, or this many minutes on it, without a win since; and while they were seen in the
  // last `stillHereMinutes`.
  int helpAfterFailures = 3;
  int helpAfterMinutes = 3;
  int stillHereMinutes = 15;
  // The zone the pages' times are in for a browser that does not say its own ("" for UTC).
  std::string timeZone = "";
  // Pages kept up to date live at once; past that a page still works, with its refresh link.
  std::size_t mostLivePages = 1000;
};

// The largest body a score post may have, and a batch of play events (its 64 events with the
// longest codes and titles fit).
constexpr std::size_t kMostBodyBytes = 8 * 1024;
constexpr std::size_t kMostEventsBodyBytes = 32 * 1024;

// The score service over `store` (which must outlive it), as the answer to each request:
//   POST /c/CODE/api/v2//kelvark/scores (and /c/CODE/api/v2/kelvark/scores): a won level as a
//     form, into class CODE, checked field by field, with the game's Idempotency-Key if any;
//     201 when kept or already kept, 400 with one line naming the wrong field, 403 for a
//     browser's page from another origin, 404 for a class that is not there or is closed, 413
//     for a body over 8 KiB, 415 for a body that is not a form, 503 when the store fails.
//   POST /api/v2//kelvark/scores: the same into the default class, on loopback only.
//   POST /c/CODE/api/v2/events (and /api/v2/events on loopback): a batch of play events as
//     JSON (event_batch.hpp), with the game's Idempotency-Key if any; answered as a score post
//     is (201, 400 naming the event and the field, 403, 404, 413 past 32 KiB, 415, 503).
//   GET /c/CODE/class[?after=NAME], /c/CODE/level/N, /c/CODE/levels/LEVELCODE,
//     /c/CODE/attempts?name=...&level=LEVELCODE, /c/CODE/player?name=..., /c/CODE/live (the
//     class's changes as server-sent events), /c/CODE/api/v2/scores (JSON), /c/CODE/scores.csv;
//     GET and POST /c/CODE/forget: for a teacher of the class, signed in at /sign-in (or anyone
//     on loopback before any teacher is made). /class, /level/N, ... are the default class's.
//   GET /c/CODE/pack: the class's pack of levels as JSON (class_pack.hpp), for anyone: 200 with
//     an ETag, or 204 when it has none. PUT /c/CODE/pack (JSON) gives it one, DELETE (and the
//     class page's form, POST) takes it back: for a teacher of the class, from the service's own
//     pages or no browser's; 200 with the levels the game leaves out, 400 naming what is wrong,
//     401, 403, 404 for a class not there or closed, 413 past 32 KiB, 415.
//   GET /live.js: the script that keeps a class's pages up to date.
//   GET /c/CODE/...: the web build (the children's link); / and the build's files at the root.
class ScoreService {
 public:
  ScoreService(ScoreStore& store, ScoreServiceOptions options);
  ~ScoreService();

  http::Response answer(const http::Request& request);
  // A score post on the connection's own thread, when the store can say later that it is
  // kept (SQLite); false for every other request, which answer() answers on a worker.
  bool answerQuickly(const http::Request& request, http::Reply reply);
  // The log line of a request answered: method, path, status and milliseconds.
  void logAnswer(const http::Request& request, int status, std::chrono::milliseconds took) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace server
