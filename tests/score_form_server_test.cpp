/*
 * Checks how a posted form body becomes a score: server::parseFormBody decodes the body into name
 * and value pairs, server::scoreFromForm turns such pairs into a server::Score or refuses them
 * with a line in `why`, and server::printable makes a refused value fit to show in that line. The
 * scoreFromForm tests start from goodWith, a form that is accepted, and change one thing in it, so
 * a failure points at that field. The tables hold the exact text of the refusals, so a new bound
 * or wording in the server has to be brought in here too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "server/score_form.hpp"

namespace {

using server::FormFields;

// The fields of a good post, with one of them given another value.
FormFields goodWith(const std::string& field = "", const std::string& value = "") {
  // The four whole numbers all differ, so a score with two of them swapped, say steps and level,
  // would not equal the expected one.
  FormFields fields{{"name", "Ann"}, {"udid", "0a1B2c3D-4e5F"}, {"steps", "12"},      {"level", "3"},
                    {"redos", "1"},  {"obstades", "2"},         {"duration", "12.5"}};
  // A value is replaced, never added, so every field still occurs once. The empty default name
  // matches no field and leaves the good form as it is.
  for (auto& [name, old] : fields)
    if (name == field) old = value;
  return fields;
}

TEST(ScoreFromForm, AGoodPostGivesEveryFieldAndExtraFieldsAreLetBe) {
  FormFields fields = goodWith();
  fields.emplace_back("version", "7");
  std::string why;
  const auto score = server::scoreFromForm(fields, why);
  // A refusal has to end the test here, because *score below may only be read when there is a
  // score.
  ASSERT_TRUE(score) << why;
  // The braces fill Score by position: name, udid, steps, level, redos, obstades, duration.
  EXPECT_EQ(*score, (server::Score{"Ann", "0a1B2c3D-4e5F", 12, 3, 1, 2, 12.5}));
}

// Bounds are tried on both sides: 1000000 steps are taken and 1000001 refused, and 0 is taken for
// steps but not for level. The whole line is compared, so the rows also pin down how the refused
// value is shown: escaped, and cut after 40 characters.
TEST(ScoreFromForm, EachFieldIsTakenWithinItsBoundsAndRefusedOutsideThemWithOneLine) {
  struct Case {
    const char* field;
    std::string value;
    std::string why;  // empty: taken
  };
  // Both texts are 64 characters long, but s64 has 64 bytes and e64 has 128. That both are taken
  // shows that the limit on a name counts characters, not bytes.
  const std::string s64(64, 'x'), e64 = [] {
    std::string text;
    for (int i = 0; i < 64; ++i) text += "\xC3\xA9";  // é, two bytes
    return text;
  }();
  const std::string wholeSteps = "steps: must be a whole number from 0 to 1000000, not ";
  const std::string seconds = "duration: must be a number of seconds from 0 to 10000000, not ";
  const std::string udid = "udid: must be 8 to 64 of 0-9, A-Z, a-z and '-', not ";
  // Some literals are split, as in "A\x7F" "B", because a hex escape takes in every hex digit that
  // follows it. Among the bytes refused as UTF-8, C0 AF is an overlong form, ED A0 80 a surrogate,
  // and C3 alone lacks its second byte. E2 80 AE is valid UTF-8 for a mark that turns the
  // direction of writing, and it is refused like a control character. The duration 1,234568E+07 is
  // 12345680, which is over the bound of 10000000.
  const Case cases[] = {
      {"name", "", ""},
      {"name", s64, ""},
      {"name", e64, ""},
      {"name", "Zo\xC3\xAB \xF0\x9F\x90\x99", ""},
      {"name", s64 + "y", "name: must be at most 64 characters, not 65"},
      {"name", e64 + "\xC3\xA9", "name: must be at most 64 characters, not 65"},
      {"name", "A\x01", "name: must have no control characters, not \"A\\x01\""},
      {"name", "A\x7F" "B", "name: must have no control characters, not \"A\\x7fB\""},
      {"name", "A\xC2\x85", "name: must have no control characters, not \"A\\xc2\\x85\""},
      {"name", "a\xE2\x80\xAE" "b", "name: must have no control characters, not \"a\\xe2\\x80\\xaeb\""},
      {"name", "A\nB", "name: must have no control characters, not \"A\\x0aB\""},
      {"name", "Ann\n", "name: must have no control characters, not \"Ann\\x0a\""},
      {"name", "\xFF", "name: must be valid UTF-8, not \"\\xff\""},
      {"name", "\xC0\xAF", "name: must be valid UTF-8, not \"\\xc0\\xaf\""},
      {"name", "\xED\xA0\x80", "name: must be valid UTF-8, not \"\\xed\\xa0\\x80\""},
      {"name", "\xC3", "name: must be valid UTF-8, not \"\\xc3\""},
      {"udid", "abcdefgh", ""},
      {"udid", std::string(64, '9'), ""},
      {"udid", "abcdefg", udid + "\"abcdefg\""},
      {"udid", std::string(65, '9'), udid + "\"" + std::string(40, '9') + "...\""},
      {"udid", "abcd efgh", udid + "\"abcd efgh\""},
      {"udid", "abcdefg_", udid + "\"abcdefg_\""},
      {"udid", "", udid + "\"\""},
      {"steps", "0", ""},
      {"steps", "1000000", ""},
      {"steps", "1000001", wholeSteps + "\"1000001\""},
      {"steps", "-1", wholeSteps + "\"-1\""},
      {"steps", "+1", wholeSteps + "\"+1\""},
      {"steps", " 1", wholeSteps + "\" 1\""},
      {"steps", "1.0", wholeSteps + "\"1.0\""},
      {"steps", "0x10", wholeSteps + "\"0x10\""},
      {"steps", "", wholeSteps + "\"\""},
      {"steps", "\"\\", wholeSteps + "\"\\\"\\\\\""},
      {"steps", std::string(100, '9'), wholeSteps + "\"" + std::string(40, '9') + "...\""},
      {"level", "1", ""},
      {"level", "1000000", ""},
      {"level", "0", "level: must be a whole number from 1 to 1000000, not \"0\""},
      {"redos", "1000001", "redos: must be a whole number from 0 to 1000000, not \"1000001\""},
      {"obstades", "1000001", "obstades: must be a whole number from 0 to 1000000, not \"1000001\""},
      {"duration", "0", ""},
      {"duration", "12,5", ""},
      {"duration", "2\xD9\xAB" "5", ""},  // the Arabic decimal separator
      {"duration", "1E-05", ""},
      {"duration", "1,234568E+06", ""},
      {"duration", "10000000", ""},
      {"duration", "10000000.1", seconds + "\"10000000.1\""},
      {"duration", "1,234568E+07", seconds + "\"1,234568E+07\""},
      {"duration", "-1", seconds + "\"-1\""},
      {"duration", "nan", seconds + "\"nan\""},
      {"duration", "inf", seconds + "\"inf\""},
      {"duration", "1e999", seconds + "\"1e999\""},
      {"duration", ".5", seconds + "\".5\""},
      {"duration", "5.", seconds + "\"5.\""},
      {"duration", "1.2.3", seconds + "\"1.2.3\""},
      {"duration", "1 2", seconds + "\"1 2\""},
      {"duration", "", seconds + "\"\""},
  };
  for (const Case& c : cases) {
    // The value goes through printable so that control bytes and broken UTF-8 do not reach the
    // test's output raw.
    SCOPED_TRACE(std::string(c.field) + " = " + server::printable(c.value));
    std::string why;
    const auto score = server::scoreFromForm(goodWith(c.field, c.value), why);
    EXPECT_EQ(score.has_value(), c.why.empty());
    // Only a refusal's line is compared; what `why` holds after a form is taken is left open.
    if (!c.why.empty()) {
      EXPECT_EQ(why, c.why);
    }
  }
}

TEST(ScoreFromForm, NamesAreTrimmedAndDurationsReadWithEitherSeparator) {
  struct Case {
    const char* field;
    const char* value;
    server::Score score;
  };
  server::Score base{"Ann", "0a1B2c3D-4e5F", 12, 3, 1, 2, 12.5};
  // Each call changes a copy, so `base` stays the score of the unchanged good form for the other
  // rows.
  const auto with = [&](auto change) {
    server::Score score = base;
    change(score);
    return score;
  };
  // The table above only tells that a value is taken, this one what it is read as. C2 A0 is a
  // no-break space and E3 80 80 an ideographic space, so trimming must know more than ASCII
  // blanks. A name of blanks alone becomes the empty name and is not refused.
  const Case cases[] = {
      {"name", "  Ann  ", base},
      {"name", "\xC2\xA0" "Ann\xE3\x80\x80", base},
      {"name", "   ", with([](auto& s) { s.name = ""; })},
      {"duration", "12,5", base},
      {"duration", "1E-05", with([](auto& s) { s.duration = 1e-5; })},
      {"duration", "1,234568E+06", with([](auto& s) { s.duration = 1234568; })},
      {"steps", "007", with([](auto& s) { s.steps = 7; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string why;
    const auto score = server::scoreFromForm(goodWith(c.field, c.value), why);
    ASSERT_TRUE(score) << why;
    EXPECT_EQ(*score, c.score);
  }
}

TEST(ScoreFromForm, EveryFieldMustBeThereAndOnlyOnce) {
  for (const char* field : {"name", "udid", "steps", "level", "redos", "obstades", "duration"}) {
    SCOPED_TRACE(field);
    FormFields fields = goodWith();
    std::erase_if(fields, [&](const auto& pair) { return pair.first == field; });
    std::string why;
    EXPECT_FALSE(server::scoreFromForm(fields, why));
    EXPECT_EQ(why, std::string(field) + ": missing");
    fields = goodWith();
    // The second value is "Ann" for every field, since the name comes first in the form. For steps
    // that is no number, yet the line must speak of the repeat, so that check has to win over the
    // check of the value. For the name it is an equal copy, which is refused as well.
    fields.emplace_back(field, fields.front().second);
    EXPECT_FALSE(server::scoreFromForm(fields, why));
    EXPECT_EQ(why, std::string(field) + ": given more than once");
  }
}

TEST(ParseFormBody, DecodesPlusAndPercentAndRefusesABrokenEscape) {
  struct Case {
    const char* body;
    FormFields fields;
    const char* why;  // empty: read
  };
  // The body is split at '&' and '=' before it is decoded: in "%3D=%26&c" the escaped signs end up
  // inside the name and the value. A name without '=' gets an empty value, and empty pieces
  // between '&' signs give no field.
  const Case cases[] = {
      {"a=1&b=x+y%21", {{"a", "1"}, {"b", "x y!"}}, ""},
      {"%3D=%26&c", {{"=", "&"}, {"c", ""}}, ""},
      {"&&a=1&", {{"a", "1"}}, ""},
      {"n=%c3%A9", {{"n", "\xC3\xA9"}}, ""},
      {"", {}, ""},
      {"a=%zz", {}, "body: a broken %-escape in \"a=%zz\""},
      {"a=%4", {}, "body: a broken %-escape in \"a=%4\""},
      {"a%=1", {}, "body: a broken %-escape in \"a%=1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string why;
    const auto fields = server::parseFormBody(c.body, why);
    EXPECT_EQ(fields.has_value(), *c.why == '\0');
    if (fields) {
      EXPECT_EQ(*fields, c.fields);
    } else {
      EXPECT_EQ(why, c.why);
    }
  }
}

TEST(Printable, KeepsPrintableAsciiAndEscapesTheRestOnOneLine) {
  struct Case {
    // A std::string with its length given can hold the zero byte of "a\0b"; a plain C string would
    // end there.
    std::string text;
    std::size_t limit;
    const char* shown;
  };
  const Case cases[] = {
      {"plain text", 40, "plain text"},
      {"a\r\nb\t", 40, "a\\x0d\\x0ab\\x09"},
      {"say \"hi\" \\o/", 40, "say \\\"hi\\\" \\\\o/"},
      {"\xC3\xA9\x7F", 40, "\\xc3\\xa9\\x7f"},
      {std::string("a\0b", 3), 40, "a\\x00b"},
      {"abcdefgh", 4, "abcd..."},
      {"abcd", 4, "abcd"},
  };
  for (const Case& c : cases) EXPECT_EQ(server::printable(c.text, c.limit), c.shown);
}

}  // namespace
