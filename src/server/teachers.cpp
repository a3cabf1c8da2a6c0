#include "server/teachers.hpp"

#include <sodium.h>

#include <algorithm>
#include <semaphore>
#include <stdexcept>
#include <utility>

namespace server {
namespace {

void needSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("teachers: libsodium could not start");
}

// Each hash takes 64 MiB for its while: two at once at most, so that a flood of sign-ins
// waits in turn rather than taking the memory of the machine the class is served from.
class HashTurn {
 public:
  HashTurn() { turns().acquire(); }
  ~HashTurn() { turns().release(); }
  HashTurn(const HashTurn&) = delete;
  HashTurn& operator=(const HashTurn&) = delete;

 private:
  static std::counting_semaphore<2>& turns() {
    static std::counting_semaphore<2> semaphore(2);
    return semaphore;
  }
};

// A hash of a password nobody knows, checked in place of a teacher who is not there: a
// wrong name then takes as long as a wrong password.
const std::string& hashOfNobody() {
  static const std::string hash = hashPassword(newToken());
  return hash;
}

constexpr std::int64_t kMinuteMs = 60 * 1000;

// Failures are counted by what they are tried against; a name as long as anyone would
// type, so that a flood of long names keeps the store's rows short.
std::string addressKey(const std::string& address) { return "address " + address.substr(0, 64); }
std::string teacherKey(const std::string& name) { return "teacher " + name.substr(0, 128); }

}  // namespace

std::string hashPassword(std::string_view password) {
  needSodium();
  char hash[crypto_pwhash_STRBYTES];
  HashTurn turn;
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("teachers: not enough memory to hash a password");
  return hash;
}

bool passwordMatches(std::string_view password, const std::string& hash) {
  needSodium();
  HashTurn turn;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string newToken() {
  needSodium();
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  char text[sodium_base64_ENCODED_LEN(sizeof bytes, kVariant)];
  sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, kVariant);
  return text;
}

std::string tokenHash(std::string_view token) {
  needSodium();
  unsigned char hash[crypto_generichash_BYTES];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
  char hex[2 * sizeof hash + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

std::string SignInAnswer::line() const {
  switch (outcome) {
    case Outcome::SignedIn:
      return "signed in";
    case Outcome::WrongNameOrPassword:
      return "wrong name or password";
    case Outcome::TooManyTries:
      return "too many tries: wait " + std::to_string(waitMinutes) + (waitMinutes == 1 ? " minute" : " minutes");
  }
  return {};
}

SignIn::SignIn(ScoreStore& store, std::function<std::int64_t()> nowMs, SignInRules rules)
    : store_(store), nowMs_(std::move(nowMs)), rules_(rules) {}

int SignIn::minutesBlocked(const std::string& key, std::int64_t now) {
  // A failure counts while it is less than the window old: from `at` on, the failures
  // since `at - window + 1` are the ones that count.
  auto stillBlockedAt = [&](std::int64_t at) {
    return store_.failures(key, at - rules_.failureWindowMs + 1) >= rules_.mostFailures;
  };
  if (!stillBlockedAt(now)) return 0;
  // The first whole minute from now at which it is not; by a window from now every
  // failure there is has left it.
  int lo = 1;
  int hi = static_cast<int>((rules_.failureWindowMs + kMinuteMs - 1) / kMinuteMs);
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (stillBlockedAt(now + mid * kMinuteMs))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

SignInAnswer SignIn::signIn(const std::string& name, std::string_view password, const std::string& address) {
  using Outcome = SignInAnswer::Outcome;
  const std::int64_t now = nowMs_();
  const std::string byAddress = addressKey(address), byName = teacherKey(name);
  const int wait = std::max(minutesBlocked(byAddress, now), minutesBlocked(byName, now));
  if (wait > 0) return {Outcome::TooManyTries, {}, wait};

  const std::optional<std::string> hash = store_.passwordHash(name);
  const bool matches = passwordMatches(password, hash ? *hash : hashOfNobody());
  if (!hash || !matches) {
    store_.noteFailure(byAddress, now);
    store_.noteFailure(byName, now);
    return {Outcome::WrongNameOrPassword, {}, 0};
  }
  store_.clearFailures(byAddress);
  store_.clearFailures(byName);
  store_.dropExpired(now, now - rules_.failureWindowMs);
  NewSession session{newToken(), newToken(), now + rules_.sessionMs};
  store_.addSession(tokenHash(session.token), Session{name, session.csrfToken, session.expiresAtMs});
  return {Outcome::SignedIn, std::move(session), 0};
}

std::optional<TeacherSession> SignIn::session(std::string_view token) {
  const auto found = store_.session(tokenHash(token), nowMs_());
  if (!found) return std::nullopt;
  return TeacherSession{found->teacher, store_.classesOf(found->teacher), found->csrfToken, found->expiresAtMs};
}

void SignIn::signOut(std::string_view token) { store_.dropSession(tokenHash(token)); }

}  // namespace server
