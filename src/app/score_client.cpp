#include "app/score_client.hpp"

#include "app/printable.hpp"
#include "platform/desktop/state_folder.hpp"

namespace app {

namespace {

// A line names what came from outside (a service's status line, a file name): it stays one
// line, whatever that holds.
class StreamSink final : public platform::LogSink {
 public:
  explicit StreamSink(std::ostream& out) : out_(out) {}
  void write(std::string_view line) override { out_ << printable(line) << '\n' << std::flush; }

 private:
  std::ostream& out_;
};

}  // namespace

std::optional<std::string> unsentScoresPath() {
  std::optional<std::string> folder = platform::desktop::stateFolder("xmarks");
  if (!folder) return std::nullopt;
  return *folder + "/" + kUnsentScoresFile;
}

ScoreClient::ScoreClient(std::ostream& err, bool waitToResend)
    : messages_(std::make_shared<StreamSink>(err)),
      unsent_(unsentScoresPath().value_or(""), messages_),
      http_(curl_, unsent_, messages_, platform::KeepingHttp::Options{.waitToResend = waitToResend}) {
  if (unsent_.path().empty())
    messages_->write(
        "unsent scores: no state folder (XDG_STATE_HOME and HOME hold no absolute path), so scores not sent are "
        "kept only while the game runs");
}

}  // namespace app
