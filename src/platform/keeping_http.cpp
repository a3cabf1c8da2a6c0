/*
 * Passes the game's posts to another client and keeps a stored copy of each until the service
 * gives a final answer. poll() drives it all: it moves the client along, settles finished posts,
 * then starts at most one stored post again. Posts of the game wait in posts_, the one sent again
 * in resend_, and an Out without a game request marks the latter. resendsOn_ and resendAt_
 * together decide whether and when the next stored post goes.
 */
#include "platform/keeping_http.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace platform {

namespace {

// A 5xx, or status 0 when no reply came, is not a refusal, so such a post stays stored for another
// try.
bool refused(const HttpRequest& r) { return r.status() >= 400 && r.status() < 500; }

}  // namespace

double KeepingHttp::steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

KeepingHttp::KeepingHttp(Http& client, KeptScores& kept, std::shared_ptr<LogSink> messages)
    : KeepingHttp(client, kept, std::move(messages), Options{}) {}

KeepingHttp::KeepingHttp(Http& client, KeptScores& kept, std::shared_ptr<LogSink> messages, Options options)
    : client_(client), kept_(kept), messages_(std::move(messages)), options_(std::move(options)) {
  pause_ = options_.firstPause;
  resendsOn_ = !kept_.posts().empty() && !options_.waitToResend;
  resendAt_ = options_.now();
}

void KeepingHttp::resendKept() {
  if (!options_.waitToResend) return;
  options_.waitToResend = false;
  if (!resendsOn_) resendsOn_ = !kept_.posts().empty();
  // The minimum can only bring the next try forward, never push it back.
  resendAt_ = std::min(resendAt_, options_.now());
}

// Uses kept_ while it runs, so the store must outlive this object.
KeepingHttp::~KeepingHttp() {
  for (const Out& out : posts_) abandon(out);
  if (resend_) abandon(*resend_);
}

void KeepingHttp::start(const std::shared_ptr<HttpRequest>& game) {
  // Kept before it goes, so that it outlasts whatever happens to the game on the way.
  std::string id = kept_.add(game->url(), game->form(), game->json());
  auto sent = client_.post(game->withKey(id));
  posts_.push_back({std::move(id), std::move(sent), game});
}

void KeepingHttp::poll() {
  client_.poll();
  for (auto it = posts_.begin(); it != posts_.end();) {
    if (!it->sent->isDone()) {
      ++it;
      continue;
    }
    // Taken out of posts_ before it settles: nextToResend() skips ids found there, so a failed
    // post can be picked again from now on.
    Out out = std::move(*it);
    it = posts_.erase(it);
    settle(out);
  }
  if (resend_ && resend_->sent->isDone()) {
    Out out = std::move(*resend_);
    resend_.reset();
    settle(out);
  }
  if (!closing_ && !resend_ && resendsOn_ && options_.now() >= resendAt_) startResend();
}

bool KeepingHttp::resending() const {
  return resend_ || (!closing_ && resendsOn_ && options_.now() >= resendAt_ && nextToResend());
}

void KeepingHttp::finishInFlight(double seconds) {
  // Stays set from here on, which keeps poll() from starting another stored post while the loop
  // drains those on their way.
  closing_ = true;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while ((!posts_.empty() || resend_) && std::chrono::steady_clock::now() < end) {
    poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (const Out& out : posts_) abandon(out);
  posts_.clear();
  if (resend_) abandon(*resend_);
  resend_.reset();
}

void KeepingHttp::settle(const Out& out) {
  const HttpRequest& r = *out.sent;
  if (out.game) out.game->finish(r.error(), r.text(), r.status());
  const bool resent = !out.game;
  if (r.error().empty()) {
    kept_.remove(out.id);
    // The service is there: what is kept goes now, and a failure after this one starts
    // the pauses afresh.
    resendsOn_ = true;
    pause_ = options_.firstPause;
    resendAt_ = options_.now();
  } else if (refused(r)) {
    kept_.remove(out.id);
    messages_.line(postName(r), " refused by the service: ", r.error(), "; not kept");
    // The refused post is out of the store, so the next one can go without a pause.
    if (resent) resendAt_ = options_.now();
  } else {
    messages_.line(postName(r), " not sent: ", r.error(),
                   kept_.holds(out.id) ? "; kept to send later" : "; no longer kept");
    if (resent) {
      // Only a failed resend lengthens the pause. With the default options the waits are 1, 2, 4
      // and so on up to 256 seconds, then 300 each time.
      resendAt_ = options_.now() + pause_;
      pause_ = std::min(pause_ * 2, options_.longestPause);
    }
  }
}

// Leaves the stored copy in place; only the game's request is finished, with status 0.
void KeepingHttp::abandon(const Out& out) {
  const std::string reason = "no answer before the game closed";
  if (out.game) out.game->finish(reason, "", 0);
  messages_.line(postName(*out.sent), " not sent: ", reason,
                 kept_.holds(out.id) ? "; kept to send later" : "; no longer kept");
}

std::optional<KeptPost> KeepingHttp::nextToResend() const {
  for (const KeptPost& post : kept_.posts())
    if (std::none_of(posts_.begin(), posts_.end(), [&](const Out& out) { return out.id == post.id; })) return post;
  return std::nullopt;
}

void KeepingHttp::startResend() {
  kept_.refresh();
  std::optional<KeptPost> next = nextToResend();
  if (!next) {
    // Also reached when every stored post is still on its way in posts_. Resending then rests
    // until settle() sees a post accepted.
    resendsOn_ = false;
    return;
  }
  resend_ = Out{next->id, client_.post(next->request()), nullptr};
}

}  // namespace platform
