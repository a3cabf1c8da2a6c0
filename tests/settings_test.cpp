/*
 * Checks which web addresses pass and how the score and Facebook addresses are resolved. The
 * settings tests call one helper that hands the resolver a map in place of the process environment
 * and a string stream for its errors. What comes back is either settings or a refusal to read, so
 * no test depends on variables set on the machine running it.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "app/settings.hpp"
#include "platform/net/web_address.hpp"
#include "web_address_cases.hpp"

namespace {

TEST(WebAddress, OnlyAbsoluteHttpAndHttpsAddressesPass) {
  for (const WebAddressCase& c : kWebAddressCases)
    EXPECT_EQ(platform::net::isWebAddress(c.address), c.good)
        << '"' << c.address << "\" " << (c.good ? "refused" : "taken") << ": " << platform::net::webAddressFault(c.address);
}

struct Resolved {
  std::optional<content::Settings> settings;
  std::string err;
};

Resolved resolve(app::SettingOptions given, std::map<std::string, std::string> environment = {}) {
  std::ostringstream err;
  auto settings = app::resolveSettings(
      given,
      [&environment](const char* name) -> std::optional<std::string> {
        // A name missing from the map gives nullopt, while one set to nothing gives an empty
        // string, so the resolver can be tested on both.
        auto it = environment.find(name);
        if (it == environment.end()) return std::nullopt;
        return it->second;
      },
      err);
  return {settings, err.str()};
}

TEST(Settings, TheCommandLineThenTheEnvironmentThenTheDefault) {
  Resolved none = resolve({});
  ASSERT_TRUE(none.settings);
  EXPECT_EQ(none.settings->scoreUrl, "http://localhost:8080/api/v2/");
  // The default score address is pinned exactly, but this one is checked just for form.
  EXPECT_TRUE(platform::net::isWebAddress(none.settings->facebookUrl));

  std::map<std::string, std::string> env{{"XMARKS_SCORE_URL", "https://scores.example/api/v2/"},
                                         {"XMARKS_FACEBOOK_URL", "https://www.facebook.com/page"}};
  Resolved fromEnv = resolve({}, env);
  ASSERT_TRUE(fromEnv.settings);
  EXPECT_EQ(fromEnv.settings->scoreUrl, "https://scores.example/api/v2/");
  EXPECT_EQ(fromEnv.settings->facebookUrl, "https://www.facebook.com/page");

  // Each setting falls back on its own: the option wins for the score address while the Facebook
  // address still comes from the environment.
  Resolved given = resolve({"http://127.0.0.1:9000/api/v2/", std::nullopt}, env);
  ASSERT_TRUE(given.settings);
  EXPECT_EQ(given.settings->scoreUrl, "http://127.0.0.1:9000/api/v2/");
  EXPECT_EQ(given.settings->facebookUrl, "https://www.facebook.com/page");

  Resolved emptyEnv = resolve({}, {{"XMARKS_SCORE_URL", ""}});
  ASSERT_TRUE(emptyEnv.settings) << "an empty variable is an unset one";
  EXPECT_EQ(emptyEnv.settings->scoreUrl, "http://localhost:8080/api/v2/");
}

TEST(Settings, ABadAddressIsRefusedInOneLineNamingWhereItCameFrom) {
  struct Case {
    app::SettingOptions given;
    std::map<std::string, std::string> environment;
    const char* named;
  };
  // An empty option is refused, unlike an empty variable. The query that fails here for the score
  // address is accepted for the Facebook address below.
  const Case cases[] = {
      {{"localhost:8080/api/v2/", std::nullopt}, {}, "--score-url"},
      {{std::nullopt, "ftp://example.com/"}, {}, "--facebook-url"},
      {{"", std::nullopt}, {}, "--score-url"},
      {{"https://scores.example/api/v2/?key=1", std::nullopt}, {}, "--score-url"},
      {{}, {{"XMARKS_SCORE_URL", "http://host/api/v2/\nsecond line"}}, "XMARKS_SCORE_URL"},
      {{}, {{"XMARKS_FACEBOOK_URL", "javascript:alert(1)"}}, "XMARKS_FACEBOOK_URL"},
  };
  for (const Case& c : cases) {
    Resolved r = resolve(c.given, c.environment);
    EXPECT_FALSE(r.settings) << c.named;
    // One newline in total means that the line break inside the XMARKS_SCORE_URL case was not
    // printed raw.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
  }
  EXPECT_TRUE(resolve({std::nullopt, "https://www.facebook.com/page?ref=game#top"}).settings)
      << "the page's address may carry a query";
}

TEST(Settings, TheRefusedValueIsShownWithItsControlCharactersEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://host/\x1b[2J\r", "\"http://host/\\x1B[2J\\x0D\""},
      {"http://host:0/\u202e/", "\"http://host:0/\\u202E/\""},
      {"http://u:p@host/\xc2\x9b", "\"http://u:p@host/\\u009B\""},
      {"http://a\\b/\xff", "\"http://a\\\\b/\\xFF\""},  // a backslash given is doubled, a stray byte escaped
  };
  for (const auto& [given, shown] : cases) {
    Resolved r = resolve({given, std::nullopt});
    EXPECT_FALSE(r.settings) << shown;
    EXPECT_NE(r.err.find(shown), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The parameter is unsigned because a signed char from 0x80 up would be negative and count as
    // below 0x20.
    auto raw = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
    // The range stops one short to leave out the newline that ends the message.
    EXPECT_EQ(std::count_if(r.err.begin(), r.err.end() - 1, raw), 0) << r.err;
  }
}

}  // namespace
