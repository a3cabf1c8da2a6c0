#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/background.hpp"
#include "platform/canvas.hpp"
#include "platform/components.hpp"
#include "platform/interfaces.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "platform/scene.hpp"
#include "platform/vec.hpp"
#include "platform/worker.hpp"

namespace platform {

// Time since the game started and the duration of the current frame, in seconds.
class Clock {
 public:
  double time() const { return time_; }
  float deltaTime() const { return dt_; }
  void advance(double dt) {
    time_ += dt;
    dt_ = float(dt);
  }

 private:
  double time_ = 0;
  float dt_ = 0;
};

// World settings of the physics step.
struct PhysicsSettings {
  // Acceleration of a dynamic body with gravityScale 1, in physics units per second².
  Vec3 gravity{0, -9.81f, 0};
  // Scene units per physics unit: velocities and gravity are given in physics units.
  float unitsPerPhysicsUnit = 1;
};

// What the player did since the last frame, delivered at frame step 2.
struct InputEvent {
  enum class Kind { ClickNamed, ClickAt, TypeNamed, TypeFocused, BackspaceFocused };
  Kind kind;
  std::string target;  // object name
  Vec3 point{};        // scene position of a click or tap
  std::string text;    // typed text
};

// The engine: one scene at a time, the frame in its fixed order, the shared services.
class Engine {
 public:
  using SceneBuilder = std::function<void(Scene&)>;

  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Log& log() { return log_; }
  Random& random() { return random_; }
  const Clock& clock() const { return clock_; }
  PhysicsSettings& physics() { return physics_; }

  Audio& audio() { return *audio_; }
  Http& http() { return *http_; }
  Device& device() { return *device_; }
  // How wide the window draws words; an estimate where nothing is drawn.
  TextMeasure& textMeasure() { return *textMeasure_; }
  void setAudio(Audio* audio);
  void setHttp(Http* http);
  void setDevice(Device* device);
  void setTextMeasure(TextMeasure* measure);
  // Where work goes that no frame should wait for: a step a frame unless a window gives
  // threads (setBackground; none, back to a step a frame).
  Background& background() { return *background_; }
  void setBackground(Background* background);
  // Another program that takes the game's biggest work off its frames; none unless the
  // platform has one (setWorker).
  Worker* worker() { return worker_; }
  void setWorker(Worker* worker) { worker_ = worker; }

  // Scenes by name. A load replaces the current scene at the end of the frame; only
  // class-wide state survives it. An unknown name is a logged error.
  void registerScene(std::string name, SceneBuilder builder);
  bool hasScene(std::string_view name) const { return builders_.find(std::string(name)) != builders_.end(); }
  void loadScene(const std::string& name);
  // Replaces the scene now: for the first scene, before any frame.
  void loadSceneNow(const std::string& name);
  Scene* scene() const { return scene_.get(); }
  std::optional<std::string> pendingScene() const { return pendingScene_; }
  // Called with the new scene's name after each replacement.
  std::function<void(const std::string&)> onSceneLoaded;

  // The box of the scene the screen shows; none picked until a window picks one. A change
  // reaches every behaviour of the scene at once, outside a frame (Behaviour::onCanvasChanged),
  // so that the next picture drawn already has everything where the new shape wants it;
  // input queued before it is delivered first, on the shape it was made on.
  const Canvas& canvas() const { return canvas_; }
  void setCanvas(const Canvas& canvas);

  // Input for the next frame.
  void queueInput(InputEvent event) { input_.push_back(std::move(event)); }

  // Runs one frame of `dt` seconds (steps 1 to 9; the backend draws afterwards).
  void frame(double dt);
  std::uint64_t frameCount() const { return frames_; }

  // True while a delayed call, a waiting routine (one waiting on a web request among them),
  // input or a scene load is pending. A request that nothing waits on (the play events
  // the game tells as it goes) is not the scene's work: a tool that waits for the game to
  // settle does not wait for it, so that a press comes in the same frame with or without it.
  bool hasPendingWork() const;

  // The game stops being played for now, perhaps for good (the window closes, the page is
  // hidden, a run without a window ends): every started behaviour of the scene hears it
  // (Behaviour::onPause), outside a frame.
  void pause();

  // Runs a callback of game code; an exception stops that callback only and is logged
  // as one line naming the component and the callback.
  template <class F>
  bool guard(const Component* component, std::string_view callback, F&& f) {
    try {
      f();
      return true;
    } catch (const std::exception& e) {
      reportError(component, callback, e.what());
    } catch (...) {
      reportError(component, callback, "unknown exception");
    }
    return false;
  }
  void reportError(const Component* component, std::string_view callback, std::string_view what);

  // Clicks the active button on the named object now (frame step 2 calls this).
  bool clickNamed(std::string_view name);
  bool clickAt(Vec3 point);

 private:
  void deliverInput();
  void replaceScene(const std::string& name);

  Log log_;
  Random random_;
  Clock clock_;
  PhysicsSettings physics_;
  Canvas canvas_;
  SilentAudio silentAudio_;
  OfflineHttp offlineHttp_;
  NoDevice noDevice_;
  EstimatedTextMeasure estimatedTextMeasure_;
  FrameBackground frameBackground_;
  Audio* audio_;
  Http* http_;
  Device* device_;
  TextMeasure* textMeasure_;
  Background* background_ = &frameBackground_;
  Worker* worker_ = nullptr;
  std::map<std::string, SceneBuilder, std::less<>> builders_;
  std::unique_ptr<Scene> scene_;
  std::optional<std::string> pendingScene_;
  std::vector<InputEvent> input_;
  std::uint64_t frames_ = 0;
};

}  // namespace platform
