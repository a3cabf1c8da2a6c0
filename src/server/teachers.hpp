#pragma once

// Teachers signing in to see their classes: passwords kept as argon2id hashes, sessions
// known to the store only by their token's hash, and failed tries counted in the store
// (so that every server on one database counts the same ones).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/score_store.hpp"

namespace server {

// A password's argon2id hash (libsodium's crypto_pwhash_str, its interactive limits), as the
// store keeps it. Throws std::runtime_error when there is not the memory for it.
std::string hashPassword(std::string_view password);

// Whether `password` is the one `hash` was made of.
bool passwordMatches(std::string_view password, const std::string& hash);

// A new random token: 32 bytes from libsodium, in URL-safe base 64 without padding (43
// characters), for a session's cookie and its CSRF token.
std::string newToken();

// What the store knows a session by: the token's BLAKE2b hash (crypto_generichash), in hex.
std::string tokenHash(std::string_view token);

// How sign-ins are allowed: how long a session lasts, and how many failures within how long,
// counted for the client's address and for the teacher's name apart, refuse further tries.
struct SignInRules {
  std::int64_t sessionMs = 12LL * 60 * 60 * 1000;
  int mostFailures = 5;
  std::int64_t failureWindowMs = 15LL * 60 * 1000;
};

// A teacher signed in: the cookie's token (never stored), the token every form they send
// must carry, and when the session ends.
struct NewSession {
  std::string token;
  std::string csrfToken;
  std::int64_t expiresAtMs = 0;
};

struct SignInAnswer {
  enum class Outcome { SignedIn, WrongNameOrPassword, TooManyTries } outcome = Outcome::WrongNameOrPassword;
  NewSession session;   // when SignedIn
  int waitMinutes = 0;  // when TooManyTries: until a try is taken again
  // The line to show: "wrong name or password", "too many tries: wait 12 minutes".
  std::string line() const;
};

// A signed-in teacher, as a request's cookie shows them.
struct TeacherSession {
  std::string teacher;
  std::vector<std::string> classCodes;
  std::string csrfToken;
  std::int64_t expiresAtMs = 0;
};

class SignIn {
 public:
  SignIn(ScoreStore& store, std::function<std::int64_t()> nowMs, SignInRules rules = {});

  // Checks a teacher's name and password from `address` (the client's). A try while the
  // name or the address has had too many failures is refused without looking at the
  // password; a wrong name costs as long as a wrong password, so that names cannot be
  // found by timing. A success forgets the name's and the address's failures. Throws
  // StoreError.
  SignInAnswer signIn(const std::string& name, std::string_view password, const std::string& address);

  // The teacher a cookie's token is signed in as, or nothing. Throws StoreError.
  std::optional<TeacherSession> session(std::string_view token);

  void signOut(std::string_view token);

 private:
  // Whole minutes until fewer than the most failures are left in the window for `key`.
  int minutesBlocked(const std::string& key, std::int64_t now);

  ScoreStore& store_;
  std::function<std::int64_t()> nowMs_;
  SignInRules rules_;
};

}  // namespace server
