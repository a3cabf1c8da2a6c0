#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "game/scores/score_form.hpp"
#include "platform/number_format.hpp"

namespace {

TEST(Duration, GeneralFormatWithAtMostSevenDigitsAndThePlayersSeparator) {
  struct Case {
    float seconds;
    const char* separator;
    const char* text;
  };
  const Case cases[] = {
      {12.5f, ".", "12.5"},
      {12.5f, ",", "12,5"},
      {3.0f, ".", "3"},
      {0.0f, ".", "0"},
      {0.1f, ".", "0.1"},  // the float's nearest value, written with 7 digits
      {1.0f / 3, ",", "0,3333333"},
      {59.99999f, ".", "59.99999"},
      {1234.5f, ",", "1234,5"},  // never a grouping
      {1234567.0f, ".", "1234567"},
      {12345678.0f, ",", "1,234568E+07"},
      {0.00001f, ".", "1E-05"},
      {2.5f, "\u066b", "2\u066b5"},  // a separator of more than one byte
      {1234567.5f, ".", "1234568"},  // halfway between two: to the even one
      {1234568.5f, ".", "1234568"},
      {-2.25f, ",", "-2,25"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatDuration(c.seconds, c.separator), c.text) << c.seconds;
}

// Sets an environment variable for one test and puts it back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Duration, TheSeparatorComesFromThePlayersNumberFormat) {
  {
    ScopedEnv all("LC_ALL", "C");
    EXPECT_EQ(platform::localeDecimalSeparator(), ".");
  }
  {
    ScopedEnv all("LC_ALL", "xx_NOWHERE.UTF-8");
    EXPECT_EQ(platform::localeDecimalSeparator(), ".") << "a format the system does not know";
  }
  // Where the system has a German number format, its comma.
  ScopedEnv all("LC_ALL", "de_DE.UTF-8");
  if (locale_t german = newlocale(LC_NUMERIC_MASK, "", locale_t(0)); german != locale_t(0)) {
    freelocale(german);
    EXPECT_EQ(platform::localeDecimalSeparator(), ",");
  }
}

// The program's own number format, where the system has a German one, changes nothing of
// what is written.
TEST(Duration, TheProgramsLocaleChangesNothing) {
  const char* before = setlocale(LC_NUMERIC, nullptr);
  const std::string kept = before ? before : "C";
  if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German number format on this system";
  EXPECT_EQ(formatDuration(12.5f, "."), "12.5");
  EXPECT_EQ(formatDuration(12345678.0f, "\u066b"), "1\u066b234568E+07");
  setlocale(LC_NUMERIC, kept.c_str());
}

}  // namespace
