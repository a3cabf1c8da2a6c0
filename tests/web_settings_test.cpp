/*
 * Calls app::webSettings with a page address split into origin, path and query, and checks either
 * the settings it returns or the single line it writes to the error string. A refused address
 * gives an empty optional, so the tests look at the optional before they read any setting. They go
 * from single query keys to an origin of "null", then to class links in the path, and last to
 * levels carried in the query itself. The tests share only the fixed origin, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/web_settings.hpp"

namespace {

constexpr const char* kOrigin = "https://game.example";

// A row with an error is a refusal, and its other fields are fillers that the loop doesn't read.
struct Case {
  // Written without its "?" and still escaped, as a browser hands it over: "%3A" is read as ":"
  // and "+" as a space, which is why "level=+5" is quoted back as " 5".
  const char* query;
  // What comes of it: the level (0 for none), mute, the two addresses; or the one line.
  int level;
  bool mute;
  // An accepted row must give this, since it is compared with no check for null.
  const char* scoreUrl;
  // Null in an accepted row means the default address is expected.
  const char* facebookUrl;
  const char* error;
};

TEST(WebSettings, ThePageAddressSetsWhatTheCommandLineDoes) {
  // Taken from default settings rather than spelled out, so a changed default does not break the
  // rows that leave the address alone.
  const std::string facebook = content::Settings{}.facebookUrl;
  // Leading zeros are allowed ("012" is 12), unknown keys and the empty part in "&&" are passed
  // over, and a number of twenty digits is refused rather than wrapped into range. Escapes are
  // undone before the checks, so "%0a" is caught as a control character and quoted as "\x0A",
  // which keeps the error to one line.
  const Case cases[] = {
      {"", 0, false, "https://game.example/api/v2/", nullptr, nullptr},
      {"level=12", 12, false, "https://game.example/api/v2/", nullptr, nullptr},
      {"level=012&mute", 12, true, "https://game.example/api/v2/", nullptr, nullptr},
      {"mute=1&level=50", 50, true, "https://game.example/api/v2/", nullptr, nullptr},
      {"score-url=http%3A%2F%2F127.0.0.1%3A8080%2Fapi%2Fv2%2F", 0, false, "http://127.0.0.1:8080/api/v2/", nullptr,
       nullptr},
      {"score-url=https://scores.example/api/v2/&facebook-url=https://www.facebook.com/xmarks", 0, false,
       "https://scores.example/api/v2/", "https://www.facebook.com/xmarks", nullptr},
      {"utm_source=mail&fbclid=abc&&level=3", 3, false, "https://game.example/api/v2/", nullptr, nullptr},
      {"level=0", 0, false, nullptr, nullptr, "level must be a built-in level from 1 to 50, not \"0\""},
      {"level=51", 0, false, nullptr, nullptr, "level must be a built-in level from 1 to 50, not \"51\""},
      {"level=1e1", 0, false, nullptr, nullptr, "level must be a built-in level from 1 to 50, not \"1e1\""},
      {"level=", 0, false, nullptr, nullptr, "level must be a built-in level from 1 to 50, not \"\""},
      {"level=+5", 0, false, nullptr, nullptr, "level must be a built-in level from 1 to 50, not \" 5\""},
      {"level=99999999999999999999", 0, false, nullptr, nullptr,
       "level must be a built-in level from 1 to 50, not \"99999999999999999999\""},
      {"score-url=ftp://host/", 0, false, nullptr, nullptr,
       "score-url must be an absolute http or https address, not \"ftp://host/\": it does not start with http:// or "
       "https://"},
      {"score-url=https://host/api/?x=1", 0, false, nullptr, nullptr,
       "score-url must not have a query or fragment, since the score path is added at its end: "
       "\"https://host/api/?x=1\""},
      {"facebook-url=http://user@host/", 0, false, nullptr, nullptr,
       "facebook-url must be an absolute http or https address, not \"http://user@host/\": it holds a user name or "
       "password"},
      {"facebook-url=https://host/%0a", 0, false, nullptr, nullptr,
       "facebook-url must be an absolute http or https address, not \"https://host/\\x0A\": it holds a space or a "
       "control character"},
  };
  for (const Case& c : cases) {
    // Fresh for each row, so one row's message can't satisfy the next.
    std::string error;
    std::optional<app::WebSettings> got = app::webSettings({.origin = kOrigin, .path = "/", .query = c.query}, error);
    if (c.error) {
      EXPECT_FALSE(got) << c.query;
      EXPECT_EQ(error, c.error) << c.query;
      // There is no value to read after a refusal, and the checks below dereference it.
      continue;
    }
    // Ends the whole test on failure, as going on would dereference an empty optional.
    ASSERT_TRUE(got) << c.query << ": " << error;
    // 0 can stand for no level because "level=0" is itself refused.
    EXPECT_EQ(got->level.value_or(0), c.level) << c.query;
    EXPECT_EQ(got->mute, c.mute) << c.query;
    EXPECT_EQ(got->settings.scoreUrl, c.scoreUrl) << c.query;
    EXPECT_EQ(got->settings.facebookUrl, c.facebookUrl ? c.facebookUrl : facebook) << c.query;
  }
}

TEST(WebSettings, APageWithoutAnOriginOfItsOwnNeedsAScoreAddress) {
  std::string error;
  // Browsers give "null" as the origin of a page that has none, such as one opened from a file.
  // The score address built from it then fails the same check as a given one.
  EXPECT_FALSE(app::webSettings({.origin = "null", .path = "/", .query = ""}, error));
  EXPECT_EQ(error,
            "the page's own score address must be an absolute http or https address, not \"null/api/v2/\": it does "
            "not start with http:// or https://");
  // A given score address takes the place of the page's own, so the unusable origin no longer
  // matters.
  EXPECT_TRUE(app::webSettings({.origin = "null", .path = "/", .query = "score-url=http://127.0.0.1:8080/api/v2/"},
                               error))
      << error;
}

// A class's link, /c/CODE/, is the whole of what a child is given: its page, every file
// under it and an installed game opened at it again post to the class, with no setting.
TEST(WebSettings, APageUnderAClassLinkPostsToItsClassAndAnyOtherToTheOriginsService) {
  // The rows fix a class code at 6 to 8 letters or digits, kept in the case given: 5 and 9
  // characters fall back to the root service. The path is not unescaped, so "K7MP4Q%58" is no code
  // though "%58" is "X". An explicit score-url wins over the class.
  const std::string root = "https://game.example/api/v2/", klass = "https://game.example/c/K7MP4QX/api/v2/";
  const struct {
    const char* path;
    const char* query;
    std::string scoreUrl;
  } cases[] = {
      {"/", "", root},
      {"/index.html", "level=3", root},
      {"/c/K7MP4QX/", "", klass},
      {"/c/K7MP4QX/index.html", "level=3&mute", klass},
      {"/c/K7MP4QX/sw.js", "", klass},
      {"/c/K7MP4QX", "", klass},
      {"/c/k7mp4q/", "", "https://game.example/c/k7mp4q/api/v2/"},
      {"/c/ABCD1234/deeper/page.html", "", "https://game.example/c/ABCD1234/api/v2/"},
      {"/c/K7MP4QX/", "score-url=https%3A%2F%2Fscores.example%2Fapi%2Fv2%2F", "https://scores.example/api/v2/"},
      // None of these is a class's link.
      {"/c/K7MP4/", "", root},
      {"/c/K7MP4QXYZ/", "", root},
      {"/c/K7-MP4Q/", "", root},
      {"/c/K7MP4Q%58/", "", root},
      {"/c//K7MP4QX/", "", root},
      {"/c/", "", root},
      {"/C/K7MP4QX/", "", root},
      {"/games/c/K7MP4QX/", "", root},
      {"/class/K7MP4QX/", "", root},
  };
  for (const auto& c : cases) {
    std::string error;
    auto got = app::webSettings({.origin = kOrigin, .path = c.path, .query = c.query}, error);
    // Both parts are printed because "/c/K7MP4QX/" comes twice, with different queries.
    ASSERT_TRUE(got) << c.path << "?" << c.query << ": " << error;
    EXPECT_EQ(got->settings.scoreUrl, c.scoreUrl) << c.path << "?" << c.query;
  }
}

TEST(WebSettings, ALinksLevelsArePlayedOrRefusedWithTheirLine) {
  // Level 1 of the first lesson twice (levels/first-lesson.json), as a link carries it.
  const std::string code = "PE4knIP-BiYGhgYH_MYxjGMYxjDMYxhmMYxjGMYxjG-";
  // The lambda writes here on every call, so each check of the text must come straight after the
  // call it belongs to.
  std::string error;
  auto opened = [&](const std::string& query) {
    return app::webSettings({.origin = kOrigin, .path = "/", .query = query}, error);
  };
  // The comma between codes may be escaped, as here, or plain, as below. The same code twice
  // counts as two levels.
  auto two = opened("levels=" + code + "%2C" + code + "&level=2");
  ASSERT_TRUE(two) << error;
  EXPECT_EQ(two->settings.levels.size(), 2u);
  EXPECT_EQ(two->settings.packOpeningLevel, 2);
  EXPECT_EQ(two->settings.notice, "");

  // With levels in the link, the upper bound is their count, not the 50 built in.
  EXPECT_FALSE(opened("levels=" + code + "," + code + "&level=3"));
  EXPECT_EQ(error, "level must be one of the 2 levels given, not \"3\"");

  // A code cut short among good ones is left out; the others keep their numbers in the link,
  // which ?level= names them by.
  const std::string cutShort = code.substr(0, 20);
  auto third = opened("levels=" + code + "," + cutShort + "," + code + "&level=3");
  ASSERT_TRUE(third) << error;
  EXPECT_EQ(third->settings.levels.size(), 2u);
  EXPECT_EQ(third->settings.levelNumbers, (std::vector<int>{1, 3}));
  // The opening level is a place among the levels kept, counted from 1: link number 3 is second in
  // {1, 3}, so 2.
  EXPECT_EQ(third->settings.packOpeningLevel, 2);
  // rfind from position 0 matches only at the start, so the reason after the prefix is left open.
  EXPECT_EQ(third->settings.notice.rfind("Some of your levels were left out\nLevel 2 was left out: ", 0), 0u)
      << third->settings.notice;
  // Refused although two levels remain, because 2 names the place in the link that was left out,
  // not the second level kept.
  EXPECT_FALSE(opened("levels=" + code + "," + cutShort + "," + code + "&level=2"));
  EXPECT_EQ(error, "level must be one of the levels played, not \"2\", which was left out");
  EXPECT_FALSE(opened("levels=" + code + "," + cutShort + "," + code + "&level=4"));
  // The count includes the level left out, unlike levels.size().
  EXPECT_EQ(error, "level must be one of the 3 levels given, not \"4\"");

  // Their title, as a level file gives it, with its checks; without levels it names nothing.
  auto titled = opened("levels=" + code + "&title=+Week+3%3A+fractions");
  ASSERT_TRUE(titled) << error;
  // The leading space, from the first "+", is trimmed.
  EXPECT_EQ(titled->settings.packTitle, "Week 3: fractions");
  auto alone = opened("title=Week+3");
  ASSERT_TRUE(alone) << error;
  EXPECT_EQ(alone->settings.packTitle, "");
  EXPECT_FALSE(opened("levels=" + code + "&title=Week%0A3"));
  EXPECT_EQ(error, "title holds a control character, expected a title of 1 to 64 characters");

  // A link of only a code cut short is no wrong setting: the page opens on the built-in
  // levels, and its first screen says why the link's were not loaded.
  auto cut = opened("levels=" + cutShort);
  ASSERT_TRUE(cut) << error;
  EXPECT_TRUE(cut->settings.levels.empty());
  // The reason arrives as a notice within accepted settings, not through the error string.
  EXPECT_EQ(cut->settings.notice.rfind("The built-in levels are played instead\nThese levels were not loaded: level code 1: ", 0),
            0u)
      << cut->settings.notice;
}

}  // namespace
