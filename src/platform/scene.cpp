/*
 * Owns a scene's objects and runs their behaviours, physics, contacts, delayed calls and waiting
 * routines. Objects live in objects_, while the behaviour, collider, body and grid lists hold
 * plain pointers into them. Destroying therefore only marks an object; removeDestroyed later
 * clears those lists and frees it. A behaviour wakes once its object is active, starts in a later
 * pass or just before its first contact or call, and is updated only after that.
 */
#include "platform/scene.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include "platform/contacts.hpp"
#include "platform/engine.hpp"

namespace platform {

namespace {
enum OverlapKind { kEnter, kStay, kExit };
// Delayed calls come due within this much of their time, so that 120 frames of 1/60 s
// count as the full 2 s.
constexpr double kDueSlack = 1e-6;
}  // namespace

Scene::Scene(Engine& engine, std::string name) : engine_(&engine), name_(std::move(name)) {}

Scene::~Scene() {
  // Routines and calls die with their behaviours; nothing is delivered on the way out.
  calls_.clear();
  frameWaiters_.clear();
  requestWaiters_.clear();
  contacts_.clear();
  objects_.clear();
}

Object& Scene::create(std::string name, Object* parent) {
  objects_.push_back(std::make_unique<Object>(*this, std::move(name), nextId()));
  Object& o = *objects_.back();
  // The world position is not kept, so a new child starts at its parent's place with local
  // position zero.
  if (parent) o.setParent(parent, false);
  return o;
}

Object& Scene::instantiate(const Template& recipe, Vec3 position, float rotation) {
  Object& root = create(recipe.name());
  recipe.build(root);
  root.setPosition(position);
  root.rotation = rotation;
  // Waking comes last, so a behaviour still asleep finds its object built and placed when awake
  // runs.
  awakePending();
  return root;
}

void Scene::destroy(Object& object, float delay) {
  if (delay > 0) {
    delayedDestroys_.push_back({engine_->clock().time() + double(delay), &object});
    return;
  }
  markDestroyed(object);
}

// Marks the whole subtree, since a child left behind would point to a freed parent. The objects
// stay in memory until removeDestroyed, so pointers held during the frame remain good.
void Scene::markDestroyed(Object& object) {
  object.destroyed_ = true;
  anyDestroyed_ = true;
  for (Object* c : object.children_) markDestroyed(*c);
}

// The object made first wins when several share the tag; inactive and destroyed ones are passed
// over.
Object* Scene::findWithTag(std::string_view tag) const {
  for (const auto& o : objects_)
    if (o->tag_ == tag && o->activeInHierarchy()) return o.get();
  return nullptr;
}

Object* Scene::find(std::string_view name) const {
  for (const auto& o : objects_)
    if (o->name_ == name && o->activeInHierarchy()) return o.get();
  return nullptr;
}

std::vector<Object*> Scene::findAllWithTag(std::string_view tag) const {
  std::vector<Object*> out;
  for (const auto& o : objects_)
    if (o->tag_ == tag && o->activeInHierarchy()) out.push_back(o.get());
  return out;
}

Object& Scene::requireWithTag(std::string_view tag) const {
  if (Object* o = findWithTag(tag)) return *o;
  throw std::runtime_error("no active object tagged \"" + std::string(tag) + "\" in scene \"" + name_ + "\"");
}

Object& Scene::require(std::string_view name) const {
  if (Object* o = find(name)) return *o;
  throw std::runtime_error("no active object named \"" + std::string(name) + "\" in scene \"" + name_ + "\"");
}

// Includes inactive objects, and destroyed ones until removeDestroyed has run.
std::vector<Object*> Scene::objects() const {
  std::vector<Object*> out;
  out.reserve(objects_.size());
  for (const auto& o : objects_) out.push_back(o.get());
  return out;
}

std::vector<Object*> Scene::roots() const {
  std::vector<Object*> out;
  for (const auto& o : objects_)
    if (!o->parent_) out.push_back(o.get());
  return out;
}

void Scene::registerComponent(Component& component) {
  if (auto* b = dynamic_cast<Behaviour*>(&component)) {
    behaviours_.push_back(b);
    unstarted_.push_back(b);
  }
  if (auto* c = dynamic_cast<Collider*>(&component)) {
    // stepPhysics leaves a collider out during the frame it was made in.
    c->madeInFrame = engine_->frameCount();
    colliders_.push_back(c);
  }
  if (auto* b = dynamic_cast<Body2D*>(&component)) bodies_.push_back(b);
  if (auto* g = dynamic_cast<GridContainer*>(&component)) grids_.push_back(g);
}

void Scene::awakePending() {
  // Only a behaviour that has not started can still be asleep.
  for (std::size_t i = 0; i < unstarted_.size(); ++i) {
    Behaviour* b = unstarted_[i];
    if (b->awoken_ || !b->object().activeInHierarchy()) continue;
    // Set before the call, so an awake that leads back here through setActive is not run twice.
    b->awoken_ = true;
    engine_->guard(b, "awake", [&] { b->awake(); });
  }
}

void Scene::resumeFinishedRequests() {
  if (requestWaiters_.empty()) return;
  std::vector<RequestWaiter> ready;
  // Finished waiters move to the end in their order and leave the list before any is resumed, so a
  // routine that waits for another request can add itself again without upsetting the loop.
  auto it = std::stable_partition(requestWaiters_.begin(), requestWaiters_.end(),
                                  [](const RequestWaiter& w) { return !w.request->isDone(); });
  ready.assign(it, requestWaiters_.end());
  requestWaiters_.erase(it, requestWaiters_.end());
  for (auto& w : ready) w.behaviour->resume(w.handle);
}

bool Scene::canStart(const Behaviour& b) const {
  return !b.started_ && b.awoken_ && b.enabled && b.object().activeInHierarchy();
}

void Scene::start(Behaviour& b) {
  // Set first, so canStart already refuses while start is running.
  b.started_ = true;
  engine_->guard(&b, "start", [&] { b.start(); });
}

void Scene::startBehaviours() {
  if (unstarted_.empty()) return;
  awakePending();
  // Behaviours made by a start wait for the next pass; nothing leaves the list during one,
  // since destroyed objects go only at the end of the frame.
  const std::size_t n = unstarted_.size();
  bool anyStarted = false;
  for (std::size_t i = 0; i < n; ++i) {
    Behaviour* b = unstarted_[i];
    if (!canStart(*b)) continue;
    start(*b);
    anyStarted = true;
  }
  if (anyStarted) std::erase_if(unstarted_, [](const Behaviour* b) { return b->started_; });
}

void Scene::updateBehaviours(float dt) {
  // Behaviours added during the updates lie past n and wait for the next call.
  std::size_t n = behaviours_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Behaviour* b = behaviours_[i];
    if (!b->started_ || !b->enabled || !b->object().activeInHierarchy()) continue;
    engine_->guard(b, "update", [&] { b->update(dt); });
  }
}

void Scene::pauseBehaviours() {
  const std::size_t n = behaviours_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Behaviour* b = behaviours_[i];
    // Disabled and inactive behaviours are told too, as long as they have started.
    if (b->started_) engine_->guard(b, "onPause", [&] { b->onPause(); });
  }
}

void Scene::tellCanvasChanged() {
  const std::size_t n = behaviours_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Behaviour* b = behaviours_[i];
    if (b->awoken_) engine_->guard(b, "onCanvasChanged", [&] { b->onCanvasChanged(engine_->canvas()); });
  }
}

void Scene::stepPhysics(float dt) {
  const PhysicsSettings& physics = engine_->physics();
  for (Body2D* body : bodies_) {
    if (body->isKinematic || !body->enabled || !body->object().activeInHierarchy()) continue;
    // Velocity changes before position, so the new velocity already counts in this step. From
    // rest, with a downward gravity of 10, gravityScale 1 and dt 0.1, the velocity becomes 1
    // downward and the object moves 0.1 times unitsPerPhysicsUnit.
    body->velocity += physics.gravity * (body->gravityScale * dt);
    Object& o = body->object();
    o.setPosition(o.position() + body->velocity * (dt * physics.unitsPerPhysicsUnit));
  }

  // Each box is worked out once a frame. Only pairs with a trigger report, so each trigger
  // is tested against the others; most colliders are solid tiles that never meet each other.
  struct Box {
    Collider* collider;
    Vec3 centre, half;
  };
  std::vector<Box> live;
  const std::uint64_t frame = engine_->frameCount();
  for (Collider* c : colliders_)
    if (c->enabled && c->madeInFrame != frame && c->object().activeInHierarchy())
      live.push_back({c, c->worldCentre(), c->worldHalfExtents()});

  std::map<PairKey, Contact> now;
  for (const Box& t : live) {
    if (!t.collider->isTrigger) continue;
    for (const Box& o : live) {
      if (o.collider == t.collider || &o.collider->object() == &t.collider->object()) continue;
      // Two triggers meet once, from the one made first.
      if (o.collider->isTrigger && o.collider->id() < t.collider->id()) continue;
      // Boxes that only touch do not meet: with half widths of 1 and centres 2 apart, 2 < 2 is
      // false. Depth plays no part.
      if (!(std::fabs(t.centre.x - o.centre.x) < t.half.x + o.half.x &&
            std::fabs(t.centre.y - o.centre.y) < t.half.y + o.half.y))
        continue;
      Collider* a = t.collider;
      Collider* b = o.collider;
      // The lower id goes first, so a pair has the same key in each frame and can be matched with
      // the last one.
      if (a->id() > b->id()) std::swap(a, b);
      now[{a->id(), b->id()}] = {a, b};
    }
  }

  // Who meets whom is settled before anyone is told: a handler changes the next frame's
  // contacts, not this frame's.
  std::vector<PairKey> before, after;
  for (auto& [key, contact] : contacts_) before.push_back(key);
  for (auto& [key, contact] : now) after.push_back(key);
  const ContactChanges<PairKey> changes = contactChanges(before, after);
  // Ended contacts are only in the old map and new ones only in now, so the lookup needs both. It
  // is a copy of its own because contacts_ is replaced before the handlers run.
  std::map<PairKey, Contact> all = contacts_;
  all.insert(now.begin(), now.end());
  contacts_ = std::move(now);

  tellContactChanges(
      changes, [&](const PairKey& key) { return std::pair{all.at(key).a, all.at(key).b}; },
      [&](ContactKind kind, Collider* self, Collider* other) {
        deliver(*self, *other, kind == ContactKind::Enter ? kEnter : kind == ContactKind::Stay ? kStay : kExit);
      });
}

// Tells one side of a contact. Only destruction silences the object, not being inactive, so one
// that was just hidden still hears the exit. getAll returns a separate list, so a handler may add
// components meanwhile.
void Scene::deliver(Collider& self, Collider& other, int kind) {
  Object& o = self.object();
  if (o.destroyed()) return;
  for (Behaviour* b : o.getAll<Behaviour>()) {
    if (!b->enabled || !b->awoken_) continue;
    // An object shown during this frame's updates meets things before the next start pass:
    // its start still comes first.
    if (canStart(*b)) start(*b), std::erase(unstarted_, b);
    switch (kind) {
      case kEnter: engine_->guard(b, "onOverlapEnter", [&] { b->onOverlapEnter(other); }); break;
      case kStay: engine_->guard(b, "onOverlapStay", [&] { b->onOverlapStay(other); }); break;
      default: engine_->guard(b, "onOverlapExit", [&] { b->onOverlapExit(other); }); break;
    }
  }
}

void Scene::runDueCalls() {
  // With the clock at 1.9999995 this is 2.0000005, so a call due at 2 runs now.
  double now = engine_->clock().time() + kDueSlack;

  if (!delayedDestroys_.empty()) {
    std::vector<Object*> due;
    std::erase_if(delayedDestroys_, [&](const DelayedDestroy& d) {
      if (d.due > now) return false;
      due.push_back(d.object);
      return true;
    });
    // Destroys go before calls, so a call that comes due together with its object's end is skipped
    // below.
    for (Object* o : due) markDestroyed(*o);
  }

  if (calls_.empty()) return;
  std::vector<Call> due;
  std::erase_if(calls_, [&](const Call& c) {
    if (c.due > now) return false;
    due.push_back(c);
    return true;
  });
  // Earliest first, and equal times by order: calls (due 1.5, order 7), (1.0, 9) and (1.5, 3) run
  // as 9, 3, 7.
  std::stable_sort(due.begin(), due.end(),
                   [](const Call& a, const Call& b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
  // The due calls have already left calls_, so one scheduled by a running call waits for the next
  // runDueCalls. A disabled or inactive behaviour still gets its call; a destroyed object's does
  // not.
  for (const Call& c : due) {
    if (c.behaviour->object().destroyed()) continue;
    if (canStart(*c.behaviour)) start(*c.behaviour), std::erase(unstarted_, c.behaviour);
    engine_->guard(c.behaviour, c.name, [&] { c.behaviour->runCall(c.name); });
  }
}

// Takes a behaviour out of each list that could still call or resume it. It must run before the
// behaviour is freed.
void Scene::dropBehaviour(Behaviour& behaviour) {
  std::erase(behaviours_, &behaviour);
  std::erase(unstarted_, &behaviour);
  std::erase_if(calls_, [&](const Call& c) { return c.behaviour == &behaviour; });
  std::erase_if(frameWaiters_, [&](const FrameWaiter& w) { return w.behaviour == &behaviour; });
  std::erase_if(requestWaiters_, [&](const RequestWaiter& w) { return w.behaviour == &behaviour; });
}

void Scene::removeDestroyed() {
  if (!anyDestroyed_) return;
  // Cleared before the exit handlers run: an object destroyed by one of them sets it again and
  // goes at the next call, since the set below is already fixed.
  anyDestroyed_ = false;

  std::set<const Object*> gone;
  for (const auto& o : objects_)
    if (o->destroyed_) gone.insert(o.get());
  if (gone.empty()) return;

  // An overlap that ends because one side is leaving the scene tells the side that stays.
  std::vector<Contact> ended;
  for (auto it = contacts_.begin(); it != contacts_.end();) {
    bool aGone = gone.count(&it->second.a->object()) != 0;
    bool bGone = gone.count(&it->second.b->object()) != 0;
    if (aGone || bGone) {
      // The first of the two is the side that is told. When both are leaving, neither is.
      if (!aGone) ended.push_back({it->second.a, it->second.b});
      if (!bGone) ended.push_back({it->second.b, it->second.a});
      it = contacts_.erase(it);
    } else {
      ++it;
    }
  }
  // Must come before anything is freed, since the handler is given the leaving collider.
  for (auto& c : ended) deliver(*c.a, *c.b, kExit);

  for (const Object* o : gone) {
    for (const auto& c : o->components_) {
      if (auto* b = dynamic_cast<Behaviour*>(c.get())) dropBehaviour(*b);
      std::erase(colliders_, c.get());
      std::erase(bodies_, c.get());
      std::erase(grids_, c.get());
    }
  }
  std::erase_if(delayedDestroys_, [&](const DelayedDestroy& d) { return gone.count(d.object) != 0; });
  // Only the top of a removed subtree has to leave its parent's children, which would otherwise
  // keep a dangling pointer. Links inside the subtree go with it.
  for (const auto& o : objects_)
    if (gone.count(o.get()) && o->parent_ && !gone.count(o->parent_)) o->detachFromParent();
  // Frees the objects and their components, so it stays last, after the other lists have let go of
  // them.
  std::erase_if(objects_, [&](const std::unique_ptr<Object>& o) { return gone.count(o.get()) != 0; });
}

void Scene::layOutGrids() {
  for (GridContainer* g : grids_)
    if (g->enabled && g->object().activeInHierarchy()) g->layOutIfChanged();
}

void Scene::resumeFrameWaiters() {
  // The list is taken away first, so a routine that waits for another frame joins the emptied list
  // and is resumed at the next call, not again in this loop.
  std::vector<FrameWaiter> waiting = std::move(frameWaiters_);
  frameWaiters_.clear();
  for (auto& w : waiting) w.behaviour->resume(w.handle);
}

}  // namespace platform
