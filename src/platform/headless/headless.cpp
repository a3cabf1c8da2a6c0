#include "platform/headless/headless.hpp"

#include <stdexcept>

namespace platform::headless {

// The post goes in both lists: requests keeps it for later reading, while inFlight_ is emptied by
// the next poll().
void RecordingHttp::start(const std::shared_ptr<HttpRequest>& request) {
  requests.push_back(request);
  inFlight_.push_back(request);
}

namespace {

std::vector<std::shared_ptr<HttpRequest>> postsWithJson(const std::vector<std::shared_ptr<HttpRequest>>& all,
                                                        bool json) {
  std::vector<std::shared_ptr<HttpRequest>> posts;
  for (const auto& r : all)
    if (r->json().has_value() == json) posts.push_back(r);
  return posts;
}

}  // namespace

std::vector<std::shared_ptr<HttpRequest>> RecordingHttp::formPosts() const { return postsWithJson(requests, false); }
std::vector<std::shared_ptr<HttpRequest>> RecordingHttp::jsonPosts() const { return postsWithJson(requests, true); }

void RecordingHttp::poll() {
  for (auto& r : inFlight_) r->finish(replyError, replyError.empty() ? replyText : "", replyError.empty() ? 200 : 0);
  inFlight_.clear();
}

// audio_ holds a reference to the engine's clock, so engine_ has to stay declared before it in the
// class.
Runner::Runner(double step) : step_(step), log_(std::make_shared<MemorySink>()), audio_(engine_.clock()) {
  engine_.log().setSink(log_);
  engine_.setAudio(&audio_);
  engine_.setHttp(&http_);
  engine_.setDevice(&device_);
}

Scene& Runner::scene() {
  if (!engine_.scene()) throw std::logic_error("no scene is loaded");
  return *engine_.scene();
}

void Runner::frame() { engine_.frame(step_); }

void Runner::frames(int n) {
  for (int i = 0; i < n; ++i) frame();
}

bool Runner::runUntil(const std::function<bool()>& done, double maxSeconds) {
  const double end = engine_.clock().time() + maxSeconds;
  while (!done()) {
    // The tolerance absorbs rounding in the summed steps: sixty steps of 1/60 may add up to just
    // under 1, and a limit of 1 second would then run a 61st frame.
    if (engine_.clock().time() >= end - 1e-9) return false;
    frame();
  }
  return true;
}

bool Runner::runUntilIdle(double maxSeconds) {
  return runUntil([&] { return !engine_.hasPendingWork(); }, maxSeconds);
}

void Runner::click(const std::string& objectName) {
  engine_.queueInput({InputEvent::Kind::ClickNamed, objectName, {}, {}});
}

void Runner::clickAt(Vec3 point) { engine_.queueInput({InputEvent::Kind::ClickAt, {}, point, {}}); }

void Runner::type(const std::string& fieldName, const std::string& text) {
  engine_.queueInput({InputEvent::Kind::TypeNamed, fieldName, {}, text});
}

}  // namespace platform::headless
