/*
 * Queues a behaviour's named calls and drives its coroutines. Calls wait in the scene's list with
 * their due time. A routine is kept by its behaviour and resumed under the engine's guard; at a
 * co_await its handle is parked in a scene list beside its owner.
 */
#include "platform/behaviour.hpp"

#include <algorithm>
#include <stdexcept>

#include "platform/engine.hpp"
#include "platform/scene.hpp"

namespace platform {

Behaviour::~Behaviour() = default;

void Behaviour::invoke(const std::string& name, float delay) {
  if (!hasCall(name))
    throw std::runtime_error("no call named \"" + name + "\" on " + kindName() + " of \"" + object().name() + "\"");
  Scene& s = scene();
  s.calls_.push_back({engine().clock().time() + double(delay), ++s.callOrder_, this, name});
}

void Behaviour::runCall(const std::string& name) {
  auto it = calls_.find(name);
  if (it != calls_.end()) it->second();
}

void Behaviour::startRoutine(Routine routine) {
  Routine::Handle h = routine.handle();
  if (!h) return;
  h.promise().owner = this;
  // Stored before the first resume, because a routine that ends without waiting is looked up here
  // and erased; the move leaves h valid.
  routines_.push_back(std::move(routine));
  resume(h);
}

void Behaviour::resume(Routine::Handle h) {
  engine().guard(this, "routine", [&] {
    h.resume();
    // The promise kept what the coroutine threw; rethrown here, it reaches the guard.
    if (h.promise().error) std::rethrow_exception(std::exchange(h.promise().error, nullptr));
  });
  if (h.done()) {
    auto it = std::find_if(routines_.begin(), routines_.end(), [&](const Routine& r) { return r.handle() == h; });
    if (it != routines_.end()) routines_.erase(it);
  }
}

void EndOfFrame::await_suspend(Routine::Handle h) const {
  Behaviour* b = h.promise().owner;
  b->scene().frameWaiters_.push_back({b, h});
}

void RequestAwaiter::await_suspend(Routine::Handle h) const {
  Behaviour* b = h.promise().owner;
  b->scene().requestWaiters_.push_back({b, h, request});
}

}  // namespace platform
