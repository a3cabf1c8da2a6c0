#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/canvas.hpp"
#include "platform/interfaces.hpp"
#include "platform/object.hpp"

namespace platform {

class Behaviour;
class Collider;

// A routine that stops and goes on later: a C++ coroutine run on a behaviour. It starts
// at once when handed to Behaviour::startRoutine and runs until its first co_await.
class Routine {
 public:
  struct promise_type {
    Behaviour* owner = nullptr;
    std::exception_ptr error;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      reset();
      handle_ = std::exchange(o.handle_, nullptr);
    }
    return *this;
  }
  ~Routine() { reset(); }

  Handle handle() const { return handle_; }

 private:
  void reset() {
    if (handle_) handle_.destroy();
    handle_ = nullptr;
  }
  Handle handle_{};
};

// `co_await platform::endOfFrame()`: resumed once the frame's destroyed objects are gone
// and its grid containers have laid out their children.
struct EndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};
inline EndOfFrame endOfFrame() { return {}; }

// `co_await request`: resumed at the start of the frame after the request has finished.
struct RequestAwaiter {
  std::shared_ptr<HttpRequest> request;
  bool await_ready() const noexcept { return request->isDone(); }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};
inline RequestAwaiter operator co_await(std::shared_ptr<HttpRequest> request) { return {std::move(request)}; }

// Game logic attached to a scene object. The engine calls it: awake when it is made,
// start once its object is shown, update every frame, the overlap callbacks, and members
// registered by name after a delay.
//
// Start comes before everything but awake: before each click or key of a frame (whatever
// the end of the last frame, a scene load or the previous click showed has started by
// then), before the frame's updates, and before an overlap or a delayed call reaches it. So
// a behaviour that finds its partners in start never meets a press without them.
class Behaviour : public Component {
 public:
  ~Behaviour() override;

  virtual void awake() {}
  virtual void start() {}
  virtual void update(float dt) { (void)dt; }
  virtual void onOverlapEnter(Collider& other) { (void)other; }
  virtual void onOverlapStay(Collider& other) { (void)other; }
  virtual void onOverlapExit(Collider& other) { (void)other; }
  // The game stops being played for now, perhaps for good: its window closes, its page is
  // hidden, a run without a window ends. What must reach the world is handed on here.
  virtual void onPause() {}
  // The screen shows another box of the scene, of another shape (a phone turned sideways,
  // a window made wide): what stands beside the board moves to its place on the new one.
  // It comes to a behaviour that has awoken, started or not, outside a frame.
  virtual void onCanvasChanged(const Canvas& canvas) { (void)canvas; }

  // Calls the member registered under `name` on the first frame after `delay` seconds of
  // game time; dropped when the object is destroyed. An unknown name is an error.
  void invoke(const std::string& name, float delay);
  bool hasCall(const std::string& name) const { return calls_.count(name) != 0; }

  // Runs the routine now, up to its first co_await; it dies with this behaviour.
  void startRoutine(Routine routine);
  std::size_t runningRoutines() const { return routines_.size(); }

  bool awoken() const { return awoken_; }
  bool started() const { return started_; }

 protected:
  // Registers a member to be called by name (the game's "win" and "fail").
  void registerCall(std::string name, std::function<void()> call) { calls_[std::move(name)] = std::move(call); }

 private:
  friend class Scene;
  friend struct EndOfFrame;
  friend struct RequestAwaiter;
  void runCall(const std::string& name);
  void resume(Routine::Handle h);

  std::map<std::string, std::function<void()>, std::less<>> calls_;
  std::vector<Routine> routines_;
  bool awoken_ = false;
  bool started_ = false;
};

}  // namespace platform
