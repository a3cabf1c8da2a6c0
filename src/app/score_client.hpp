#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/keeping_http.hpp"
#include "platform/desktop/unsent_scores.hpp"
#include "platform/net/curl_http.hpp"

namespace app {

// Where the scores that did not reach the service wait, in the player's state folder.
inline constexpr const char* kUnsentScoresFile = "unsent-scores";

// The unsent scores' file: `unsent-scores` in `$XDG_STATE_HOME/xmarks/`, else in
// `~/.local/state/xmarks/`; nothing when neither names an absolute folder.
std::optional<std::string> unsentScoresPath();

// The desktop's score client: posts over curl, and what does not reach the service kept
// in the unsent scores and sent again later. Its one-line messages go to `err`. With
// `waitToResend`, kept scores wait for http().resendKept() (the game's first frame).
class ScoreClient {
 public:
  explicit ScoreClient(std::ostream& err, bool waitToResend = false);
  ScoreClient(const ScoreClient&) = delete;
  ScoreClient& operator=(const ScoreClient&) = delete;

  platform::KeepingHttp& http() { return http_; }

 private:
  std::shared_ptr<platform::LogSink> messages_;
  platform::net::CurlHttp curl_;
  platform::desktop::UnsentScores unsent_;
  platform::KeepingHttp http_;
};

}  // namespace app
