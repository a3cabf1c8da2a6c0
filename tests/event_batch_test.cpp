/*
 * Builds request bodies as plain JSON text and passes them to server::readEventBatch, which gives
 * back either the parsed batch or nothing, with the cause in a string. One test compares an
 * accepted batch, event by event, with PlayEvent values made by hand. The other feeds in bodies
 * that must be refused and compares the whole error line, so a change to the wording of a message
 * has to be made here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/event_batch.hpp"

namespace {

using server::PlayEvent;

// A batch of Ann's with these events (each a JSON object's fields, without the braces).
std::string batch(const std::vector<std::string>& events, const std::string& head = R"("version":1,"name":"Ann","udid":"0a1B2c3D-4e5F")") {
  // The head is spliced in as it stands and a comma follows it, so it must hold at least one
  // field. Passing another head is how the cases below drop, break or add a top-level field.
  std::string body = "{" + head + ",\"events\":[";
  // The comma goes before each event but the first, so an empty list gives "events":[], which the
  // test of 0 events needs.
  for (std::size_t i = 0; i < events.size(); ++i) body += (i ? ",{" : "{") + events[i] + "}";
  return body + "]}";
}

// Ends in a comma, so a further field must follow it. Its three values are repeated in the
// expected base event below; change them together.
const std::string kAt = R"("at":1200,"level":"AAgBBAQ-_z9","number":12,)";

TEST(EventBatch, EachKindOfEventIsReadWithWhatItCarries) {
  std::string why;
  const auto read = server::readEventBatch(
      batch({kAt + R"("kind":"opened")", kAt + R"("kind":"ended","reason":"tile","tile":"Zombie","cell":42)",
             kAt + R"("kind":"ended","reason":"chest")", kAt + R"("kind":"retry")", kAt + R"("kind":"back")",
             kAt + R"("kind":"hint","followed":true)", kAt + R"("kind":"hint")",
             kAt + R"("kind":"won","presses":7,"seconds":12.5,"fewest":5)",
             kAt + R"("pack":" Week 3 ","kind":"opened")"}),
      why);
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(read->name, "Ann");
  EXPECT_EQ(read->udid, "0a1B2c3D-4e5F");
  ASSERT_EQ(read->events.size(), 9u);
  // Only the three shared fields are set. The base itself is the expected "opened" event, so a new
  // PlayEvent must already have that kind, with the other fields as the reader leaves them when
  // they are absent.
  PlayEvent base;
  base.atMs = 1200;
  base.level = "AAgBBAQ-_z9";
  base.number = 12;
  // Works on a copy, so what one expected event changes does not carry over into the next.
  auto with = [&](auto change) {
    PlayEvent e = base;
    change(e);
    return e;
  };
  using K = PlayEvent::Kind;
  using R = PlayEvent::Reason;
  // In the order of the events sent. The second hint was sent without "followed" and must equal
  // the default, and the pack title sent as " Week 3 " comes back without its outer spaces.
  const std::vector<PlayEvent> want = {
      base,
      with([](PlayEvent& e) { e.kind = K::Ended, e.reason = R::Tile, e.tile = "Zombie", e.cell = 42; }),
      with([](PlayEvent& e) { e.kind = K::Ended, e.reason = R::Chest; }),
      with([](PlayEvent& e) { e.kind = K::Retry; }),
      with([](PlayEvent& e) { e.kind = K::Back; }),
      with([](PlayEvent& e) { e.kind = K::Hint, e.followed = true; }),
      with([](PlayEvent& e) { e.kind = K::Hint; }),
      with([](PlayEvent& e) { e.kind = K::Won, e.presses = 7, e.seconds = 12.5, e.fewest = 5; }),
      with([](PlayEvent& e) { e.pack = "Week 3"; }),
  };
  // The count of 9 asserted above keeps this index in range.
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(read->events[i], want[i]) << "event " << i;
}

TEST(EventBatch, AWrongBatchIsOneLineNamingTheEventAndTheField) {
  const std::string opened = kAt + R"("kind":"opened")";
  struct Case {
    std::string body, line;
  };
  // Each line reads as the path of the field, a colon and the complaint, mostly ending with the
  // value found. Events count from 0, so a fault in the second is events[1]. The 65 events are one
  // over the limit, and cell 64 one past the last. A cell sent with a "chest" ending is reported
  // under reason, while one sent with a retry is an unknown field.
  const std::vector<Case> cases = {
      {"not json", "body: not JSON"},
      {"[1]", "body: must be a JSON object, not [1]"},
      {batch({opened}, R"("version":2,"name":"Ann","udid":"0a1B2c3D-4e5F")"),
       "version: this service reads version 1 of the events, not 2"},
      {batch({opened}, R"("name":"Ann","udid":"0a1B2c3D-4e5F")"), "version: missing"},
      {batch({opened}, R"("version":1,"name":"Ann\u0007","udid":"0a1B2c3D-4e5F")"),
       "name: must have no control characters, not \"Ann\\x07\""},
      {batch({opened}, R"("version":1,"name":"Ann","udid":"short")"),
       "udid: must be 8 to 64 of 0-9, A-Z, a-z and '-', not \"short\""},
      {batch({opened}, R"("version":1,"name":"Ann","udid":"0a1B2c3D-4e5F","city":"Leeds")"),
       "city: not a field here"},
      {batch({}), "events: must be a list of 1 to 64 events, not 0 of them"},
      {batch(std::vector<std::string>(65, opened)), "events: must be a list of 1 to 64 events, not 65 of them"},
      {batch({opened, "\"kind\":\"opened\""}), "events[1].at: missing"},
      {batch({opened, kAt + R"("kind":"jumped")"}),
       "events[1].kind: must be one of opened, ended, retry, back, hint and won, not \"jumped\""},
      {batch({kAt + R"("kind":"ended","reason":"tile","tile":"Zombie","cell":64)"}),
       "events[0].cell: must be a whole number from 0 to 63, not 64"},
      {batch({kAt + R"("kind":"ended","reason":"tile","tile":"Key","cell":3)"}),
       "events[0].tile: must be the tag of a tile that ends an attempt (\"Zombie\", \"Bomb\", ...), not \"Key\""},
      {batch({kAt + R"("kind":"ended","reason":"chest","cell":3)"}), "events[0].reason: \"chest\" has no tile or cell"},
      {batch({kAt + R"("kind":"ended","reason":"boredom")"}),
       "events[0].reason: must be \"tile\" or \"chest\", not \"boredom\""},
      {batch({kAt + R"("kind":"hint","followed":"yes")"}), "events[0].followed: must be true or false, not \"yes\""},
      {batch({kAt + R"("kind":"won","presses":7,"seconds":-1,"fewest":5)"}),
       "events[0].seconds: must be a number of seconds from 0 to 10000000, not -1"},
      {batch({kAt + R"("kind":"won","presses":7,"fewest":5)"}), "events[0].seconds: missing"},
      {batch({kAt + R"("kind":"retry","cell":3)"}), "events[0].cell: not a field here"},
      {batch({R"("at":1,"level":"no spaces","number":1,"kind":"opened")"}),
       "events[0].level: must be a level code (1 to 60 of A-Z, a-z, 0-9, '-' and '_'), not \"no spaces\""},
      {batch({R"("at":1,"level":"A","number":0,"kind":"opened")"}),
       "events[0].number: must be a whole number from 1 to 1000000, not 0"},
      {batch({R"("at":-5,"level":"A","number":1,"kind":"opened")"}),
       "events[0].at: must be a whole number from 0 to 9007199254740992, not -5"},
      {batch({R"("at":1,"level":"A","number":1,"pack":"  ","kind":"opened")"}),
       "events[0].pack: must be the title of a pack of levels (1 to 64 characters), not \"  \""},
      {batch({R"("at":1,"level":"A","number":1,"pack":7,"kind":"opened")"}),
       "events[0].pack: must be the title of a pack of levels (1 to 64 characters), not 7"},
  };
  for (const Case& c : cases) {
    // Cut to 120 characters because the body with 65 events would swamp the failure output.
    SCOPED_TRACE(c.body.substr(0, 120));
    // New for each case, so a line left by an earlier body can't satisfy the check.
    std::string why;
    EXPECT_FALSE(server::readEventBatch(c.body, why));
    EXPECT_EQ(why, c.line);
  }
}

}  // namespace
