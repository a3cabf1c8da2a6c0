#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/interfaces.hpp"
#include "platform/kept_scores.hpp"
#include "platform/log.hpp"

namespace platform {

// The game's web client with no score lost, on every platform: posts go out through another
// client (curl, the browser's fetch), and each is kept in the unsent scores from the moment
// it starts until the service takes it (a 2xx reply) or refuses it (a 4xx: sending it again
// would be refused again), so a game that is closed or killed mid-post loses nothing. The
// play events' JSON posts are kept and sent again as the scores are, beside them.
//
// Kept posts are sent again, oldest first and one at a time, when the game starts and
// after each post the service takes; a kept post that fails again waits a pause that
// doubles up to a few minutes before the next try. A post this run has on its way is
// never sent a second time beside it. Every send of a kept post, the first and each one
// again, carries the post's kept id as its Idempotency-Key, so that a service which stored
// a send whose answer never came back knows the next one for the same score.
//
// Every post that does not get through is one line to `messages`:
//   score for level 12 not sent: Operation timed out after 15000 milliseconds; kept to send later
//   score for level 12 refused by the service: HTTP/1.1 400 Bad Request; not kept
//   events for level 12 not sent: Could not connect to server; kept to send later
class KeepingHttp final : public Http {
 public:
  struct Options {
    // The pause after the first failed try of a kept post, and the longest pause.
    double firstPause = 1;
    double longestPause = 300;
    // Seconds on a clock that never goes back; the pauses are measured on it.
    std::function<double()> now = steadySeconds;
    // Kept posts wait for resendKept() before the first of them goes, so that a game can
    // start its web client (curl, and the TLS library under it) once its window shows.
    bool waitToResend = false;
  };
  static double steadySeconds();

  KeepingHttp(Http& client, KeptScores& kept, std::shared_ptr<LogSink> messages);
  KeepingHttp(Http& client, KeptScores& kept, std::shared_ptr<LogSink> messages, Options options);
  // The game's posts still out end as cancelled; they stay kept, one line each.
  ~KeepingHttp() override;
  KeepingHttp(const KeepingHttp&) = delete;
  KeepingHttp& operator=(const KeepingHttp&) = delete;

  void poll() override;
  // True while a post of the game's is on its way. Kept posts going out again are not
  // the game's business: nothing in a scene waits for them.
  bool busy() const override { return !posts_.empty(); }

  // True while a kept post is on its way, or one is due to go now.
  bool resending() const;
  // Kept posts may go from now on (see Options::waitToResend).
  void resendKept();

  // For the end of the game: polls for up to `seconds` of real time while any post is on
  // its way, starting no further kept post. What is still out then stays kept, one line
  // each.
  void finishInFlight(double seconds);

 private:
  // The post's key is its kept id, made here: a key given with it is not sent.
  void start(const std::shared_ptr<HttpRequest>& game) override;

  struct Out {
    std::string id;
    std::shared_ptr<HttpRequest> sent;  // the client's request
    std::shared_ptr<HttpRequest> game;  // the game's; none for a kept post sent again
  };

  // Settles a post that has its answer; true when the service took it.
  void settle(const Out& out);
  void abandon(const Out& out);
  std::optional<KeptPost> nextToResend() const;
  void startResend();

  Http& client_;
  KeptScores& kept_;
  Log messages_;
  Options options_;
  std::vector<Out> posts_;
  std::optional<Out> resend_;
  bool resendsOn_ = false;  // from the start, and after a post the service took, until none is left
  double resendAt_ = 0;
  double pause_ = 0;
  bool closing_ = false;
};

}  // namespace platform
