// A classroom's data in the store, the same on SQLite and on PostgreSQL: classes and their
// posts, a game's key kept once for good, teachers, their grants, sessions and failed
// sign-ins, and two servers on one database seeing each other's.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "postgres_cluster.hpp"
#include "server/score_store.hpp"
#include "temp_dir.hpp"

namespace {

using server::ClassInfo;
using server::Score;
using server::ScorePost;
using server::ScoreStore;
using server::StoreError;

// Times are milliseconds handed to the store by the caller, so the tests move the clock by adding
// to this value and never wait.
constexpr std::int64_t kNow = 1'700'000'000'000;  // a moment in November 2023
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kMonth = 30LL * 24 * 60 * kMinute;

enum class Kind { Sqlite, Postgres };

// Only the name, device and level vary. Two calls with the same arguments give equal scores, which
// the tests of repeated posts count on.
Score score(std::string name = "Ada", std::string udid = "device-0001", int level = 1) {
  return Score{std::move(name), std::move(udid), 7, level, 2, 1, 12.5};
}

// An open class made at kNow. findClass is compared with this whole value, so the name, the closed
// flag and the time must all come back unchanged.
ClassInfo klass(std::string code, std::string name) { return ClassInfo{std::move(code), std::move(name), false, kNow}; }

// Each test on a store of its own: a file in a folder of its own, or a database of its own.
struct ClassStore : ::testing::TestWithParam<Kind> {
  // Declared before any store a test opens and destroyed after the test body, so the folder
  // outlives the stores that keep files in it.
  TempDir dir{"classes"};
  pg_test::TestDatabase database;
  std::string where;

  void SetUp() override {
    if (GetParam() == Kind::Sqlite) {
      where = dir.file("scores.sqlite");
      return;
    }
    // The database has to exist before its address is asked for; the SQLite case has returned by
    // now and never makes one.
    database.make();
    where = database.address();
  }
  // Runs for both kinds, so drop() has to put up with a database that was never made.
  void TearDown() override { database.drop(); }

  // Each call gives a new store on the same file or database. Tests use this to reopen what was
  // written, or to hold two stores side by side.
  std::unique_ptr<ScoreStore> open() const {
    return GetParam() == Kind::Sqlite ? server::openSqliteStore(where) : server::openPostgresStore(where);
  }
};

// The lambda puts the kind into the test's name; without it the two runs would be told apart only
// by 0 and 1.
INSTANTIATE_TEST_SUITE_P(OnBoth, ClassStore, ::testing::Values(Kind::Sqlite, Kind::Postgres),
                         [](const auto& info) { return info.param == Kind::Sqlite ? "Sqlite" : "Postgres"; });

// Keeps the order of the list, so comparing its result checks the sorting as well as the contents.
std::vector<std::string> codes(const std::vector<ClassInfo>& classes) {
  std::vector<std::string> out;
  for (const auto& c : classes) out.push_back(c.code);
  return out;
}

// Sets the class and nothing else. A filter left at its defaults, written {} in the tests, takes
// in the rows of every class.
server::ScoreFilter ofClass(const std::string& code) {
  server::ScoreFilter filter;
  filter.classCode = code;
  return filter;
}

TEST_P(ClassStore, AClassIsMadeRenamedClosedAndDeletedWithItsScoresAndGrants) {
  auto store = open();
  ASSERT_EQ(codes(store->classes()), std::vector<std::string>{"DEFAULT"}) << "the default class is made at opening";
  EXPECT_EQ(store->findClass("DEFAULT")->name, "default");

  store->addClass(klass("K7MP4QX", "5B"));
  store->addClass(klass("A2B3C4D", "4A"));
  EXPECT_THROW(store->addClass(klass("K7MP4QX", "another")), StoreError) << "a code is taken once";
  // The names sort as "4A", "5B", "default", which is neither the order of adding nor that of the
  // codes.
  EXPECT_EQ(codes(store->classes()), (std::vector<std::string>{"A2B3C4D", "K7MP4QX", "DEFAULT"})) << "by name";
  EXPECT_EQ(store->findClass("K7MP4QX"), klass("K7MP4QX", "5B"));
  // The store does not fold case; a typed code has to be put into its plain form before it gets
  // here.
  EXPECT_EQ(store->findClass("k7mp4qx"), std::nullopt) << "a code is kept as it is";

  EXPECT_TRUE(store->renameClass("K7MP4QX", "5C"));
  EXPECT_FALSE(store->renameClass("NOSUCH1", "5C"));
  EXPECT_EQ(store->findClass("K7MP4QX")->name, "5C");

  for (int level = 1; level <= 3; ++level)
    ASSERT_TRUE(store->add({"K7MP4QX", score("Ada", "device-0001", level), std::nullopt}, kNow));
  ASSERT_TRUE(store->add({"A2B3C4D", score(), std::nullopt}, kNow));
  store->addTeacher("ann", "hash-of-ann");
  // Both grants are made before the deletion, so that one can be seen to go and the other to stay.
  ASSERT_TRUE(store->grant("ann", "K7MP4QX"));
  ASSERT_TRUE(store->grant("ann", "A2B3C4D"));

  EXPECT_TRUE(store->closeClass("K7MP4QX"));
  EXPECT_FALSE(store->closeClass("NOSUCH1"));
  EXPECT_TRUE(store->findClass("K7MP4QX")->closed);
  // A name not posted before, so the refusal can only come from the class being closed; a repeated
  // post would return false rather than throw.
  EXPECT_THROW(store->add({"K7MP4QX", score("Bea"), std::nullopt}, kNow), StoreError) << "a closed class takes no post";
  EXPECT_EQ(store->countScores(ofClass("K7MP4QX")), 3) << "its scores stay";

  // Returns how many scores went with the class, and nullopt when there is no such class, so an
  // empty class (0) and a missing one can be told apart.
  EXPECT_EQ(store->deleteClass("K7MP4QX"), 3);
  EXPECT_EQ(store->deleteClass("K7MP4QX"), std::nullopt);
  EXPECT_EQ(store->findClass("K7MP4QX"), std::nullopt);
  EXPECT_EQ(store->countScores({}), 1) << "the other class's score stays";
  EXPECT_EQ(store->classesOf("ann"), std::vector<std::string>{"A2B3C4D"}) << "the grant went with the class";
}

TEST_P(ClassStore, AClassHoldsOnePackInItsOrderUntilItIsDroppedOrTheClassGoes) {
  using server::ClassPack;
  // The codes are out of alphabetical order and one comes twice, so a store that sorted them or
  // dropped repeats would be caught. The name carries characters outside ASCII for the same round
  // trip.
  const ClassPack week3{"Week 3 – «fractions»", {"BBgCCA-two", "AAgBBAQ-one", "BBgCCA-two"}};
  const ClassPack week4{"Week 4", {"CCxDD-three"}};
  {
    // This store is closed at the end of the block, so what is read afterwards comes from the
    // database and not from anything the first store held in memory.
    auto store = open();
    store->addClass(klass("K7MP4QX", "5B"));
    store->addClass(klass("A2B3C4D", "4A"));
    EXPECT_EQ(store->pack("K7MP4QX"), std::nullopt) << "a new class plays the game's own levels";
    EXPECT_FALSE(store->setPack("NOSUCH1", week3)) << "no class, no pack";
    EXPECT_FALSE(store->dropPack("K7MP4QX")) << "there was none to drop";
    ASSERT_TRUE(store->setPack("K7MP4QX", week4));
    ASSERT_TRUE(store->setPack("K7MP4QX", week3)) << "the next pack replaces the first";
    ASSERT_TRUE(store->setPack("A2B3C4D", week4));
  }
  auto store = open();
  EXPECT_EQ(store->pack("K7MP4QX"), week3) << "kept as given, its order and a repeated level too";
  EXPECT_EQ(store->pack("A2B3C4D"), week4) << "each class its own";
  EXPECT_TRUE(store->dropPack("A2B3C4D"));
  EXPECT_EQ(store->pack("A2B3C4D"), std::nullopt);
  EXPECT_EQ(store->pack("K7MP4QX"), week3) << "the other class's pack stays";
  // The class has no scores, so the result holds 0; it still counts as true because an optional is
  // tested for having a value.
  ASSERT_TRUE(store->deleteClass("K7MP4QX"));
  // The same code is used again on purpose: a pack left behind under it would turn up in the new
  // class.
  store->addClass(klass("K7MP4QX", "5B again"));
  EXPECT_EQ(store->pack("K7MP4QX"), std::nullopt) << "the pack went with its class";
}

TEST_P(ClassStore, APostWithAKeyIsKeptOnceForGoodAndOneWithoutOnceInTenMinutes) {
  auto store = open();
  // Each case is a second post, made `later` milliseconds after a first one with score() and
  // "key-1". The class field is only a mark here, "OTHER" for the second class and empty for the
  // first, and is replaced by a real code in the loop. A known key decides by itself, whatever the
  // values or the time; without a key, equal values are refused for less than ten minutes, and at
  // exactly 600,000 ms they are stored again.
  const struct {
    const char* what;
    ScorePost second;
    std::int64_t later;
    bool stored;
  } cases[] = {
      {"the same key a minute later", {"", score(), "key-1"}, kMinute, false},
      {"the same key a month later", {"", score(), "key-1"}, kMonth, false},
      {"the same key with other values", {"", score("Bea", "device-0002", 9), "key-1"}, kMinute, false},
      {"another key with the same values at once", {"", score(), "key-2"}, 0, true},
      {"no key with the same values within ten minutes", {"", score(), std::nullopt}, kMinute, false},
      {"no key with the same values ten minutes later", {"", score(), std::nullopt}, 10 * kMinute, true},
      {"the same key in another class", {"OTHER", score(), "key-1"}, kMinute, true},
      {"no key with the same values in another class", {"OTHER", score(), std::nullopt}, kMinute, true},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case in classes of its own, an hour after the last.
    const std::string mine = "MINE" + std::to_string(round), other = "OTHR" + std::to_string(round);
    // Raises round as well, so it must come after the two names built from it. Round 0 posts at
    // kNow, round 1 at kNow + 3,600,000.
    const std::int64_t at = kNow + 60 * kMinute * round++;
    store->addClass(klass(mine, "mine"));
    store->addClass(klass(other, "other"));
    ASSERT_TRUE(store->add({mine, score(), "key-1"}, at));
    ScorePost second = c.second;
    second.classCode = second.classCode == "OTHER" ? other : mine;
    EXPECT_EQ(store->add(second, at + c.later), c.stored);
    // Counts both classes together, so a post that landed in the wrong one, or was stored although
    // add() said no, shows in the sum.
    EXPECT_EQ(store->countScores(ofClass(mine)) + store->countScores(ofClass(other)), c.stored ? 2 : 1);
  }
}

TEST_P(ClassStore, APostToAClassThatIsNotThereIsAStoreErrorAndNothingIsKept) {
  auto store = open();
  EXPECT_THROW(store->add({"NOSUCH1", score(), std::nullopt}, kNow), StoreError);
  // Repeated with a key, since posts with and without one are told apart by different rules and
  // both must refuse a missing class.
  EXPECT_THROW(store->add({"NOSUCH1", score(), "key-1"}, kNow), StoreError);
  EXPECT_EQ(store->countScores({}), 0);
  // The store goes on taking posts after refusing one.
  EXPECT_TRUE(store->add({server::kDefaultClassCode, score(), std::nullopt}, kNow));
}

TEST_P(ClassStore, AClassFilterPicksItsRowsAndForgetKeepsToIt) {
  auto store = open();
  store->addClass(klass("K7MP4QX", "5B"));
  ASSERT_TRUE(store->add({"K7MP4QX", score("Ada", "device-0001", 1), std::nullopt}, kNow));
  // One millisecond later than the level 1 score, enough to settle which of the two is newer.
  ASSERT_TRUE(store->add({"K7MP4QX", score("Ada", "device-0001", 2), std::nullopt}, kNow + 1));
  ASSERT_TRUE(store->add({server::kDefaultClassCode, score("Ada", "device-0001", 1), std::nullopt}, kNow));

  const auto rows = store->scores(ofClass("K7MP4QX"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].score.level, 2) << "newest first";
  for (const auto& row : rows) EXPECT_EQ(row.classCode, "K7MP4QX");
  EXPECT_EQ(store->scores({}).size(), 3u);
  // Counting for an unknown class gives 0, unlike posting to one, which throws.
  EXPECT_EQ(store->countScores(ofClass("NOSUCH1")), 0);

  server::ScoreFilter adaInTheClass = ofClass("K7MP4QX");
  // Both fields must match for a row to be forgotten. The default class holds a score under the
  // same name and device, and that one has to survive.
  adaInTheClass.name = "Ada";
  EXPECT_EQ(store->forget(adaInTheClass), 2);
  const auto left = store->scores({});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].classCode, server::kDefaultClassCode);
}

TEST_P(ClassStore, TeachersSeeTheClassesGrantedThemAndANewPasswordEndsTheirSessions) {
  auto store = open();
  EXPECT_FALSE(store->anyTeacher());
  store->addClass(klass("K7MP4QX", "5B"));
  store->addClass(klass("A2B3C4D", "4A"));
  store->addTeacher("ann", "hash-1");
  store->addTeacher("bob", "hash-2");
  EXPECT_TRUE(store->anyTeacher());
  EXPECT_EQ(store->passwordHash("ann"), "hash-1");
  EXPECT_EQ(store->passwordHash("nobody"), std::nullopt);

  EXPECT_TRUE(store->grant("bob", "K7MP4QX"));
  EXPECT_TRUE(store->grant("ann", "K7MP4QX"));
  // A repeated grant reports success and adds no second entry, as the list of classes below shows.
  EXPECT_TRUE(store->grant("ann", "K7MP4QX")) << "granted twice is granted";
  EXPECT_TRUE(store->grant("ann", "A2B3C4D"));
  EXPECT_FALSE(store->grant("nobody", "K7MP4QX"));
  EXPECT_FALSE(store->grant("ann", "NOSUCH1"));
  // The grants were made in the opposite order, here and for the teachers of the class, so both
  // lists come back sorted.
  EXPECT_EQ(store->classesOf("ann"), (std::vector<std::string>{"A2B3C4D", "K7MP4QX"}));
  EXPECT_EQ(store->teachersOf("K7MP4QX"), (std::vector<std::string>{"ann", "bob"}));
  EXPECT_EQ(store->classesOf("nobody"), std::vector<std::string>{});

  store->addSession("hash-of-token-1", {"ann", "csrf-1", kNow + 60 * kMinute});
  store->addSession("hash-of-token-2", {"bob", "csrf-2", kNow + 60 * kMinute});
  // A session needs a teacher who exists; otherwise nothing is stored and the call throws, where
  // grant() returns false.
  EXPECT_THROW(store->addSession("hash-of-token-3", {"nobody", "csrf-3", kNow}), StoreError);
  const auto ann = store->session("hash-of-token-1", kNow);
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->teacher, "ann");
  EXPECT_EQ(ann->csrfToken, "csrf-1");
  EXPECT_EQ(ann->expiresAtMs, kNow + 60 * kMinute);
  // A session is good up to the last millisecond before expiresAtMs and gone at that value.
  EXPECT_TRUE(store->session("hash-of-token-1", kNow + 60 * kMinute - 1));
  EXPECT_FALSE(store->session("hash-of-token-1", kNow + 60 * kMinute)) << "expired at its moment";
  EXPECT_FALSE(store->session("no-such-hash", kNow));

  // Adding a name that is already there replaces its password hash instead of failing, unlike
  // adding a class whose code is taken.
  store->addTeacher("ann", "hash-3");
  EXPECT_EQ(store->passwordHash("ann"), "hash-3");
  EXPECT_FALSE(store->session("hash-of-token-1", kNow)) << "a new password ends the teacher's sessions";
  EXPECT_TRUE(store->session("hash-of-token-2", kNow)) << "and no one else's";
  EXPECT_EQ(store->classesOf("ann"), (std::vector<std::string>{"A2B3C4D", "K7MP4QX"})) << "the grants stay";

  store->dropSession("hash-of-token-2");
  EXPECT_FALSE(store->session("hash-of-token-2", kNow));
}

TEST_P(ClassStore, FailedSignInsAreCountedByKeySinceAMomentUntilCleared) {
  auto store = open();
  // Failures at 0, 1 and 2 minutes after kNow. The starting moment is included: counting from kNow
  // finds 3, from one millisecond later 2, and from the third minute none.
  for (int i = 0; i < 3; ++i) store->noteFailure("address 10.0.0.7", kNow + i * kMinute);
  store->noteFailure("teacher ann", kNow);
  EXPECT_EQ(store->failures("address 10.0.0.7", kNow), 3);
  EXPECT_EQ(store->failures("address 10.0.0.7", kNow + 1), 2);
  EXPECT_EQ(store->failures("address 10.0.0.7", kNow + 3 * kMinute), 0);
  EXPECT_EQ(store->failures("address 10.0.0.8", kNow), 0);

  store->clearFailures("address 10.0.0.7");
  EXPECT_EQ(store->failures("address 10.0.0.7", 0), 0);
  EXPECT_EQ(store->failures("teacher ann", 0), 1) << "another key's stay";

  store->addTeacher("ann", "hash-1");
  store->addSession("old", {"ann", "csrf", kNow});
  store->addSession("new", {"ann", "csrf", kNow + kMinute});
  // The first moment is for sessions, the second for failures. The session ending at kNow goes and
  // the one ending a minute later stays; the failure noted at kNow lies before kNow + 1, so it
  // goes.
  store->dropExpired(kNow, kNow + 1);
  EXPECT_EQ(store->failures("teacher ann", 0), 0) << "a failure before the given moment is dropped";
  // Asked as of time 0, when the session would not yet have expired, so a false answer means that
  // it was really removed.
  EXPECT_FALSE(store->session("old", 0)) << "an expired session is dropped";
  EXPECT_TRUE(store->session("new", 0));
}

// Two servers on one database (or two stores on one file): a class made, a session signed
// in or a class closed through one is known to the other at once.
TEST_P(ClassStore, TwoStoresOnOneDatabaseSeeEachOthersClassesAndSessions) {
  // Both are open before anything is written, so whatever the second finds cannot have been loaded
  // when it was opened.
  auto first = open();
  auto second = open();
  first->addClass(klass("K7MP4QX", "5B"));
  EXPECT_EQ(second->findClass("K7MP4QX"), klass("K7MP4QX", "5B"));
  // The code was taken through the other store, so uniqueness has to be settled in the database
  // and not in one store's memory.
  EXPECT_THROW(second->addClass(klass("K7MP4QX", "5C")), StoreError);
  EXPECT_TRUE(second->add({"K7MP4QX", score(), "key-1"}, kNow));
  EXPECT_FALSE(first->add({"K7MP4QX", score(), "key-1"}, kNow + kMinute)) << "the key is known on both";

  // The teacher is added through one store and the session through the other, which works only if
  // the teacher is looked up in the shared data.
  second->addTeacher("ann", "hash-1");
  first->addSession("hash-of-token", {"ann", "csrf", kNow + kMinute});
  const auto seen = second->session("hash-of-token", kNow);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->teacher, "ann");
  second->dropSession("hash-of-token");
  EXPECT_FALSE(first->session("hash-of-token", kNow));

  first->noteFailure("address 10.0.0.7", kNow);
  EXPECT_EQ(second->failures("address 10.0.0.7", kNow), 1);

  ASSERT_TRUE(second->closeClass("K7MP4QX"));
  // A new name and no key, so this post is no repeat: the exception shows that the first store saw
  // the class closed through the second.
  EXPECT_THROW(first->add({"K7MP4QX", score("Bea"), std::nullopt}, kNow), StoreError);
}

}  // namespace
