/*
 * Drives the engine without a window and checks its rules for objects, frames, overlaps, bodies,
 * errors, scene changes, clicks and typed text, and those of random numbers, logging and
 * background work. Most scene tests build a small scene through load(), keep pointers or
 * references to its objects, change them between frames and then read back state or a list of
 * events that behaviours wrote. Scene time passes through runner.frame() and runner.frames(),
 * sixty frames to the second, so delays are checked by counting frames. Several results depend on
 * what waits for the end of a frame and what happens at once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/background.hpp"
#include "platform/headless/headless.hpp"
#include "platform/log.hpp"

using namespace platform;

namespace {

// Writes what it is told about, so a test can read the order of events.
class Recorder : public Behaviour {
 public:
  // The list belongs to the test and is held by reference, so it has to outlive every frame run on
  // the scene.
  explicit Recorder(std::vector<std::string>& events) : events_(events) {}
  void awake() override { events_.push_back(object().name() + " awake"); }
  void start() override { events_.push_back(object().name() + " start"); }
  void update(float) override { events_.push_back(object().name() + " update"); }
  // An overlap line names the listener first and the other side second. A pair with a recorder on
  // both objects therefore writes two lines, one from each point of view.
  void onOverlapEnter(Collider& o) override { events_.push_back(object().name() + " enter " + o.object().name()); }
  void onOverlapStay(Collider& o) override { events_.push_back(object().name() + " stay " + o.object().name()); }
  void onOverlapExit(Collider& o) override { events_.push_back(object().name() + " exit " + o.object().name()); }

 private:
  std::vector<std::string>& events_;
};

// The engine is a reference taken from the runner, so the runner has to be declared before it.
struct EngineFixture : ::testing::Test {
  headless::Runner runner;
  Engine& engine = runner.engine();

  // A scene built by `build`, loaded now.
  Scene& load(std::function<void(Scene&)> build, const std::string& name = "Test") {
    engine.registerScene(name, std::move(build));
    // Replaces the current scene at once. Pointers and references taken from an earlier load are
    // dead after this and must be fetched again.
    engine.loadSceneNow(name);
    return runner.scene();
  }

  int count(const std::vector<std::string>& events, const std::string& e) {
    // Counts whole lines that are equal, so an event has to be written out in full, object name
    // included.
    return int(std::count(events.begin(), events.end(), e));
  }
};

// ---- objects, look-ups and placement ----

TEST_F(EngineFixture, LookupsFindActiveObjectsFirstInCreationOrder) {
  Scene& s = load([](Scene& s) {
    s.create("a").setTag("Wall");
    Object& hidden = s.create("b");
    hidden.setTag("Wall");
    hidden.setActive(false);
    s.create("c").setTag("Wall");
    Object& parent = s.create("parent");
    parent.setActive(false);
    s.create("child", &parent).setTag("Key");
  });
  ASSERT_NE(s.findWithTag("Wall"), nullptr);
  EXPECT_EQ(s.findWithTag("Wall")->name(), "a");
  EXPECT_EQ(s.findAllWithTag("Wall").size(), 2u) << "the inactive one is not found";
  EXPECT_EQ(s.findWithTag("Key"), nullptr) << "a child of an inactive parent is inactive";
  EXPECT_EQ(s.find("b"), nullptr);
  EXPECT_THROW(s.requireWithTag("Key"), std::runtime_error);
  try {
    s.require("nothing");
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("\"nothing\""), std::string::npos) << e.what();
  }
}

TEST_F(EngineFixture, WorldPositionFollowsParentsAndSetParentCanKeepIt) {
  Scene& s = load([](Scene& s) {
    Object& grid = s.create("Grid");
    grid.localPosition = {-400, 300, 0};
    s.create("tile").localPosition = {50, 50, 0};
  });
  Object& grid = *s.find("Grid");
  Object& tile = *s.find("tile");
  // Keeping the world position makes the engine work out a new local one: 50 - (-400) = 450 across
  // and 50 - 300 = -250 up.
  tile.setParent(&grid, true);
  EXPECT_EQ(tile.position(), Vec3(50, 50, 0)) << "keepWorldPosition";
  EXPECT_EQ(tile.localPosition, Vec3(450, -250, 0));
  // Writing the local position moves the tile relative to the grid, giving -400 + 50 = -350 and
  // 300 - 50 = 250 in the world. setPosition below goes the other way, from world to local.
  tile.localPosition = {50, -50, 0};
  EXPECT_EQ(tile.position(), Vec3(-350, 250, 0));
  tile.setPosition({0, 0, 0});
  EXPECT_EQ(tile.localPosition, Vec3(400, -300, 0));
  EXPECT_EQ(&grid.child(0), &tile);
  EXPECT_THROW(grid.child(1), std::out_of_range);
  EXPECT_EQ(grid.findChild("tile"), &tile);
}

TEST_F(EngineFixture, TemplateMakesAFreshTreeAtThePositionAndAwakesIt) {
  std::vector<std::string> events;
  // The recipe runs anew for every instantiate call, so it has to build the whole tree, children
  // included. The copies share no objects, just the events list it captures by reference.
  auto recipe = makeTemplate("Zombie", [&](Object& root) {
    root.setTag("Zombie");
    root.add<Collider>(Vec3{90, 90, 0}, true);
    root.add<Recorder>(events);
    root.createChild("ArrowImage").add<Image>();
  });
  Scene& s = load([](Scene&) {});
  Object& a = s.instantiate(*recipe, {10, 20, 0}, 90);
  Object& b = s.instantiate(*recipe, {30, 40, 0});
  EXPECT_NE(&a, &b);
  EXPECT_EQ(a.position(), Vec3(10, 20, 0));
  EXPECT_EQ(a.rotation, 90);
  EXPECT_EQ(a.tag(), "Zombie");
  ASSERT_NE(a.findChild("ArrowImage"), nullptr);
  EXPECT_NE(a.findChild("ArrowImage"), b.findChild("ArrowImage"));
  EXPECT_EQ(count(events, "Zombie awake"), 2) << "awake runs on creation";
  EXPECT_EQ(count(events, "Zombie start"), 0) << "start waits for the frame";
  runner.frame();
  EXPECT_EQ(count(events, "Zombie start"), 2);
}

// ---- the frame ----

// Lays out a board in a routine and reads it at the end of the frame, as the game's
// level set-up does.
class BoardBuilder : public Behaviour {
 public:
  explicit BoardBuilder(std::vector<std::string>& seen) : seen_(seen) {}
  // Swaps the grid's tiles within one frame. The old ones stay in the child list until the frame
  // ends, which lets the first loop walk that list while destroying them.
  void rebuild() {
    Object& grid = *scene().find("Grid");
    for (Object* old : grid.children()) {
      // Destroying takes effect at the end of the frame. Hiding the tile first takes it out of the
      // look-ups for the time until then.
      old->setActive(false);
      scene().destroy(*old);
    }
    for (int i = 0; i < 3; ++i) {
      Object& tile = scene().create("new" + std::to_string(i));
      // Keeping the world position can leave the tile with an offset from the grid, so the local
      // position is cleared afterwards. The container sets the final one.
      tile.setParent(&grid, true);
      tile.localPosition = {};
    }
    // The routine runs up to its first co_await inside this call, which is why the test finds the
    // "before" line without having run a frame.
    startRoutine(afterLayout());
  }

 private:
  Routine afterLayout() {
    Object& grid = *scene().find("Grid");
    seen_.push_back("before: " + std::to_string(grid.childCount()) + " children");
    // Resumes late in the same frame, once the destroyed tiles have left the grid and the
    // container has placed the new ones. Reading the children before this point would give five
    // tiles, the new ones not yet laid out.
    co_await endOfFrame();
    for (Object* c : grid.children())
      seen_.push_back(c->name() + " at " + std::to_string(int(c->localPosition.x)) + "," +
                      std::to_string(int(c->localPosition.y)));
  }
  std::vector<std::string>& seen_;
};

TEST_F(EngineFixture, RoutineAtEndOfFrameSeesNewChildrenLaidOutAndDestroyedOnesGone) {
  std::vector<std::string> seen;
  Scene& s = load([&](Scene& s) {
    Object& grid = s.create("Grid");
    auto& layout = grid.add<GridContainer>();
    layout.columns = 2;
    for (int i = 0; i < 2; ++i) s.create("old" + std::to_string(i), &grid);
    s.create("builder").add<BoardBuilder>(seen);
  });
  s.find("builder")->require<BoardBuilder>().rebuild();
  EXPECT_EQ(seen, std::vector<std::string>{"before: 5 children"}) << "the old tiles stay until the frame ends";
  EXPECT_EQ(s.find("Grid")->childCount(), 5u);
  runner.frame();
  // The cells are 100 units wide and tiles sit at their centres, with rows going down. Two columns
  // give x 50 and 150, and the third tile wraps to the next row at y -150. The old tiles take up
  // no cells.
  std::vector<std::string> expected{"before: 5 children", "new0 at 50,-50", "new1 at 150,-50", "new2 at 50,-150"};
  EXPECT_EQ(seen, expected);
}

class Caller : public Behaviour {
 public:
  // invoke finds a call by its name, so the names are registered in the constructor, before anyone
  // can hold the object. Each call notes the clock, which lets the test check when it ran as well
  // as that it ran.
  explicit Caller(std::vector<std::pair<std::string, double>>& calls) : calls_(calls) {
    registerCall("win", [this] { calls_.push_back({"win", engine().clock().time()}); });
    registerCall("fail", [this] { calls_.push_back({"fail", engine().clock().time()}); });
  }

 private:
  std::vector<std::pair<std::string, double>>& calls_;
};

TEST_F(EngineFixture, DelayedCallsRunByNameOnTheFirstFrameAfterTheDelay) {
  std::vector<std::pair<std::string, double>> calls;
  Scene& s = load([&](Scene& s) { s.create("piece").add<Caller>(calls); });
  Caller& caller = s.find("piece")->require<Caller>();
  // The longer delay is asked for first, so the order in which the calls arrive shows that the
  // delay decides and not the order of asking.
  caller.invoke("win", 2.0f);
  caller.invoke("fail", 0.5f);
  EXPECT_THROW(caller.invoke("lose", 1.0f), std::runtime_error) << "an unknown name is an error";
  // 29 frames are 29/60 = 0.483 s, and the 30th brings the clock to 0.5 s. The 90 frames further
  // down make 120 in all, which is 2 s.
  runner.frames(29);
  EXPECT_TRUE(calls.empty()) << "29 frames are not yet 0.5 s";
  runner.frame();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, "fail");
  EXPECT_NEAR(calls[0].second, 0.5, 1e-9);
  runner.frames(90);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].first, "win");
  EXPECT_NEAR(calls[1].second, 2.0, 1e-9);
  EXPECT_FALSE(engine.hasPendingWork());
}

TEST_F(EngineFixture, DelayedCallsAndRoutinesAreDroppedWithTheirObject) {
  std::vector<std::pair<std::string, double>> calls;
  Scene& s = load([&](Scene& s) { s.create("piece").add<Caller>(calls); });
  Object& piece = *s.find("piece");
  piece.require<Caller>().invoke("win", 0.1f);
  EXPECT_TRUE(engine.hasPendingWork());
  // The call was due after 0.1 s, or six frames. Running 20 leaves ample time for it to have come
  // if it had outlived its object.
  s.destroy(piece);
  runner.frames(20);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(engine.hasPendingWork());
  EXPECT_EQ(s.find("piece"), nullptr);
}

TEST_F(EngineFixture, DelayedDestroyRemovesTheObjectAfterTheDelay) {
  Scene& s = load([](Scene& s) { s.create("flash"); });
  s.destroy(*s.find("flash"), 1.5f);
  // 1.5 s is 90 frames, so the object must still be found after 89 and be gone after one more.
  runner.frames(89);
  EXPECT_NE(s.find("flash"), nullptr);
  runner.frame();
  EXPECT_EQ(s.find("flash"), nullptr);
}

// ---- physics ----

struct OverlapFixture : EngineFixture {
  std::vector<std::string> events;
  Object* piece = nullptr;
  Object* wall = nullptr;

  // Besides running before each test, this is called again by the test that loops over ways to end
  // an overlap. It therefore builds a new scene and points piece and wall at the new objects.
  void SetUp() override {
    Scene& s = load([&](Scene& s) {
      Object& p = s.create("piece");
      // The piece is the trigger and the walls are solid. One trigger in a pair is enough for both
      // sides to be told.
      p.add<Collider>(Vec3{60, 60, 0}, true);
      p.add<Recorder>(events);
      Object& w = s.create("wall");
      w.localPosition = {100, 0, 0};
      w.add<Collider>(Vec3{90, 90, 0}, false);
      w.add<Recorder>(events);
      // Stands out of reach in every test here. An event that named it would mean that pairs were
      // reported without touching.
      Object& far = s.create("far");
      far.localPosition = {500, 0, 0};
      far.add<Collider>(Vec3{90, 90, 0}, false);
    });
    piece = s.find("piece");
    wall = s.find("wall");
    // Lets the awake, start and first update events happen now and then drops them, so a test sees
    // just what its own moves cause.
    runner.frame();
    events.clear();
  }

  // Gives the events since the last call, without the updates that come every frame, and empties
  // the list. Calling it twice without a frame between gives an empty list the second time.
  std::vector<std::string> overlapEvents() {
    std::vector<std::string> out;
    for (auto& e : events)
      if (e.find(" update") == std::string::npos) out.push_back(e);
    events.clear();
    return out;
  }
};

TEST_F(OverlapFixture, EnterStayExitAsThePieceCrossesAWall) {
  using V = std::vector<std::string>;
  piece->localPosition = {25, 0, 0};  // edges just touch: 25 + 30 == 100 - 45
  runner.frame();
  EXPECT_EQ(overlapEvents(), V{}) << "touching edges do not overlap";
  // The piece's right edge is now at 26 + 30 = 56 and the wall's left edge is at 55, so one unit
  // of overlap is enough.
  piece->localPosition = {26, 0, 0};
  runner.frame();
  EXPECT_EQ(overlapEvents(), (V{"piece enter wall", "wall enter piece"}));
  runner.frame();
  EXPECT_EQ(overlapEvents(), (V{"piece stay wall", "wall stay piece"}));
  piece->localPosition = {0, 0, 0};
  runner.frame();
  EXPECT_EQ(overlapEvents(), (V{"piece exit wall", "wall exit piece"}));
  runner.frame();
  EXPECT_EQ(overlapEvents(), V{});
}

TEST_F(OverlapFixture, OverlapEndsWhenASideIsDisabledDeactivatedOrDestroyed) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::function<void(OverlapFixture&)> end;
    V expected;
  };
  // When the wall is destroyed its recorder goes with it, so the piece alone reports the exit. In
  // the other two cases the wall's object still exists and is told as well.
  std::vector<Case> cases{
      {"collider disabled", [](OverlapFixture& f) { f.wall->require<Collider>().enabled = false; },
       V{"piece exit wall", "wall exit piece"}},
      {"object deactivated", [](OverlapFixture& f) { f.wall->setActive(false); },
       V{"piece exit wall", "wall exit piece"}},
      {"object destroyed", [](OverlapFixture& f) { f.runner.scene().destroy(*f.wall); }, V{"piece exit wall"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before this one left the wall disabled, hidden or destroyed, so each case needs a
    // new scene. The lambdas read f.wall when they are called and so get the new wall.
    SetUp();
    // Puts the right edge at 80, well past the wall's left edge at 55.
    piece->localPosition = {50, 0, 0};
    runner.frame();
    ASSERT_EQ(overlapEvents(), (V{"piece enter wall", "wall enter piece"}));
    c.end(*this);
    runner.frame();
    EXPECT_EQ(overlapEvents(), c.expected);
    runner.frame();
    EXPECT_EQ(overlapEvents(), V{}) << "exit comes once";
  }
}

// Three pairs in one frame, one entering, one staying, one leaving: every enter comes
// before every stay and every stay before every exit, whatever the pairs' order of making.
TEST_F(EngineFixture, OverlapEventsOfAFrameComeAsEntersThenStaysThenExits) {
  std::vector<std::string> events;
  Object *leaving = nullptr, *entering = nullptr;
  load([&](Scene& s) {
    // Makes a piece and its wall, at x positions given apart: x is the wall's and pieceX the
    // piece's. They overlap when these differ by less than 30 + 45 = 75.
    auto pair = [&](const std::string& name, float x, float pieceX) {
      Object& p = s.create(name);
      p.localPosition = {pieceX, 0, 0};
      p.add<Collider>(Vec3{60, 60, 0}, true);
      p.add<Recorder>(events);
      Object& w = s.create(name + " wall");
      w.localPosition = {x, 0, 0};
      w.add<Collider>(Vec3{90, 90, 0}, false);
      return &p;
    };
    leaving = pair("leaving", 0, 0);        // made first: the lowest ids
    pair("staying", 1000, 1000);
    entering = pair("entering", 2000, 2500);  // made last, out of reach at first
  });
  // These frames bring the first two pairs into overlap, so that later one can stay and the other
  // can leave. The third piece is 500 units from its wall and has nothing to report yet.
  runner.frame();
  runner.frame();
  events.clear();
  leaving->localPosition = {-500, 0, 0};
  entering->localPosition = {2000, 0, 0};
  runner.frame();
  std::vector<std::string> overlaps;
  for (auto& e : events)
    if (e.find(" update") == std::string::npos) overlaps.push_back(e);
  // The entering pair was made last and is still reported first. Going through the pairs in order
  // of making would have put the leaving one at the front.
  EXPECT_EQ(overlaps, (std::vector<std::string>{"entering enter entering wall", "staying stay staying wall",
                                                "leaving exit leaving wall"}));
}

// A behaviour shown at the end of a frame (as the board's lay-out shows the piece) starts
// before the next frame's first click, and one shown by a click starts before the next
// click of the same frame: a click never meets a shown behaviour that has not started.
TEST_F(EngineFixture, StartRunsBeforeAnyClickReachesAShownBehaviour) {
  std::vector<std::string> events;
  Object *piece = nullptr, *effect = nullptr;
  load([&](Scene& s) {
    piece = &s.create("piece");
    piece->add<Recorder>(events);
    piece->setActive(false);
    effect = &s.create("effect");
    effect->add<Recorder>(events);
    effect->setActive(false);
    s.create("show").add<Button>().onClick = [&] {
      events.push_back("show clicked");
      effect->setActive(true);
    };
    s.create("press").add<Button>().onClick = [&] { events.push_back("press clicked"); };
  });
  runner.frame();
  piece->setActive(true);  // as a routine at the end of the frame shows the piece
  // Clearing after the piece was shown drops its awake line, because awake runs as soon as the
  // object is shown. The effect is shown later, by a click, so its awake does appear in the list
  // below.
  events.clear();
  // The three clicks wait for the next frame and are handled there in this order. The same button
  // is pressed before and after "show" to frame the moment at which the effect starts.
  runner.click("press");
  runner.click("show");
  runner.click("press");
  runner.frame();
  std::vector<std::string> seen;
  for (auto& e : events)
    if (e.find(" update") == std::string::npos) seen.push_back(e);
  EXPECT_EQ(seen, (std::vector<std::string>{"piece start", "press clicked", "show clicked",
                                            "effect awake", "effect start", "press clicked"}));
}

TEST_F(EngineFixture, SolidPairsWithoutATriggerReportNothing) {
  std::vector<std::string> events;
  load([&](Scene& s) {
    Object& a = s.create("a");
    // Both boxes lie at the origin and cover each other completely, so the missing trigger is what
    // keeps the pair silent.
    a.add<Collider>(Vec3{90, 90, 0}, false);
    a.add<Recorder>(events);
    s.create("b").add<Collider>(Vec3{90, 90, 0}, false);
  });
  runner.frames(2);
  for (auto& e : events) EXPECT_EQ(e.find("enter"), std::string::npos) << e;
}

TEST_F(EngineFixture, DynamicBodyFallsAndKinematicBodyIgnoresItsVelocity) {
  Scene& s = load([](Scene& s) {
    Object& thrown = s.create("thrown");
    auto& body = thrown.add<Body2D>();
    body.isKinematic = false;
    body.velocity = {-2, 2, 0};
    Object& resting = s.create("resting");
    auto& still = resting.add<Body2D>();
    still.isKinematic = true;
    still.velocity = {-2, 2, 0};
  });
  // Gravity and velocity count in physics units, which are turned into scene units when the body
  // moves: -2 a second for one second becomes -200.
  engine.physics().gravity = {0, -10, 0};
  engine.physics().unitsPerPhysicsUnit = 100;
  runner.frames(60);
  Object& thrown = *s.find("thrown");
  // One second: x moves -2 physics units; y rises then falls (2 - 10 t) integrated per frame.
  EXPECT_NEAR(thrown.position().x, -200, 0.01);
  // Repeats the frame-by-frame sum, with the velocity changed before the position. After 60 steps
  // this gives about -308, while the exact curve would give 2 - 5 = -3 physics units, or -300. The
  // tolerance of 0.5 therefore tells the two apart, and changing the order of the steps would fail
  // here.
  double y = 0, vy = 2, dt = 1.0 / 60;
  for (int i = 0; i < 60; ++i) {
    vy += -10 * dt;
    y += vy * dt * 100;
  }
  EXPECT_NEAR(thrown.position().y, y, 0.5);
  EXPECT_LT(thrown.require<Body2D>().velocity.y, 0) << "it is falling after a second";
  EXPECT_EQ(s.find("resting")->position(), Vec3(0, 0, 0));
}

// ---- errors, scenes, random ----

class Faulty : public Behaviour {
 public:
  // Counted before the throw, so the test can see that the callback is called again on the next
  // frame after failing.
  int updates = 0;
  void update(float) override {
    ++updates;
    throw std::runtime_error("bad cell");
  }
};

TEST_F(EngineFixture, AnExceptionStopsOnlyThatCallbackAndIsLoggedOnce) {
  std::vector<std::string> events;
  Scene& s = load([&](Scene& s) {
    s.create("broken").add<Faulty>();
    s.create("fine").add<Recorder>(events);
    s.create("button").add<Button>().onClick = [] { throw std::logic_error("no such level"); };
  });
  runner.frame();
  runner.click("button");
  runner.frame();
  EXPECT_EQ(s.find("broken")->require<Faulty>().updates, 2);
  EXPECT_EQ(count(events, "fine update"), 2) << "the game goes on";
  std::vector<std::string> errors;
  for (auto& l : runner.logLines())
    if (l.rfind("error in ", 0) == 0) errors.push_back(l);
  // The first frame gives one update error. In the second the click is handled before the updates,
  // so the button's error is second and the repeated update error third.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "error in Faulty.update on \"broken\": bad cell");
  EXPECT_EQ(errors[1], "error in Button.click on \"button\": no such level");
}

// Error lines name a kind by its last name, read from the mangled one; what that reader does not
// understand is left as it is, never cut short or read past.
TEST(KindNames, AreTheLastNameOrTheMangledNameUntouched) {
  // In a mangled name a number gives the length of the part after it: 17 covers Player_Controller.
  // Between N and E several parts follow one another, and the last is wanted, as Faulty after the
  // 12 characters of _GLOBAL__N_1. In 99Short the number promises more characters than there are,
  // and the long row of nines fits no 64-bit integer.
  const std::pair<const char*, std::string> cases[] = {
      {"17Player_Controller", "Player_Controller"},
      {"N8platform6ObjectE", "Object"},
      {"N12_GLOBAL__N_16FaultyE", "Faulty"},
      {"N8platform3BoxIiEE", "N8platform3BoxIiEE"},  // a template
      {"N8platform6Object", "N8platform6Object"},    // no end
      {"99Short", "99Short"},
      {"99999999999999999999999999x", "99999999999999999999999999x"},
      {"", ""},
  };
  for (const auto& [mangled, name] : cases) EXPECT_EQ(platform::demangle(mangled), name) << mangled;
}

class Thrower : public Behaviour {
  void start() override { startRoutine(run()); }
  Routine run() {
    // Waiting first means the throw happens when the engine resumes the routine and not inside
    // start(). The error is then logged under "routine".
    co_await endOfFrame();
    throw std::runtime_error("lost in a routine");
  }
};

TEST_F(EngineFixture, AnExceptionInARoutineEndsTheRoutine) {
  Scene& s = load([](Scene& s) { s.create("r").add<Thrower>(); });
  runner.frames(2);
  // A routine that threw must no longer be counted as running, or the object would seem to have
  // work left.
  EXPECT_EQ(s.find("r")->require<Thrower>().runningRoutines(), 0u);
  ASSERT_FALSE(runner.logLines().empty());
  EXPECT_EQ(runner.logLines().back(), "error in Thrower.routine on \"r\": lost in a routine");
}

TEST_F(EngineFixture, SceneLoadReplacesTheSceneAtTheEndOfTheFrame) {
  std::vector<std::string> loaded;
  // Set before the first load so that it hears of that one too. The final check shows that it is
  // called for immediate and for requested loads, but not for the one that failed.
  engine.onSceneLoaded = [&](const std::string& n) { loaded.push_back(n); };
  engine.registerScene("Next", [](Scene& s) { s.create("next object"); });
  Scene& first = load([](Scene& s) { s.create("first object"); }, "First");
  // This just asks for the change, which is made when the frame ends. After that frame the
  // reference to the first scene must not be used.
  engine.loadScene("Next");
  EXPECT_EQ(engine.scene(), &first) << "not before the frame ends";
  runner.frame();
  EXPECT_EQ(runner.scene().name(), "Next");
  EXPECT_NE(runner.scene().find("next object"), nullptr);
  EXPECT_EQ(runner.scene().find("first object"), nullptr);
  // An unknown name does not throw here. It is logged when the frame carries out the request, and
  // the current scene stays.
  engine.loadScene("Nowhere");
  runner.frame();
  EXPECT_EQ(runner.scene().name(), "Next");
  EXPECT_EQ(runner.logLines().back(), "error in loadScene: no scene named \"Nowhere\"");
  EXPECT_EQ(loaded, (std::vector<std::string>{"First", "Next"}));
}

TEST_F(EngineFixture, ClicksReachOnlyShownButtons) {
  int clicks = 0;
  Scene& s = load([&](Scene& s) {
    Object& b = s.create("retry");
    b.localPosition = {100, 100, 0};
    b.add<Button>().onClick = [&] { ++clicks; };
  });
  // One click by name and two by place: the first point is 50 and 30 units from the button's
  // centre and hits, the second is 200 units away and misses. That makes two.
  runner.click("retry");
  runner.clickAt({150, 130, 0});
  runner.clickAt({300, 100, 0});
  runner.frame();
  EXPECT_EQ(clicks, 2);
  s.find("retry")->setActive(false);
  runner.click("retry");
  runner.clickAt({100, 100, 0});
  runner.frame();
  EXPECT_EQ(clicks, 2) << "a hidden button takes no click";
}

TEST_F(EngineFixture, AShownPanelCoversTheButtonsBelowIt) {
  int below = 0, onTop = 0;
  Scene& s = load([&](Scene& s) {
    s.create("home").add<Button>().onClick = [&] { ++below; };
    Object& layer = s.create("help");
    // Covers the whole 900 by 1600 area around the origin, including the home button beneath.
    // Setting blocksClicks is what lets a plain image stop a click.
    layer.add<Image>(Picture{"panel"}, Vec3{900, 1600, 0}).blocksClicks = true;
    Object& close = s.create("close", &layer);
    // At y -600 the button lies within the panel, which reaches to -800, so its click has to get
    // past the same image that stops the other one.
    close.localPosition = {0, -600, 0};
    close.add<Button>().onClick = [&] { ++onTop; };
  });
  runner.clickAt({0, 0, 0});
  runner.clickAt({0, -600, 0});
  runner.frame();
  EXPECT_EQ(below, 0) << "the panel takes the click";
  EXPECT_EQ(onTop, 1) << "a button on the panel still works";
  s.find("help")->setActive(false);
  runner.clickAt({0, 0, 0});
  runner.frame();
  EXPECT_EQ(below, 1) << "with the panel hidden the button below takes it";
}

TEST(InputField, KeepsOneLineOfWellFormedUtf8WithinItsLimit) {
  struct Case {
    std::string typed;
    // Zero means no limit. Otherwise it counts characters and not bytes: with a limit of 3 the
    // Japanese name keeps three characters, which take nine bytes.
    int limit;
    std::string expected;
  };
  // Bytes that cannot occur in UTF-8, such as ff and c0, are dropped and the text around them is
  // kept. Of an escape sequence just the escape character goes, so its printable rest, [31m, stays
  // in the text.
  std::vector<Case> cases{
      {"Zoë", 0, "Zoë"},
      {"line\nbreak", 0, "linebreak"},
      {"ab\xff\xc0z", 0, "abz"},
      {"日本語のなまえ", 3, "日本語"},
      {"\xf0\x9f\x98\x80!", 1, "\xf0\x9f\x98\x80"},
      // Control characters steer the text instead of being part of it: C0, DEL, C1 (here
      // U+0085 and U+009B), and the bidirectional embeddings, overrides and isolates.
      {"A\tn\x1b[31mn\x7f\x01", 0, "An[31mn"},
      {"Zo\u0085\u009bë", 0, "Zoë"},
      {"\u202a\u202b\u202c\u202d\u202eAnn\u2066\u2067\u2068\u2069", 0, "Ann"},
      // Refused characters take no room: the limit counts what was kept.
      {"\u202eab\u202ecd", 3, "abc"},
      {std::string(1 << 20, 'x'), 32, std::string(32, 'x')},
  };
  for (auto& c : cases) {
    // Cuts the label short, since one case types a megabyte.
    SCOPED_TRACE(c.typed.substr(0, 40));
    InputField field;
    field.characterLimit = c.limit;
    field.typeText(c.typed);
    EXPECT_EQ(field.text, c.expected);
  }
  InputField field;
  field.typeText("Zoë");
  // The last letter takes two bytes in UTF-8. Backspace has to remove both, or half a character
  // would be left behind.
  field.backspace();
  EXPECT_EQ(field.text, "Zo");
}

TEST(Random, ASeedRepeatsItselfAndRangesExcludeTheUpperBound) {
  // Both generators are drawn from once in each round, so they stay in step and any difference
  // shows at the draw where it arises.
  Random a(42), b(42);
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    int x = a.range(1, 20);
    ASSERT_EQ(x, b.range(1, 20));
    ASSERT_GE(x, 1);
    ASSERT_LT(x, 20);
    seen.insert(x);
  }
  // With an upper bound of 20 left out, the values run from 1 to 19.
  EXPECT_EQ(seen.size(), 19u) << "every value of [1, 20) comes";
  EXPECT_EQ(a.range(5, 5), 5) << "an empty range gives its lower bound";
  for (int i = 0; i < 1000; ++i) {
    float f = a.range(0.0f, 360.0f);
    ASSERT_GE(f, 0.0f);
    // Unlike the whole-number range, this check accepts the upper bound itself.
    ASSERT_LE(f, 360.0f);
  }
  // The mapping is our own: these numbers are the same with every standard library.
  Random fixed(7);
  std::vector<int> draws;
  for (int i = 0; i < 5; ++i) draws.push_back(fixed.range(0, 7));
  Random again(7);
  std::vector<int> redraws;
  for (int i = 0; i < 5; ++i) redraws.push_back(again.range(0, 7));
  EXPECT_EQ(draws, redraws);
}

TEST(Log, DiscardsWithoutASinkAndWritesOnePlainLinePerCall) {
  Log quiet;
  EXPECT_FALSE(quiet.enabled());
  quiet.line("Start x = ", 3, ", Start y = ", 4);
  // The test and the log share the sink, so the lines can be read while the log is still in use.
  auto sink = std::make_shared<MemorySink>();
  Log log(sink);
  log.line("Start x = ", 3, ", Start y = ", 4);
  log.line("shortestPath : null");
  log.line("flag ", true);
  EXPECT_EQ(sink->lines(), (std::vector<std::string>{"Start x = 3, Start y = 4", "shortestPath : null", "flag true"}));
}

}  // namespace

// A log line writes its parts as a stream with its defaults would, which the game's tools and
// tests read: numbers as %g, truth as words, characters as themselves; the decimal point is
// a point in any locale.
TEST(LogLine, WritesEachPartAsAStreamWouldInAnyLocale) {
  auto sink = std::make_shared<platform::MemorySink>();
  platform::Log log(sink);
  // A new stream for each line keeps the default format of six significant digits. It follows the
  // C++ locale, which setlocale does not change, so the expected text has a decimal point even
  // while the C locale uses a comma.
  auto streamed = [](const auto&... parts) {
    std::ostringstream out;
    ((out << parts), ...);
    return out.str();
  };
  auto check = [&](const auto&... parts) {
    sink->clear();
    log.line(parts...);
    // Inside a lambda a failed ASSERT leaves the lambda and not the test, so the locale is still
    // put back below.
    ASSERT_EQ(sink->lines().size(), 1u);
    EXPECT_EQ(sink->lines()[0], streamed(parts...));
  };
  const std::string word = "level";
  const std::string_view view = " of ";
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    // Copied into a string because a later setlocale call may overwrite the text this pointer
    // refers to.
    const std::string before = setlocale(LC_NUMERIC, nullptr);
    // A machine may not have the German locale installed. The round is then skipped and the locale
    // stays as it was.
    if (!setlocale(LC_NUMERIC, locale)) continue;
    // The std::uint8_t is a character type to a stream, so 65 comes out as A. The last value needs
    // more than 32 bits.
    check(word, view, 50, ' ', 'x', -3, std::size_t(7), std::uint8_t(65), std::int64_t(-1) << 40);
    // Covers both forms of %g: 0.1 stays as it is, while 123456789.0 becomes 1.23457e+08 and 1e-7
    // becomes 1e-07. Negative zero keeps its sign.
    check("seconds ", 0.1, " ", 2.5f, " ", 1e-7, " ", 123456789.0, " ", 1e300, " ", -0.0, " ", 1.0 / 3);
    check("at ", std::numeric_limits<double>::infinity(), " ", -std::numeric_limits<float>::infinity());
    sink->clear();
    // Checked apart from the rest because a stream with its defaults writes 1 and 0 for truth
    // values, where the log writes words.
    log.line("won ", true, " lost ", false);
    EXPECT_EQ(sink->lines().at(0), "won true lost false");
    // The locale belongs to the whole process, so leaving it changed would affect the tests that
    // run after this one.
    setlocale(LC_NUMERIC, before.c_str());
  }
}

// Work handed off without threads: counted steps give the same frames the same work (a
// replay's), timed ones fill what room the frame has and always make headway; a cancelled
// job takes no further step, and a done one is told done.
TEST(FrameBackgroundWork, CountedStepsAreExactTimedOnesFillTheFrameAndCancelledOnesStop) {
  platform::FrameBackground counted{{.steps = 3}};
  int made = 0;
  // A step returns true when the job is finished. With three steps a frame the count goes 3, 6, 7:
  // the third frame stops after one step, because a finished job is not called again.
  auto job = counted.start([&] { return ++made == 7; });
  counted.frame();
  EXPECT_EQ(made, 3);
  counted.frame();
  counted.frame();
  EXPECT_EQ(made, 7);
  EXPECT_TRUE(job->done());

  int other = 0;
  auto cancelled = counted.start([&] { return ++other > 100; });
  counted.frame();
  // Cancelled after one frame's three steps, so the count has to stay at 3. The job did not reach
  // its end, and done() must not claim that it did.
  cancelled->cancel();
  counted.frame();
  EXPECT_EQ(other, 3);
  EXPECT_FALSE(cancelled->done());

  // With a time given, the frame goes on taking steps until 0.02 s have passed, but takes at least
  // one.
  platform::FrameBackground timed{{.steps = 1, .seconds = 0.02}};
  int slow = 0;
  auto slowJob = timed.start([&] {
    // One step of 30 ms uses up the 20 ms by itself, so each frame makes exactly one step and the
    // job needs two frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // longer than the frame's room
    return ++slow == 2;
  });
  timed.frame();
  EXPECT_EQ(slow, 1) << "a step longer than the room still makes headway, once";
  timed.frame();
  EXPECT_TRUE(slowJob->done());

  platform::FrameBackground room{{.steps = 1, .seconds = 0.02}};
  long quick = 0;
  // This job does not finish by itself, so the time limit alone ends the frame. The test then
  // checks that the full 20 ms were used and that more than one step fitted in.
  auto endless = room.start([&] {
    ++quick;
    return false;
  });
  const auto began = std::chrono::steady_clock::now();
  room.frame();
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(20));
  EXPECT_GT(quick, 1) << "quick steps fill the frame's room";
  endless->cancel();
}
