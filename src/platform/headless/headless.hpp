#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace platform::headless {

struct PlayedSound {
  std::string clip;
  Vec3 position;
  float volume;
  double time;
};

class RecordingAudio final : public Audio {
 public:
  explicit RecordingAudio(const Clock& clock) : clock_(clock) {}
  void playClipAtPoint(const SoundClip& clip, Vec3 position, float volume) override {
    played.push_back({clip.id, position, volume, clock_.time()});
  }
  std::vector<PlayedSound> played;

 private:
  const Clock& clock_;
};

// Records every post. Each request finishes at the next frame's poll with the configured
// answer (an empty reply with status 200 by default; status 0 with an error), so the
// game's waiting routine runs as it would against a quick service.
class RecordingHttp final : public Http {
 public:
  void poll() override;
  bool busy() const override { return !inFlight_.empty(); }

  // Each with its form or JSON and its Idempotency-Key, as they would have gone out.
  std::vector<std::shared_ptr<HttpRequest>> requests;
  // Of those, the form posts (the won levels' scores), and the JSON ones (the play events).
  std::vector<std::shared_ptr<HttpRequest>> formPosts() const;
  std::vector<std::shared_ptr<HttpRequest>> jsonPosts() const;
  std::string replyError;  // when not empty, every request fails with it
  std::string replyText;

 private:
  void start(const std::shared_ptr<HttpRequest>& request) override;

  std::vector<std::shared_ptr<HttpRequest>> inFlight_;
};

class RecordingDevice final : public Device {
 public:
  std::string uniqueId() override { return id; }
  bool openUrl(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  // The machine's own clock, unless a test sets one of its own.
  std::int64_t wallClockMs() override { return wallClock ? wallClock() : Device::wallClockMs(); }
  bool updateReady() override { return updateWaiting; }
  void applyUpdate() override { ++updatesApplied; }
  bool reducedMotion() override { return lessMotion; }
  std::string id = "headless-device";
  bool updateWaiting = false;
  int updatesApplied = 0;
  bool lessMotion = false;
  std::vector<std::string> opened;
  std::function<std::int64_t()> wallClock;
};

// Runs the engine without a window at a fixed time step. Tests and the command-line
// tools drive the game through it: click a button or type into a field by name, run
// frames, read the log, the sounds and the browser calls.
class Runner {
 public:
  explicit Runner(double step = 1.0 / 60.0);

  Engine& engine() { return engine_; }
  Scene& scene();
  double step() const { return step_; }
  const std::vector<std::string>& logLines() const { return log_->lines(); }
  MemorySink& logSink() { return *log_; }
  RecordingAudio& audio() { return audio_; }
  RecordingHttp& http() { return http_; }
  RecordingDevice& device() { return device_; }

  void frame();
  void frames(int n);
  // Runs frames until `done` holds or `maxSeconds` of game time have passed; returns
  // whether it held. `done` is tested before each frame, so a condition that already holds
  // runs none (the one meaning of waiting, as the game's probe, app/game_view.hpp, has it).
  bool runUntil(const std::function<bool()>& done, double maxSeconds);
  // Runs frames until nothing is pending (delayed calls, routines, requests, loads).
  bool runUntilIdle(double maxSeconds);

  // Queued for the next frame's input step, as a player's click would be.
  void click(const std::string& objectName);
  void clickAt(Vec3 point);
  void type(const std::string& fieldName, const std::string& text);

 private:
  double step_;
  std::shared_ptr<MemorySink> log_;
  Engine engine_;
  RecordingAudio audio_;
  RecordingHttp http_;
  RecordingDevice device_;
};

}  // namespace platform::headless
