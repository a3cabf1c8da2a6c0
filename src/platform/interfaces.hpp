#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/assets.hpp"
#include "platform/number_format.hpp"
#include "platform/vec.hpp"

namespace platform {

class Audio {
 public:
  virtual ~Audio() = default;
  // Plays the clip once at a world position at the given volume.
  virtual void playClipAtPoint(const SoundClip& clip, Vec3 position, float volume = 1.0f) = 0;
};

struct FormField {
  std::string name;
  std::string value;
  bool operator==(const FormField&) const = default;
};
using Form = std::vector<FormField>;

// One web request: a POST of a URL-encoded form, or of a JSON text in its place. The backend
// finishes it; routines that wait on it are resumed at the start of the next frame.
class HttpRequest {
 public:
  HttpRequest(std::string url, Form form, std::string idempotencyKey = {}, std::optional<std::string> json = {})
      : url_(std::move(url)),
        form_(std::move(form)),
        idempotencyKey_(std::move(idempotencyKey)),
        json_(std::move(json)) {}

  const std::string& url() const { return url_; }
  // The fields of a form post; none for a JSON post.
  const Form& form() const { return form_; }
  // The text of a JSON post; none for a form post.
  const std::optional<std::string>& json() const { return json_; }
  // The body's type, as its Content-Type header names it.
  const char* contentType() const { return json_ ? "application/json" : "application/x-www-form-urlencoded"; }
  // Sent as the Idempotency-Key header when not empty.
  const std::string& idempotencyKey() const { return idempotencyKey_; }
  // The same post, unsent, under another key.
  HttpRequest withKey(std::string idempotencyKey) const { return {url_, form_, std::move(idempotencyKey), json_}; }

  bool isDone() const { return done_; }
  // Empty when the request succeeded.
  const std::string& error() const { return error_; }
  // The response body, when there is one.
  const std::string& text() const { return text_; }
  // The reply's HTTP status code; 0 when no reply came.
  int status() const { return status_; }

  void finish(std::string error, std::string text, int status = 0) {
    error_ = std::move(error);
    text_ = std::move(text);
    status_ = status;
    done_ = true;
  }

 private:
  std::string url_;
  Form form_;
  std::string idempotencyKey_;
  std::optional<std::string> json_;
  bool done_ = false;
  std::string error_;
  std::string text_;
  int status_ = 0;
};

class Http {
 public:
  virtual ~Http() = default;
  // Starts a POST of a URL-encoded form and returns at once. A kept score's every send
  // carries the same `idempotencyKey` (its kept id), so that a service which took an
  // earlier send whose answer was lost stores it once; a service that knows no such header
  // ignores it. A key that a header cannot carry (a control character, a byte past ASCII)
  // finishes the request at once, unsent.
  std::shared_ptr<HttpRequest> postForm(const std::string& url, const Form& form, std::string idempotencyKey = {}) {
    return post(HttpRequest(url, form, std::move(idempotencyKey)));
  }
  // The same for a JSON text, sent as application/json.
  std::shared_ptr<HttpRequest> postJson(const std::string& url, std::string json, std::string idempotencyKey = {}) {
    return post(HttpRequest(url, {}, std::move(idempotencyKey), std::move(json)));
  }
  // Starts a post as `unsent` describes it: its address, its body and its key.
  std::shared_ptr<HttpRequest> post(HttpRequest unsent) {
    auto request = std::make_shared<HttpRequest>(std::move(unsent));
    if (!headerSafe(request->idempotencyKey()))
      request->finish("the idempotency key holds a character a header cannot carry", "");
    else
      start(request);
    return request;
  }
  // Called once per frame, before anything else: moves requests along and finishes them.
  virtual void poll() = 0;
  // True while any request is in flight.
  virtual bool busy() const = 0;

 private:
  static bool headerSafe(const std::string& value) {
    for (char c : value)
      if (c < ' ' || c > '~') return false;
    return true;
  }
  // Sends the request on its way, or finishes it with why it could not go. Default
  // arguments stay on the posts above: a virtual function's would be its caller's type's.
  virtual void start(const std::shared_ptr<HttpRequest>& request) = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  virtual std::string uniqueId() = 0;
  // Opens an address in the system browser; false when that could not be done.
  virtual bool openUrl(const std::string& url) = 0;
  // The decimal separator of the player's number format ("." or ","), as the durations sent
  // with scores are written.
  virtual std::string decimalSeparator() { return localeDecimalSeparator(); }
  // The device's wall clock: milliseconds since 1970 began (UTC), as its owner has set it.
  // What the game tells of when things happened reads it here and nowhere else.
  virtual std::int64_t wallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  // True once a newer version of the game is kept on this device, to run at its next start
  // (a web page's worker has stored a new build); the game says so on its home screen.
  virtual bool updateReady() { return false; }
  // Runs the newer version now, where there is one: the page starts again.
  virtual void applyUpdate() {}
  // True when the player has asked the device for less motion: what only sparkles, stays still.
  virtual bool reducedMotion() { return false; }
};

// Stand-ins used when a backend gives none: silent, offline, anonymous.
class SilentAudio final : public Audio {
 public:
  void playClipAtPoint(const SoundClip&, Vec3, float) override {}
};

class OfflineHttp final : public Http {
 public:
  void poll() override {}
  bool busy() const override { return false; }

 private:
  void start(const std::shared_ptr<HttpRequest>& request) override { request->finish("no network client", ""); }
};

class NoDevice final : public Device {
 public:
  std::string uniqueId() override { return ""; }
  bool openUrl(const std::string&) override { return false; }
};

}  // namespace platform
