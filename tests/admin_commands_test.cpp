// What `xmarks-server class ...`, `teacher ...`, `backup` and `recover` say and do, on a
// store in a folder of the test's own, with what a teacher types on a string stream.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "server/admin_commands.hpp"
#include "server/class_code.hpp"
#include "server/teachers.hpp"
#include "temp_dir.hpp"

namespace {

// A fixed time for every posted score, so that no result hangs on the clock.
constexpr std::int64_t kNow = 1'700'000'000'000;

// Each test gets a fixture of its own, so no class or score carries over from another test. The
// order of the members matters: path is made from dir and store from path, and as members are
// destroyed in reverse, the store goes before the folder it lies in.
struct AdminCommands : ::testing::Test {
  TempDir dir{"admin"};
  std::string path = dir.file("scores.sqlite");
  std::unique_ptr<server::ScoreStore> store = server::openSqliteStore(path);
  std::ostringstream out, err;

  // A class added as the command adds it: its code.
  std::string classNamed(const std::string& name) {
    // Streams of its own, so that the set-up's lines stay out of out and err, which the tests
    // compare whole.
    std::ostringstream said, ignored;
    EXPECT_EQ(server::addClass(*store, name, "http://teacher-pc:8080", said, ignored), 0);
    std::smatch code;
    // The match keeps iterators into the string it searched, so the text needs a name and must
    // outlive code.
    const std::string first = said.str();
    // EXPECT rather than ASSERT: a failing ASSERT returns without a value, which a function
    // returning a string cannot do.
    EXPECT_TRUE(std::regex_search(first, code, std::regex("code ([0-9A-Z]{7})\n")));
    return code[1];
  }
  // Goes to the store directly, not through a command, so a StoreError reaches the test that
  // posts. The scores of one class differ only in udid.
  void post(const std::string& code, const std::string& udid) {
    store->add({code, server::Score{"Ada", udid, 7, 1, 2, 1, 12.5}, std::nullopt}, kNow);
  }
  std::string said() const { return out.str() + err.str(); }
};

TEST_F(AdminCommands, ClassAddPrintsTheCodeTheChildrensLinkAndTheGamesScoreAddress) {
  // The address ends in a slash here, yet the links below must have a single one before "c/"; the
  // capitals of the host are kept as typed.
  ASSERT_EQ(server::addClass(*store, "5B", "http://TEACHER-PC:8080/", out, err), 0) << err.str();
  std::smatch line;
  const std::string text = out.str();
  // regex_match takes the whole text, so a line too many fails as well as one missing. The code is
  // captured three times because the pattern alone would accept three different codes.
  ASSERT_TRUE(std::regex_match(text, line,
                               std::regex("class \"5B\": code ([0-9A-Z]{7})\n"
                                          "children's link: http://TEACHER-PC:8080/c/([0-9A-Z]{7})/\n"
                                          "score address for the desktop game: http://TEACHER-PC:8080/c/([0-9A-Z]{7})/api/v2/\n")))
      << text;
  const std::string code = line[1];
  EXPECT_EQ(line[2], code);
  EXPECT_EQ(line[3], code);
  EXPECT_EQ(server::readClassCode(code), code) << "a code with its check character";
  // ASSERT, as the next line reads through the result.
  ASSERT_TRUE(store->findClass(code));
  EXPECT_EQ(store->findClass(code)->name, "5B");
  EXPECT_EQ(err.str(), "");
}

// Each wrong input: one line on err naming what was wrong, nothing done, status 2.
TEST_F(AdminCommands, AWrongNameCodeOriginOrPasswordIsOneLineAndStatusTwo) {
  // The class the mistyped code is made from: its last character becomes 2, or 3 when it is 2
  // already, so the code tried is sure to differ from the real one.
  const std::string code = classNamed("5B");
  // "seven77" is 7 characters without its line end, one short of the 8 asked for. The commands
  // hold these streams by reference, and each stream serves one case, so none finds its input used
  // up by another.
  std::istringstream shortPassword("seven77\n"), noPassword(""), answer("");
  // Each command is a lambda, so it runs inside the loop, after the streams are emptied, and not
  // while the table is built. `says` is a fragment of the message, which leaves the rest of the
  // wording free to change.
  const struct {
    const char* what;
    std::function<int()> command;
    const char* says;
  } cases[] = {
      {"an empty class name", [&] { return server::addClass(*store, "  ", "http://pc:8080", out, err); }, "name"},
      {"a class name of 65 characters",
       [&] { return server::addClass(*store, std::string(65, 'x'), "http://pc:8080", out, err); }, "64"},
      {"a control character", [&] { return server::addClass(*store, "5\tB", "http://pc:8080", out, err); }, "control"},
      {"an origin that is not an address", [&] { return server::addClass(*store, "5B", "teacher-pc", out, err); },
       "origin"},
      {"an unknown code to rename", [&] { return server::renameClass(*store, "K7MP4QX", "5C", out, err); }, "no class"},
      {"a mistyped code to close",
       [&] { return server::closeClass(*store, code.substr(0, 6) + (code[6] == '2' ? '3' : '2'), out, err); },
       "no class"},
      {"the default class closed", [&] { return server::closeClass(*store, "default", out, err); }, "default class"},
      {"the default class deleted",
       [&] { return server::deleteClass(*store, "DEFAULT", true, answer, out, err); }, "default class"},
      {"an unknown teacher granted", [&] { return server::grantClass(*store, "nobody", code, out, err); },
       "no teacher"},
      {"a password of 7 characters",
       [&] { return server::addTeacher(*store, "ann", shortPassword, false, out, err); }, "at least 8"},
      {"no password at all", [&] { return server::addTeacher(*store, "ann", noPassword, false, out, err); },
       "no password"},
      {"a backup over a file", [&] { return server::backupScores(path, path, out, err); }, "already"},
      {"a backup of PostgreSQL",
       [&] { return server::backupScores("postgresql://x@db/xmarks", dir.file("copy"), out, err); }, "pg_dump"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share both streams: without this the second case would find the first one's line
    // in err and count two.
    out.str("");
    err.str("");
    EXPECT_EQ(c.command(), server::kBadInput);
    EXPECT_EQ(out.str(), "");
    const std::string line = err.str();
    EXPECT_NE(line.find(c.says), std::string::npos) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  }
  // The two are 5B from the set-up and the default class. This is checked once, after the loop, so
  // it covers every case that tried to add, close or delete.
  EXPECT_EQ(store->classes().size(), 2u) << "nothing was added";
  EXPECT_FALSE(store->anyTeacher());
  EXPECT_FALSE(store->findClass(server::kDefaultClassCode)->closed);
}

TEST_F(AdminCommands, ClassListShowsEachClassWithItsScoresAndTeachers) {
  // 5B is added before 4A, but the list below expects 4A first, so the order cannot be that of
  // adding.
  const std::string fiveB = classNamed("5B"), fourA = classNamed("4A");
  post(fiveB, "device-0001");
  post(fiveB, "device-0002");
  post(fourA, "device-0003");
  // Added and granted with bob first, while the list must show "ann, bob". "hash" is no real hash,
  // which does not matter here as nobody signs in.
  store->addTeacher("bob", "hash");
  store->addTeacher("ann", "hash");
  store->grant("bob", fiveB);
  store->grant("ann", fiveB);
  // Closed after its score is posted, since a closed class takes none. The three classes then
  // cover 2, 1 and 0 scores, and so both "score" and "scores".
  store->closeClass(fourA);
  ASSERT_EQ(server::listClasses(*store, out, err), 0);
  EXPECT_EQ(out.str(), fourA + " \"4A\": closed, 1 score, no teachers\n" + fiveB +
                           " \"5B\": open, 2 scores, teachers: ann, bob\n"
                           "DEFAULT \"default\": open, 0 scores, no teachers\n");
}

TEST_F(AdminCommands, RenameAndCloseSayWhatTheyDidAndAClosedClassTakesNoPost) {
  const std::string code = classNamed("5B");
  post(code, "device-0001");
  std::string typed = code;
  // The cast to unsigned char is needed because std::tolower is undefined for a negative char.
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A code is taken in small letters and with a hyphen: K7MP4QX would be typed k7m-p4qx. The
  // spaces around the new name must be gone in the output.
  ASSERT_EQ(server::renameClass(*store, typed.insert(3, "-"), " 5C ", out, err), 0) << err.str();
  ASSERT_EQ(server::closeClass(*store, code, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), "class " + code + " is now \"5C\"\nclass \"5C\" (" + code +
                           ") is closed: it takes no more scores; 1 score kept\n");
  // The refusal comes from the store itself, so it holds for a post that passes through no
  // command.
  EXPECT_THROW(post(code, "device-0002"), server::StoreError);
}

TEST_F(AdminCommands, DeleteAsksForTheCodeAndOnlyTheCodeTypedBackDeletes) {
  // Nothing typed, another class's code and a plain "yes" must each keep the class. The last row
  // has no input either, but its --yes stands in for the answer.
  const struct {
    const char* typed;  // "@" is the class's code
    bool yes;
    int status;
  } cases[] = {
      {"", false, server::kBadInput},
      {"DEFAULT\n", false, server::kBadInput},
      {"yes\n", false, server::kBadInput},
      {"@\n", false, server::kCommandDone},
      {"", true, server::kCommandDone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.yes ? " --yes" : ""));
    // A new class for each row, as some rows delete theirs. Those kept stay in the store under the
    // same name, so the rows can only be told apart by code.
    const std::string code = classNamed("5B");
    post(code, "device-0001");
    post(code, "device-0002");
    std::string typed = c.typed;
    // The code is not known until the class is added, so the table holds "@" and it is filled in
    // here: "@\n" becomes the code and a line end.
    if (const auto at = typed.find('@'); at != std::string::npos) typed.replace(at, 1, code);
    std::istringstream in(typed);
    out.str("");
    err.str("");
    EXPECT_EQ(server::deleteClass(*store, code, c.yes, in, out, err), c.status);
    const std::string question = "delete class \"5B\" and its 2 scores? type the class code to confirm: ";
    const std::string deleted = "class \"5B\" (" + code + ") deleted, with its 2 scores\n";
    if (c.status == server::kCommandDone) {
      // With --yes the question must not be printed at all, so the output is the deleted line
      // alone.
      EXPECT_EQ(out.str(), (c.yes ? "" : question) + deleted);
      EXPECT_FALSE(store->findClass(code));
    } else {
      // The question stands alone on out, without a deleted line; the word that the class was kept
      // goes to err.
      EXPECT_EQ(out.str(), question);
      EXPECT_NE(err.str().find("kept"), std::string::npos) << err.str();
      EXPECT_TRUE(store->findClass(code));
    }
  }
}

TEST_F(AdminCommands, TeacherAddTakesThePasswordFromItsInputAndGrantGivesAClass) {
  const std::string code = classNamed("5B");
  // The first line ends as on Windows: the password must match without the "\r", or a teacher
  // could not sign in with what they typed.
  std::istringstream first("a long password\r\n"), second("another long password\n");
  ASSERT_EQ(server::addTeacher(*store, "ann", first, false, out, err), 0) << err.str();
  EXPECT_TRUE(server::passwordMatches("a long password", *store->passwordHash("ann")));
  // Adding the same name again is no error: it replaces the password, and the output below tells
  // the two apart.
  ASSERT_EQ(server::addTeacher(*store, "ann", second, false, out, err), 0) << err.str();
  EXPECT_TRUE(server::passwordMatches("another long password", *store->passwordHash("ann")));
  ASSERT_EQ(server::grantClass(*store, "ann", code, out, err), 0) << err.str();
  EXPECT_EQ(store->classesOf("ann"), std::vector<std::string>{code});
  EXPECT_EQ(out.str(), "teacher \"ann\" added\n"
                       "teacher \"ann\": new password set, and every session of theirs ended\n"
                       "teacher \"ann\" sees class \"5B\" (" + code + ")\n");
  EXPECT_EQ(err.str(), "");
}

TEST_F(AdminCommands, BackupAndRecoverCopyTheScoresAndSayWhereToInOneLine) {
  const std::string code = classNamed("5B");
  post(code, "device-0001");
  const std::string copy = dir.file("backup.sqlite"), recovered = dir.file("recovered.sqlite");
  // The fixture's store still has the file open, so this is a backup of a database in use.
  ASSERT_EQ(server::backupScores(path, copy, out, err), 0) << err.str();
  ASSERT_EQ(server::recoverScores(copy, recovered, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), "scores of " + path + " backed up into " + copy + "\n1 score recovered from " + copy + " into " +
                           recovered + " (" + copy + " is left as it was)\n");
  // Opens the recovered file as a store and counts, so that the test does not rest on the message
  // alone.
  EXPECT_EQ(server::openSqliteStore(recovered)->countScores({}), 1);

  out.str("");
  // A source that is not there counts as a failure of the store, not as bad input, unlike a backup
  // over an existing file; the message must name the missing file.
  EXPECT_EQ(server::backupScores(dir.file("missing.sqlite"), dir.file("other.sqlite"), out, err), server::kStoreFailed);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("missing.sqlite"), std::string::npos) << err.str();
}

}  // namespace
