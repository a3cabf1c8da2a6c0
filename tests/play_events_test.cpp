// The play events the game tells the class service: the batches it writes read back by the
// service's own reader (the two sides of one contract), when they go, and what the real game
// scene tells of a level played.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/game_setup.hpp"
#include "app/level_pack.hpp"
#include "app/solver_commands.hpp"
#include "content/scenes.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/levels/cell_codes.hpp"
#include "game/levels/level.hpp"
#include "game/levels/level_code.hpp"
#include "game/scores/play_events.hpp"
#include "game/screens/global_data.hpp"
#include "game/solver/solver.hpp"
#include "game_fixture.hpp"
#include "server/event_batch.hpp"
#include "server/score_store.hpp"
#include "server_program.hpp"
#include "temp_dir.hpp"

namespace {

using game::PlayEvent;
using Kind = game::PlayEvent::Kind;

const game::Player kAnn{"Ann", "0a1B2c3D-4e5F"};

// The batch as the service reads it; every event checked, or the service's one line.
server::EventBatch read(const std::string& body) {
  // `why` is filled by the reader when it refuses a body, and printed with the body itself, so a
  // failure shows both what was sent and what was wrong with it.
  std::string why;
  std::optional<server::EventBatch> batch = server::readEventBatch(body, why);
  EXPECT_TRUE(batch) << why << "\n" << body;
  // EXPECT does not stop the test, so a refused body gives an empty batch here: the caller's own
  // size checks then fail in turn, where dereferencing the empty optional would be undefined.
  return batch.value_or(server::EventBatch{});
}

// An event with the fields its kind does not need left at their defaults, for a test to fill in as
// its case asks. The level code holds both '-' and '_', so these must come through the batch
// unchanged too.
PlayEvent on(Kind kind, std::int64_t at = 1'767'000'000'000) {
  PlayEvent e;
  e.kind = kind;
  e.atMs = at;
  e.level = "AAgBBAQ-_z9";
  e.number = 12;
  return e;
}

// ---- the batch ----

TEST(EventBatches, EveryKindAndFieldTheGameWritesIsWhatTheServiceReads) {
  // The expected kind is kept as text because the game and the service each have an enum of their
  // own; the text from kindName() is what the two can be compared by.
  struct Case {
    std::string name;
    const char* kind;  // as the service names it
    PlayEvent event;
  };
  std::vector<Case> cases;
  cases.push_back({"opened", "opened", on(Kind::Opened)});
  // A title with an accent and a long dash, so that characters of more than one byte are sent as
  // well.
  PlayEvent packs = on(Kind::Opened);
  packs.pack = "Semaine 3 — équations";
  cases.push_back({"a pack's level", "opened", packs});
  // Each tile that can end an attempt goes by its name. Cell 63 is the last of a board of eight
  // rows of eight, numbered from 0, so the top of the range is taken too.
  for (const char* tile : {"Blocked", "Bomb", "Blackhole", "Campfire", "Door", "Wall", "Variable_Block_A",
                           "Variable_Block_B", "Zombie"}) {
    PlayEvent ended = on(Kind::Ended);
    ended.reason = PlayEvent::Reason::Tile;
    ended.tile = tile;
    ended.cell = 63;
    cases.push_back({tile, "ended", ended});
  }
  // No tile or cell is set: an attempt ended by the chest is told by its reason alone, and the
  // service must read back the same empty fields.
  PlayEvent chest = on(Kind::Ended);
  chest.reason = PlayEvent::Reason::Chest;
  cases.push_back({"the chest unsolved", "ended", chest});
  cases.push_back({"retry", "retry", on(Kind::Retry)});
  cases.push_back({"back", "back", on(Kind::Back)});
  // Three states, not two: a hint with no answer yet has an empty `followed`, and must not come
  // back as false.
  for (std::optional<bool> followed : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
    PlayEvent hint = on(Kind::Hint);
    hint.followed = followed;
    cases.push_back({"a hint", "hint", hint});
  }
  // The moment is 2 to the 53rd, up to which a double holds each whole number exactly, so a reader
  // that goes through doubles still gets it to the millisecond.
  PlayEvent won = on(Kind::Won, 9'007'199'254'740'992);  // the latest moment the service takes
  won.presses = 7;
  won.seconds = 12.345678;
  won.fewest = 5;
  cases.push_back({"won", "won", won});

  // The 18 cases go as one list, fewer than the 64 events a batch may hold, so a single body is
  // expected and event i of the batch answers case i.
  std::vector<PlayEvent> all;
  for (const Case& c : cases) all.push_back(c.event);
  const std::vector<std::string> bodies = game::eventBatches(kAnn, all);
  ASSERT_EQ(bodies.size(), 1u);
  const server::EventBatch batch = read(bodies[0]);
  EXPECT_EQ(batch.name, "Ann");
  EXPECT_EQ(batch.udid, "0a1B2c3D-4e5F");
  // An ASSERT, since the loop indexes both lists by the same i.
  ASSERT_EQ(batch.events.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const PlayEvent& sent = cases[i].event;
    const server::PlayEvent& got = batch.events[i];
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(server::kindName(got.kind), cases[i].kind);
    EXPECT_EQ(got.atMs, sent.atMs);
    EXPECT_EQ(got.level, sent.level);
    EXPECT_EQ(got.number, sent.number);
    EXPECT_EQ(got.pack, sent.pack);
    // The two Reason enums are different types, so all that is compared is whether both say the
    // chest; for the other endings the tile and cell below tell the rest.
    EXPECT_EQ(got.reason == server::PlayEvent::Reason::Chest, sent.reason == PlayEvent::Reason::Chest);
    EXPECT_EQ(got.tile, sent.tile);
    EXPECT_EQ(got.cell, sent.cell);
    EXPECT_EQ(got.followed, sent.followed);
    EXPECT_EQ(got.presses, sent.presses);
    EXPECT_EQ(got.fewest, sent.fewest);
  }
  // The win was pushed last, so back() is it. Its seconds are checked here and not in the loop
  // because they do not come back as sent: 12.345678 is read as 12.346.
  EXPECT_EQ(batch.events.back().seconds, 12.346) << "to the millisecond";
}

TEST(EventBatches, ManyEventsGoInBatchesOfAtMost64AndAt8KiBInTheirOrder) {
  // `batches` is the number of events expected in each body, in order; its numbers add up to
  // `events`, as in 64 + 64 + 64 + 8 = 200.
  struct Case {
    const char* name;
    std::size_t events;
    std::string pack;
    std::vector<std::size_t> batches;
  };
  const Case cases[] = {
      {"one", 1, "", {1}},
      {"a full batch", 64, "", {64}},
      {"one past it", 65, "", {64, 1}},
      {"a long afternoon offline", 200, "", {64, 64, 64, 8}},
      // The longest titles: their bytes fill a batch before its 64 events do.
      {"a pack with the longest title", 64, std::string(64, 'x'), {56, 8}},
      {"a pack with the widest title, every character three bytes", 100, [] {
         // 64 characters of three bytes make a title of 192 bytes, against 64 bytes in the case
         // before, so only 29 events fit a body instead of 56. A limit that counted characters and
         // not bytes would let these bodies grow too large.
         std::string wide;
         for (int i = 0; i < 64; ++i) wide += "\u540d";
         return wide;
       }(), {29, 29, 29, 13}},
  };
  for (const Case& c : cases) {
    std::vector<PlayEvent> events;
    for (std::size_t i = 0; i < c.events; ++i) {
      // Each event is a millisecond later than the one before, so its time doubles as its place in
      // the list.
      PlayEvent e = on(Kind::Opened, 1'767'000'000'000 + std::int64_t(i));
      e.pack = c.pack;
      events.push_back(e);
    }
    const std::vector<std::string> bodies = game::eventBatches(kAnn, events);
    std::vector<std::size_t> sizes;
    // Not set back between bodies: the count runs on over the edge of a batch, so an event lost,
    // doubled or swapped there shows as a wrong time.
    std::int64_t next = 1'767'000'000'000;
    for (const std::string& body : bodies) {
      EXPECT_LE(body.size(), game::kMostBatchBytes) << c.name;
      const server::EventBatch batch = read(body);
      sizes.push_back(batch.events.size());
      for (const server::PlayEvent& e : batch.events) EXPECT_EQ(e.atMs, next++) << c.name << ": in their order";
    }
    EXPECT_EQ(sizes, c.batches) << c.name;
  }
  // Nothing to tell makes no body at all, rather than a batch with an empty list.
  EXPECT_TRUE(game::eventBatches(kAnn, {}).empty());
}

TEST(EventBatches, ANameTheServiceWouldTrimOrOfAnyBytesStillMakesABatchItReads) {
  // `read` is the name as the service gives it back. Quotes and the backslash must survive being
  // written and read, spaces at the ends are gone, and an empty name is still accepted.
  const struct {
    std::string name;
    std::string read;
  } cases[] = {
      {"Zoë \"Z\" \\ <b>", "Zoë \"Z\" \\ <b>"},
      {"  Ann  ", "Ann"},
      {"", ""},
      {"Ann\xff", "Ann\xEF\xBF\xBD"},  // not UTF-8: the replacement character in its place
  };
  for (const auto& c : cases) {
    const std::vector<std::string> bodies = game::eventBatches({c.name, kAnn.udid}, {on(Kind::Opened)});
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(read(bodies[0]).name, c.read) << c.name;
  }
}

// ---- when they go ----

TEST(EventQueue, ABatchGoesFiveSecondsAfterItsOldestEventCameAndNotBefore) {
  // The wait counts from the oldest event and its end is included: added at 10, a batch is not due
  // at 14.99 and is due at 15, whatever came in between.
  const struct {
    const char* name;
    std::vector<double> added;  // seconds on the game's clock
    double asked;
    bool due;
  } cases[] = {
      {"nothing waits", {}, 100, false},
      {"just come", {10}, 10, false},
      {"a moment short", {10}, 14.99, false},
      {"five seconds on", {10}, 15, true},
      {"later events do not hold the oldest back", {10, 12, 14.5}, 15, true},
      {"nor bring it forward", {10, 12, 14.5}, 14.9, false},
  };
  for (const auto& c : cases) {
    game::EventQueue queue;
    for (double at : c.added) queue.add(on(Kind::Opened), at);
    EXPECT_EQ(queue.due(c.asked), c.due) << c.name;
  }

  game::EventQueue queue;
  // Two clocks are at work: the event carries its own moment (1 and 2 here), while the wait is
  // measured only by the second argument, the game's clock.
  queue.add(on(Kind::Opened, 1), 10);
  queue.add(on(Kind::Retry, 2), 12);
  // Taking hands over the waiting events, oldest first, and leaves the queue empty.
  const std::vector<PlayEvent> taken = queue.take();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].atMs, 1);
  EXPECT_TRUE(queue.empty());
  // Added at 16, so due at 21. Had the queue kept the 10 of the events already taken, it would be
  // due at 20.
  queue.add(on(Kind::Back, 3), 16);
  EXPECT_FALSE(queue.due(20)) << "the next batch's wait starts with its own oldest event";
  EXPECT_TRUE(queue.due(21));
}

// ---- what the game scene tells ----

constexpr std::int64_t kStart = 1'767'000'000'000;  // the device's wall clock when the game began
// Cells are numbered from 0 along the rows, so cell 8 is the first of the second row and the cells
// to its right are 9, 10 and so on. The boards below start there.
constexpr const char* kOpenRows = "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000";

// A board in the level alphabet, eight rows of eight, all four buttons shown.
LevelRecord board(const char* rows, int start, int end, std::array<int, 4> steps = {1, 1, 1, 1}) {
  // `steps` is how many cells a press of each button moves, the last being the right one's: with
  // {1, 1, 1, 3} a press of R from cell 8 heads for 11 and passes 9 and 10.
  return makeLevelRecord(decodeMapRows(rows), start, end, steps, true, true, false, false, true);
}

// The game scene with its levels as the settings give them, Ann at play, and a device whose
// wall clock moves with the game's own.
struct PlayTold : GameFixture {
  // The scenes must be registered with the settings before a test opens one. The name is global to
  // the process, not part of this game, which is why the destructor has to clear it.
  explicit PlayTold(const content::Settings& settings = {}) {
    content::registerScenes(runner.engine(), settings);
    GlobalData::user_name = "Ann";
    // Follows the engine's time in whole milliseconds, so an event's moment less kStart is the
    // game time at which it happened. It is worked out at each call, not once here.
    runner.device().wallClock = [this] { return kStart + std::llround(runner.engine().clock().time() * 1000); };
  }
  // Without this, tests that run later in the same process would play as Ann.
  ~PlayTold() override { GlobalData::user_name.clear(); }
  // Gives the test class a body to run, so that a PlayTold can be made as a plain local: a test
  // can then start a new game for each of its cases.
  void TestBody() override {}

  // A player's presses: U, D, L, R; T the hint, A retry, B back, H home; each once the board
  // has settled, and the board let settle after it.
  void act(const std::string& presses) {
    // Settles first, because a press belongs to a board at rest; the moves of the press before
    // must be over.
    for (char c : presses) {
      settle();
      if (std::string_view("UDLR").find(c) != std::string_view::npos) {
        press(c);
        continue;
      }
      // Whatever letter is not named here clicks Home, so a mistyped press string leaves the level
      // instead of failing.
      const char* button = c == 'T' ? content::names::kHint
                           : c == 'A' ? content::names::kRetry
                           : c == 'B' ? content::names::kPrevious
                                      : content::names::kHome;
      click(button);
    }
    // After the way home there is no board left to settle.
    if (view().inGame()) settle();
  }

  // Every event posted so far, as the service reads them, with the batches' who.
  std::vector<server::PlayEvent> told() {
    // Reads the posts from the first one at every call and removes none, so it can be called again
    // later and gives the whole story so far, not just what is new.
    std::vector<server::PlayEvent> events;
    for (const auto& post : runner.http().jsonPosts()) {
      // Goes through the service's own reader, so each body the scene posts is also checked
      // against the contract. Name and device stand once in a batch, hence the check per post.
      const server::EventBatch batch = read(*post->json());
      EXPECT_EQ(batch.name, "Ann");
      EXPECT_EQ(batch.udid, "headless-device");
      events.insert(events.end(), batch.events.begin(), batch.events.end());
    }
    return events;
  }

  // Them in a few words: "opened 50", "ended Wall 9", "ended chest", "retry", "back",
  // "hint followed", "hint not followed", "hint", "won 4 presses, fewest 2".
  std::vector<std::string> toldInWords() {
    std::vector<std::string> words;
    for (const server::PlayEvent& e : told()) {
      std::string w(server::kindName(e.kind));
      if (e.kind == server::PlayEvent::Kind::Opened) w += " " + std::to_string(e.number);
      if (e.kind == server::PlayEvent::Kind::Ended)
        w += e.reason == server::PlayEvent::Reason::Chest ? " chest" : " " + e.tile + " " + std::to_string(e.cell);
      // Adds nothing when `followed` is empty, which keeps an unanswered hint ("hint") apart from
      // one not followed.
      if (e.followed) w += *e.followed ? " followed" : " not followed";
      if (e.kind == server::PlayEvent::Kind::Won)
        w += " " + std::to_string(e.presses) + " presses, fewest " + std::to_string(e.fewest);
      words.push_back(w);
    }
    return words;
  }
};

TEST(PlayToldByTheGame, EachThingAPlayerDoesOnALevelIsToldInItsOrder) {
  using Words = std::vector<std::string>;
  // From 8 to the chest at 10 is two presses of R, the fewest. "DURR" goes a row away and back
  // first, so it wins in 4 with the fewest still 2.
  const LevelRecord open = board(kOpenRows, 8, 10);
  // The switch at cell 9 shuts the block at 10, the only way to the chest at 11.
  const LevelRecord shutIn = board("11111111 0IJ01111 11111111 11111111 11111111 11111111 11111111 11111111", 8, 11);
  // The level opens as 50, a win leads on to 51 and a step back to 49. A hint is told once, with
  // its answer: the next press decides whether it was followed, as in "TRR" and "TDURR". Leaving
  // the level or pausing before such a press tells it with no answer.
  const struct {
    const char* name;
    LevelRecord level;
    const char* presses;
    Words told;
  } cases[] = {
      {"a wall ends the attempt at its cell", board("00000000 01000000 00000000 00000000 00000000 00000000 00000000 "
                                                    "00000000", 8, 62),
       "R", {"opened 50", "ended Wall 9"}},
      {"a bomb met on the way, by its own cell",
       board("00000000 00300000 00000000 00000000 00000000 00000000 00000000 00000000", 8, 62, {1, 1, 1, 3}), "R",
       {"opened 50", "ended Bomb 10"}},
      {"a block", board("00000000 0B000000 00000000 00000000 00000000 00000000 00000000 00000000", 8, 62), "R",
       {"opened 50", "ended Blocked 9"}},
      {"a door without its key", board("00000000 0H000000 00000000 00000000 00000000 00000000 00000000 00000000", 8, 62),
       "R", {"opened 50", "ended Door 9"}},
      {"a block its switch shut", board("00000000 0IJ00000 00000000 00000000 00000000 00000000 00000000 00000000", 8, 62),
       "RR", {"opened 50", "ended Variable_Block_A 10"}},
      {"a zombie", board("00000000 0R000000 00000000 00000000 00000000 00000000 00000000 00000000", 8, 62), "R",
       {"opened 50", "ended Zombie 9"}},
      {"the chest met unsolved on the way past it", board(kOpenRows, 8, 9, {1, 1, 1, 2}), "R",
       {"opened 50", "ended chest"}},
      {"a win the shortest way", open, "RR", {"opened 50", "won 2 presses, fewest 2", "opened 51"}},
      {"a win the long way round", open, "DURR", {"opened 50", "won 4 presses, fewest 2", "opened 51"}},
      {"a hint followed", open, "TRR", {"opened 50", "hint followed", "won 2 presses, fewest 2", "opened 51"}},
      {"a hint not followed", open, "TDURR",
       {"opened 50", "hint not followed", "won 4 presses, fewest 2", "opened 51"}},
      {"a hint that shows the retry, followed", shutIn, "RTA", {"opened 50", "hint followed", "retry"}},
      {"a retry the hint did not show", open, "TA", {"opened 50", "hint not followed", "retry"}},
      {"a step back", open, "B", {"opened 50", "back", "opened 49"}},
      {"a hint when the level is left before the next press", open, "TB", {"opened 50", "hint", "back", "opened 49"}},
      {"the way home", open, "TH", {"opened 50", "hint"}},
      {"a hint still waiting when the game pauses (its window closed)", open, "T", {"opened 50", "hint"}},
  };
  for (const auto& c : cases) {
    // A new game for each case, so that no post or waiting event of the case before is counted.
    PlayTold game;
    game.openOn(c.level);
    game.act(c.presses);
    // The pause sends what still waits. Most cases are over before five seconds have passed, and
    // the "T" case has a hint that no press has answered yet.
    game.runner.engine().pause();
    EXPECT_EQ(game.toldInWords(), c.told) << c.name;
    const std::vector<server::PlayEvent> told = game.told();
    // Guards told[0] below, which is the level's opening.
    ASSERT_FALSE(told.empty()) << c.name;
    EXPECT_EQ(told[0].level, game::levelCode(c.level)) << c.name << ": the level is known by its code";
    for (const server::PlayEvent& e : told) EXPECT_EQ(e.pack, "") << c.name << ": the game's own levels";
  }
}

TEST(PlayToldByTheGame, EventsGoFiveSecondsAfterTheOldestAndAtOnceWhenAnAttemptEnds) {
  PlayTold game;
  game.openOn(board("00000000 01000000 00000000 00000000 00000000 00000000 00000000 00000000", 8, 62));
  // A reference to the live list, so its size grows while the runner runs.
  auto& posts = game.runner.http().requests;
  auto now = [&] { return game.runner.engine().clock().time(); };
  EXPECT_TRUE(posts.empty()) << "the level's opening waits for company";
  // Six seconds leave room for the five of the wait; the run stops at the first frame that has a
  // post.
  ASSERT_TRUE(game.runner.runUntil([&] { return !posts.empty(); }, 6));
  const std::vector<server::PlayEvent> first = game.told();
  ASSERT_EQ(first.size(), 1u);
  // Taking kStart off the event's moment gives the game time it happened at, in milliseconds, so
  // both sides of the subtraction are on the engine's clock.
  const double waited = now() - double(first[0].atMs - kStart) / 1000;
  EXPECT_GE(waited, game::EventQueue::kWaitSeconds);
  EXPECT_LT(waited, game::EventQueue::kWaitSeconds + 2 * game.runner.step()) << "the first frame after five seconds";

  game.act("A");  // the retry, told within five seconds
  // The condition is never met, so this simply lets three seconds go by: less than the wait, so
  // the retry must still be unsent.
  game.runner.runUntil([] { return false; }, 3);
  EXPECT_EQ(posts.size(), 1u);
  game.settle();
  // Clicked directly and not through act(), which settles the board afterwards: the post could
  // then go before `pressed` is read.
  game.click(content::names::kRight);  // into the wall: the attempt ends on the touch
  const double pressed = now();
  ASSERT_TRUE(game.runner.runUntil([&] { return posts.size() == 2; }, 1));
  EXPECT_LT(now() - pressed, 0.5) << "at once, not five seconds after the retry";
  // The second post holds two events: the end of the attempt takes the waiting retry along, ahead
  // of itself.
  EXPECT_EQ(game.toldInWords(), (std::vector<std::string>{"opened 50", "retry", "ended Wall 9"}));

  game.runner.engine().pause();
  EXPECT_EQ(posts.size(), 2u) << "nothing waits: a pause sends nothing";
}

TEST(PlayToldByTheGame, EachLevelIsKnownByItsOwnCodeTheGeneratedOnesEachTheirOwn) {
  PlayTold game;
  game.openGame();
  // Each win leads on to the next level, so the loop opens none itself. After 60 there is no next
  // one and the finish scene is shown.
  for (int level = 50; level <= 60; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    ASSERT_TRUE(app::settleLevel(game.runner));
    // Solved from the level the controller holds at that moment, once it has settled, because
    // these levels are generated and not read from a list.
    const auto way = solver::solve(*game.controller().level(), app::gameGeometry());
    ASSERT_TRUE(way);
    const app::PlayResult played = app::playSolution(game.runner, *way);
    ASSERT_TRUE(played.won) << played.why;
  }
  EXPECT_EQ(game.runner.scene().name(), "Finish_Scene");
  std::vector<std::string> opened, won;
  // A set keeps equal codes once, so 11 entries for the 11 levels means that no two share a code.
  std::set<std::string> codes;
  for (const server::PlayEvent& e : game.told()) {
    if (e.kind == server::PlayEvent::Kind::Opened) opened.push_back(std::to_string(e.number));
    if (e.kind == server::PlayEvent::Kind::Won) {
      won.push_back(std::to_string(e.number));
      codes.insert(e.level);
      EXPECT_EQ(e.presses, e.fewest) << "the solver's own way: the fewest";
    }
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"50", "51", "52", "53", "54", "55", "56", "57", "58", "59", "60"}));
  EXPECT_EQ(won, opened);
  EXPECT_EQ(codes.size(), 11u) << "each generated level a code of its own";
}

TEST(PlayToldByTheGame, APacksLevelsAreToldWithItsTitleAndTheirOwnCodesAndTheTeachersNumbers) {
  // The first lesson as codes, with one that cannot be won as its second: left out, and the
  // lesson's last two told as the pack's 3 and 4.
  std::string codes;
  for (const LevelRecord& level : app::readPack(std::string(XMARKS_SOURCE_DIR) + "/levels/first-lesson.json").levels)
    codes += (codes.empty() ? "" : ",") + game::levelCode(level);
  const std::string walledIn = "MD4knIAAAAAAAAwIDCEIQgK";
  // The code goes in right after the first comma, so it becomes the second of the list. readPack()
  // takes such a list of codes as well as the path of a file.
  const app::PackReading pack = app::readPack(codes.insert(codes.find(',') + 1, walledIn + ","));
  ASSERT_EQ(pack.levels.size(), 3u);
  content::Settings settings;
  settings.levels = pack.levels;
  // Runs alongside `levels`: entry i is the number the teacher knows level i by. With the second
  // left out the numbers are 1, 3 and 4.
  settings.levelNumbers = pack.numbers;
  settings.packTitle = "Week 3";
  PlayTold game(settings);
  game.openGame();
  for (const LevelRecord& level : pack.levels) {
    const auto way = solver::solve(game::levelOf(level), app::gameGeometry());
    ASSERT_TRUE(way);
    ASSERT_TRUE(app::playSolution(game.runner, *way).won);
  }
  for (const auto& post : game.runner.http().jsonPosts())
    EXPECT_EQ(post->url(), "http://localhost:8080/api/v2/events") << "the score base's events";
  const std::vector<server::PlayEvent> told = game.told();
  ASSERT_EQ(told.size(), 6u);
  for (std::size_t i = 0; i < told.size(); ++i) {
    // Two events to a level, its opening and its win: event 3 is level 3 / 2 = 1 and odd, so it is
    // the win of the pack's number 3.
    const std::size_t level = i / 2;
    EXPECT_EQ(server::kindName(told[i].kind), i % 2 ? "won" : "opened") << i;
    EXPECT_EQ(told[i].number, (std::array{1, 3, 4})[level]) << i;
    EXPECT_EQ(told[i].level, game::levelCode(pack.levels[level])) << i;
    EXPECT_EQ(told[i].pack, "Week 3") << i;
  }
}

TEST(PlayToldByTheGame, NothingIsToldOfTheLevelsAToolStepsDownThrough) {
  PlayTold game;
  game.runner.engine().loadSceneNow("Game_Scene");
  // The tool goes by way of the levels above 45, and none of them may be told; the first opening
  // told is the one it stops at. The B after it is a player's press and is told as usual.
  ASSERT_TRUE(app::stepDownToLevel(game.runner.engine(), 45));
  game.act("B");
  game.runner.engine().pause();
  EXPECT_EQ(game.toldInWords(), (std::vector<std::string>{"opened 45", "back", "opened 44"}));
}

// ---- a class of children, headless, against the real service ----

// `xmarks replay` as a child's game: its own state folder, the class's score address.
std::pair<std::string, int> replayAs(const TempDir& dir, const std::string& address, const std::string& name,
                                     const std::string& device, int level, const std::string& presses) {
  // Each device gets its own state folder, so no child's game finds another's saved state. Name,
  // device and presses stand unquoted in the command, so they must be plain words. The error
  // stream is joined to the output, so the caller's checks see both.
  return server_program::run("XDG_STATE_HOME='" + dir.file("state-" + device) + "' " + XMARKS_PROGRAM +
                             " replay --level " + std::to_string(level) + " --presses " + presses + " --seed 1 --name " +
                             name + " --device " + device + " --score-url '" + address + "' 2>&1");
}

TEST(PlayToldByReplay, AClassOfChildrenPlayedHeadlessIsWhatTheServiceKeepsOfTheirPlay) {
  TempDir dir("class");
  const std::string db = dir.file("scores.sqlite");
  // The port is chosen first because the class's address is made with it, and the service must
  // then listen on that same port.
  const int port = server_program::freePort();
  const auto [added, addStatus] = server_program::run(std::string(XMARKS_SERVER) + " class add 5B --origin http://127.0.0.1:" +
                                                      std::to_string(port) + " --db '" + db + "'");
  ASSERT_EQ(addStatus, 0) << added;
  const std::string prefix = "score address for the desktop game: ";
  const std::size_t at = added.find(prefix);
  ASSERT_NE(at, std::string::npos) << added;
  // The address runs from the end of the prefix to the end of that line; the class's code is the
  // part of it between "/c/" and "/api/".
  const std::string address = added.substr(at + prefix.size(), added.find('\n', at) - at - prefix.size());
  const std::string code = address.substr(address.find("/c/") + 3, address.find("/api/") - address.find("/c/") - 3);
  const pid_t service = server_program::startServer(db, port);
  // A pid of 0 or below would make the kill() further down signal a whole group of processes
  // instead of the service.
  ASSERT_GT(service, 0);

  const struct {
    const char* name;
    const char* device;
    int level;
    const char* presses;
    const char* posts;  // the run's own post lines: its scores'
  } children[] = {
      {"Ann", "ann-tablet-01", 1, "RLR", "post 201\n"},      // the shortest win
      {"Ben", "ben-laptop-02", 12, "LLLLA", ""},             // a bomb twice, then the retry
      {"Cy", "cy-phone-0003", 1, "TRTLTR", "post 201\n"},   // every press as the hint showed it
      {"Dee", "dee-tablet-04", 17, "RTA", ""},               // stuck: the hint shows the retry, and she takes it
  };
  for (const auto& child : children) {
    const auto [out, status] = replayAs(dir, address, child.name, child.device, child.level, child.presses);
    EXPECT_EQ(status, 0) << child.name << "\n" << out;
    EXPECT_TRUE(out.ends_with(std::string("\n") + child.posts)) << child.name << ": only the scores have lines\n" << out;
    EXPECT_EQ(out.find(" not sent"), std::string::npos) << child.name << "\n" << out;
  }
  // The service is stopped and waited for before its database is opened here, so the test reads
  // what it left behind and no process stays over.
  kill(service, SIGTERM);
  waitpid(service, nullptr, 0);

  std::unique_ptr<server::ScoreStore> store = server::openSqliteStore(db);
  // Levels count from 1, the list from 0.
  const auto levelCodeOf = [](int n) { return game::levelCode(builtinLevels()[std::size_t(n - 1)]); };
  std::map<std::string, server::LevelProgress> progress;
  // Keyed by child and level number, as in "Ann 1". The keys are checked before the lookups below,
  // because operator[] would quietly make an empty entry for a missing one.
  for (const server::LevelProgress& p : store->progress(code, {"Ann", "Ben", "Cy", "Dee"}))
    progress[p.name + " " + std::to_string(p.level.number)] = p;
  ASSERT_TRUE(progress.contains("Ann 1") && progress.contains("Ben 12") && progress.contains("Cy 1") &&
              progress.contains("Dee 17"));
  EXPECT_TRUE(progress.contains("Ann 2")) << "the level after a win is opened";
  EXPECT_FALSE(progress.contains("Ann 50") || progress.contains("Ben 13")) << "the steps down are no one's play";

  const server::LevelProgress& ann = progress["Ann 1"];
  EXPECT_EQ(ann.level.code, levelCodeOf(1));
  EXPECT_EQ(ann.wins, 1);
  EXPECT_EQ(ann.bestPresses, 3);
  EXPECT_EQ(ann.fewest, 3);
  EXPECT_EQ(ann.hints, 0);

  const server::LevelProgress& ben = progress["Ben 12"];
  EXPECT_EQ(ben.level.code, levelCodeOf(12));
  EXPECT_EQ(ben.failures, 2);
  EXPECT_EQ(ben.reasons, (server::Reasons{{"Bomb", 2}}));
  EXPECT_EQ(ben.retries, 1);
  EXPECT_EQ(ben.attempts, 3) << "two failures and the retry";
  EXPECT_EQ(ben.wins, 0);
  const std::vector<server::StoredEvent> bens = store->events(code, "Ben", levelCodeOf(12), 100);
  // Newest first: the retry, the second bomb, the first bomb, the opening. So bens[1] is the
  // second bomb.
  ASSERT_EQ(bens.size(), 4u);
  EXPECT_EQ(bens[1].event.cell, 20) << "the bomb's own cell, newest first";
  EXPECT_EQ(bens[1].udid, "ben-laptop-02");

  const server::LevelProgress& cy = progress["Cy 1"];
  EXPECT_EQ(cy.hints, 3);
  EXPECT_EQ(cy.hintsFollowed, 3);
  EXPECT_EQ(cy.wins, 1);
  // Cy asked for a hint before each of the three presses and followed it each time, so the one win
  // counts as won by hints.
  EXPECT_TRUE(cy.everyWinByHints);

  const server::LevelProgress& dee = progress["Dee 17"];
  EXPECT_EQ(dee.hints, 1);
  EXPECT_EQ(dee.hintsFollowed, 1) << "the retry it showed was her next press";
  EXPECT_EQ(dee.retries, 1);
}

}  // namespace
