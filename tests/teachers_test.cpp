// Teachers signing in, on a store in memory and a clock the test moves: sessions, their
// end, and the tries refused after too many failures from one address or for one name.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "server/score_store.hpp"
#include "server/teachers.hpp"

namespace {

using server::SignIn;
using Outcome = server::SignInAnswer::Outcome;

// Times are whole milliseconds, like expiresAtMs. The fixed start keeps every expected expiry and
// wait exact, whatever the real clock says.
constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kMinute = 60'000;
constexpr const char* kAnnsPassword = "ann's long password";

// The salt makes two hashes of one password differ, so a password can't be checked by hashing it
// again and comparing strings; passwordMatches has to do it. The wrong tries are empty, one letter
// short, different in case and one space too long, so trimming, cutting or folding the input would
// show here. A stored text that is no hash must give false, not an exception.
TEST(Passwords, APasswordIsKeptAsAnArgon2idHashThatOnlyItMatches) {
  const std::string hash = server::hashPassword(kAnnsPassword);
  EXPECT_TRUE(hash.starts_with("$argon2id$")) << hash;
  EXPECT_EQ(hash.find(kAnnsPassword), std::string::npos);
  EXPECT_NE(server::hashPassword(kAnnsPassword), hash) << "each hash has its own salt";
  EXPECT_TRUE(server::passwordMatches(kAnnsPassword, hash));
  for (const char* wrong : {"", "ann's long passwor", "Ann's long password", "ann's long password "})
    EXPECT_FALSE(server::passwordMatches(wrong, hash)) << '"' << wrong << '"';
  EXPECT_FALSE(server::passwordMatches(kAnnsPassword, "not a hash"));
}

TEST(Passwords, ATokenIsRandomAndTheStoreKnowsItOnlyByItsHash) {
  const std::string token = server::newToken(), other = server::newToken();
  // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters, with no '=' padding.
  EXPECT_EQ(token.size(), 43u) << "32 bytes in base 64";
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos)
      << token;
  EXPECT_NE(token, other);
  const std::string hash = server::tokenHash(token);
  EXPECT_EQ(hash.size(), 64u);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos) << hash;
  // Unlike a password's hash, a token's is the same each time, so a session can be found by it.
  EXPECT_EQ(server::tokenHash(token), hash);
  EXPECT_NE(server::tokenHash(other), hash);
}

// Ann, who sees class K7MP4QX, and Bob, on a store in memory; the clock is the test's.
struct SigningIn : ::testing::Test {
  std::int64_t now = kNow;
  std::unique_ptr<server::ScoreStore> store = server::openSqliteStore(":memory:");
  // By position: a session lasts 12 hours, 5 failures are allowed, and they count for 15 minutes.
  server::SignInRules rules{12 * 60 * kMinute, 5, 15 * kMinute};
  // Must stay declared after the store, the clock and the rules: members are initialised in order
  // of declaration, and this one uses all three. The lambda reads `now` at each call, so a test
  // moves time by assigning to it.
  SignIn signIn{*store, [this] { return now; }, rules};

  void SetUp() override {
    store->addClass({"K7MP4QX", "5B", false, kNow});
    store->addTeacher("ann", server::hashPassword(kAnnsPassword));
    store->addTeacher("bob", server::hashPassword("bob's long password"));
    store->grant("ann", "K7MP4QX");
  }
};

TEST_F(SigningIn, EachSignInIsANewSessionThatLastsItsHoursAndSignOutEndsIt) {
  const auto first = signIn.signIn("ann", kAnnsPassword, "10.0.0.7");
  ASSERT_EQ(first.outcome, Outcome::SignedIn) << first.line();
  EXPECT_EQ(first.session.expiresAtMs, kNow + 12 * 60 * kMinute);
  const auto session = signIn.session(first.session.token);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->teacher, "ann");
  EXPECT_EQ(session->classCodes, std::vector<std::string>{"K7MP4QX"});
  EXPECT_EQ(session->csrfToken, first.session.csrfToken);
  EXPECT_NE(first.session.csrfToken, first.session.token);

  const auto second = signIn.signIn("ann", kAnnsPassword, "10.0.0.8");
  ASSERT_EQ(second.outcome, Outcome::SignedIn);
  EXPECT_NE(second.session.token, first.session.token);
  EXPECT_NE(second.session.csrfToken, first.session.csrfToken);
  EXPECT_TRUE(signIn.session(first.session.token)) << "a second sign-in leaves the first session be";

  EXPECT_FALSE(signIn.session("a token nobody was given"));
  signIn.signOut(second.session.token);
  EXPECT_FALSE(signIn.session(second.session.token));

  // A session is good up to, but not including, expiresAtMs. The look one millisecond earlier
  // doesn't prolong it, or the next check would still find it.
  now = first.session.expiresAtMs - 1;
  EXPECT_TRUE(signIn.session(first.session.token));
  now = first.session.expiresAtMs;
  EXPECT_FALSE(signIn.session(first.session.token)) << "expired";
}

// Differing answers would tell a caller which names exist. The wrong password is Bob's real one,
// which must not open Ann's account.
TEST_F(SigningIn, AWrongNameAndAWrongPasswordAreTheSameAnswer) {
  const auto wrongName = signIn.signIn("anne", kAnnsPassword, "10.0.0.7");
  const auto wrongPassword = signIn.signIn("ann", "bob's long password", "10.0.0.7");
  EXPECT_EQ(wrongName.outcome, Outcome::WrongNameOrPassword);
  EXPECT_EQ(wrongPassword.outcome, Outcome::WrongNameOrPassword);
  EXPECT_EQ(wrongName.line(), "wrong name or password");
  EXPECT_EQ(wrongName.line(), wrongPassword.line());
  EXPECT_TRUE(wrongName.session.token.empty());
}

// Five failures within a quarter of an hour, counted for the address and for the name
// apart, refuse the next try whatever its password, until the first of them is a quarter
// of an hour old; another address, or another name, is not held up.
TEST_F(SigningIn, TooManyFailuresFromAnAddressOrForANameRefuseTriesUntilTheWindowHasPassed) {
  const struct {
    const char* what;
    bool sameAddress;  // the failures from one address (for several names), or for ann (from several)
    // A sign-in that must still work during the refusal: in the first case Ann from a fresh
    // address, in the second Bob, as only Ann's name is held up.
    const char* freeName;
    const char* freeAddress;
  } cases[] = {
      {"from one address", true, "ann", "10.0.0.99"},
      {"for one name", false, "bob", "10.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A day puts the previous case's failures well outside the 15 minutes, so each case starts
    // from a clean count.
    now += 24 * 60 * kMinute;
    const std::int64_t start = now;
    for (int i = 0; i < 5; ++i) {
      const std::string name = c.sameAddress ? "teacher" + std::to_string(i) : "ann";
      const std::string address = c.sameAddress ? "10.0.0.1" : "10.0.1." + std::to_string(i);
      EXPECT_EQ(signIn.signIn(name, "wrong", address).outcome, Outcome::WrongNameOrPassword);
      // The failures fall at minutes 0 to 4 and the loop leaves the clock at minute 5, so the
      // first has 15 - 5 = 10 minutes to go.
      now += kMinute;
    }
    // Refused even with the right password, from the address or for the name.
    const char* address = c.sameAddress ? "10.0.0.1" : "10.0.2.1";
    const auto refused = signIn.signIn("ann", kAnnsPassword, address);
    EXPECT_EQ(refused.outcome, Outcome::TooManyTries);
    EXPECT_EQ(refused.waitMinutes, 10) << "the first failure is five minutes old of fifteen";
    EXPECT_EQ(refused.line(), "too many tries: wait 10 minutes");
    const char* freeName = c.freeName;
    const std::string freePassword = std::string(freeName) == "ann" ? kAnnsPassword : "bob's long password";
    EXPECT_EQ(signIn.signIn(freeName, freePassword, c.freeAddress).outcome, Outcome::SignedIn)
        << "another address, or another name, is not held up";

    // One millisecond is left and the wait is rounded up to 1 minute, never shown as 0.
    now = start + 15 * kMinute - 1;
    EXPECT_EQ(signIn.signIn("ann", kAnnsPassword, address).waitMinutes, 1);
    // Only the failure at minute 0 has aged out, leaving four. The sign-in succeeds only because
    // the two refused tries above weren't counted as failures; otherwise there would be six.
    now = start + 15 * kMinute;
    EXPECT_EQ(signIn.signIn("ann", kAnnsPassword, address).outcome, Outcome::SignedIn)
        << "the first failure has left the window";
  }
}

// The clock stands still, so no failure ages out. Without the forgetting, the second round's first
// failure would be the fifth and the next try would be refused. As name and address are the same
// throughout, a success has to clear both counts.
TEST_F(SigningIn, ASuccessForgetsTheFailuresBeforeIt) {
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(signIn.signIn("ann", "wrong", "10.0.0.7").outcome, Outcome::WrongNameOrPassword);
    EXPECT_EQ(signIn.signIn("ann", kAnnsPassword, "10.0.0.7").outcome, Outcome::SignedIn) << "round " << round;
  }
  EXPECT_EQ(signIn.signIn("ann", "wrong", "10.0.0.7").outcome, Outcome::WrongNameOrPassword);
  EXPECT_EQ(signIn.signIn("ann", kAnnsPassword, "10.0.0.7").outcome, Outcome::SignedIn) << "one failure since";
}

TEST_F(SigningIn, ANewPasswordEndsTheTeachersSessions) {
  const auto before = signIn.signIn("ann", kAnnsPassword, "10.0.0.7");
  const auto bobs = signIn.signIn("bob", "bob's long password", "10.0.0.7");
  ASSERT_EQ(before.outcome, Outcome::SignedIn);
  // Adding a teacher who already exists replaces the password and ends that teacher's sessions,
  // with no call to signIn. The old password then counts as an ordinary failure.
  store->addTeacher("ann", server::hashPassword("ann's new long password"));
  EXPECT_FALSE(signIn.session(before.session.token));
  EXPECT_TRUE(signIn.session(bobs.session.token)) << "another teacher's session stays";
  EXPECT_EQ(signIn.signIn("ann", kAnnsPassword, "10.0.0.7").outcome, Outcome::WrongNameOrPassword);
  EXPECT_EQ(signIn.signIn("ann", "ann's new long password", "10.0.0.7").outcome, Outcome::SignedIn);
}

}  // namespace
