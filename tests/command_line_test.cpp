// The built `xmarks` program itself, run as a shell or a tool runs it: what its arguments
// mean, its one line on bad input, and its standard output when that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"

// Each test starts the built program as a child process, waits for it to end, and compares its
// exit status, standard output and standard error with what a user or a tool is promised. The
// helper `xmarks` does the launching and returns an `Outcome`; the tests pass it argument lists
// and examine the result, often feeding one run's output into the next. Several of them compare
// whole messages, so rewording a message in the program means changing the expected text here too.
// The child gets this process's environment through `environ`, which is how a test hands it
// variables set with `setenv`.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// `status` stays -1 when the program could not be started, which no exit code from 0 to 255 can
// equal. Since -1 also passes a "not zero" check, the tests that check no more than that look at
// the error line as well.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Binary mode keeps the bytes as they are, which the picture test needs as much as the text ones.
// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `xmarks args...` with its standard output into `stdoutPath` (a file of its own when
// empty) and nothing on its standard input.
Outcome xmarks(const std::vector<std::string>& args, const std::string& stdoutPath = "") {
  // The outputs go to files rather than pipes, so a child that writes a lot cannot block on a full
  // pipe while this process waits for it. Both are read into strings before the return, so the
  // `Outcome` does not depend on this folder.
  TempDir dir;
  const std::string out = stdoutPath.empty() ? (dir.path / "out").string() : stdoutPath;
  const std::string err = (dir.path / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These actions are carried out in the child, in the order added, so this process keeps its own
  // three standard streams. Reading from `/dev/null` ends at once, so a command that read its
  // input would not hang the test.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The first word is the program itself, as `argv[0]` is by convention. The list must be complete
  // before the pointers below are taken: growing the vector later could move the strings and leave
  // `argv` pointing at freed memory.
  std::vector<std::string> words{XMARKS_PROGRAM};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // The null pointer marks the end of the arguments for the child; without it the list would be
  // read past its end.
  argv.push_back(nullptr);
  pid_t pid = 0;
  Outcome run;
  // `posix_spawn` takes a path and does not search `PATH`, so the tested program is the one built
  // and not one installed. It returns an error number on failure, so 0 means started.
  if (posix_spawn(&pid, XMARKS_PROGRAM, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // The wait must come before the files are read, or they could be read half written.
    waitpid(pid, &status, 0);
    // A normal end gives its exit code and a death by signal gives 128 plus the signal, as a shell
    // tells it: exit 2 stays 2, while signal 11 becomes 139. A crash can therefore not pass for a
    // refusal with status 1 or 2.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  // A path given by the caller is not read back: `/dev/full` yields zero bytes without end, so
  // reading it would never finish.
  if (stdoutPath.empty()) run.out = readAll(out);
  run.err = readAll(err);
  return run;
}

// This is used for failure messages and never run. The quotes make an empty argument visible as ''
// and a leading space easy to spot; quotes inside an argument are not escaped.
std::string shown(const std::vector<std::string>& args) {
  std::string line = "xmarks";
  for (const std::string& a : args) line += " '" + a + "'";
  return line;
}

// One line, and no raw control character in it.
void expectOneCleanLine(const std::string& err, const std::string& what) {
  // An empty text fails here, with 0 line ends instead of 1, so silence does not count as a told
  // error.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << what << "\n" << err;
  // The last byte is left out because it should be the line end, itself a control character; the
  // test for empty keeps the range from ending before it begins. A text such as "a\nb" has one
  // line end but fails here, as it is not at the end. Taking the byte as unsigned matters for
  // letters like é, whose bytes could be negative as plain `char` and so fall below 0x20.
  EXPECT_TRUE(std::none_of(err.begin(), err.end() - (err.empty() ? 0 : 1),
                           [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
      << what << "\n" << err;
}

TEST(CommandLine, AStandardOutputThatCannotBeWrittenIsAFailureToldInOneLine) {
  const std::vector<std::vector<std::string>> commands = {
      {"solve", "3"},
      {"check"},
      {"generate", "--seed", "5"},
      {"generate"},  // and the seed drawn for it is not told for a run that failed
      {"replay", "--level", "1", "--presses", "RLR", "--seed", "5"},
      {"route", "--start", "0,0", "--end", "7,7"},
  };
  for (const auto& args : commands) {
    // `/dev/full` can be opened but each write to it fails for lack of space, so the program
    // starts normally and meets the error while writing. Short output may sit in a buffer until it
    // is flushed, so the failure may show no earlier than the flush.
    Outcome run = xmarks(args, "/dev/full");
    EXPECT_NE(run.status, 0) << shown(args);
    expectOneCleanLine(run.err, shown(args));
    // The message must name the stream, so a command that failed for some other reason does not
    // pass.
    EXPECT_NE(run.err.find("standard output"), std::string::npos) << shown(args) << "\n" << run.err;
  }
}

TEST(CommandLine, AScreenshotThatCannotBeWrittenIsAFailureToldInOneLine) {
  TempDir dir;
  const fs::path folder = dir.path / "shots";
  fs::create_directories(folder);
  // Three ways to fail: a device that opens but takes no data, a file in a folder that does not
  // exist, and a path that is itself a folder.
  for (const std::string& target : {std::string("/dev/full"), (dir.path / "missing" / "shot.png").string(),
                                    folder.string()}) {
    Outcome run = xmarks({"--screenshot", target, "--frames", "2"});
    EXPECT_EQ(run.status, 1) << target;
    expectOneCleanLine(run.err, target);
    EXPECT_NE(run.err.find(target), std::string::npos) << run.err;
  }
  // A picture written to a temporary file and then renamed to its target would, given the rights,
  // replace the device with an ordinary file.
  EXPECT_TRUE(fs::is_character_file("/dev/full")) << "written to, never renamed over";
  EXPECT_TRUE(fs::is_empty(folder));

  const fs::path shot = dir.path / "shot.png";
  Outcome good = xmarks({"--screenshot", shot.string(), "--frames", "2"});
  ASSERT_EQ(good.status, 0) << good.err;
  // These eight bytes are the PNG signature. None of them is zero, so the comparison with the
  // literal covers the whole of it.
  EXPECT_EQ(readAll(shot).substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The two entries are `shots` and `shot.png`. A third would be a leftover of the writing, or the
  // folder `missing` created by the failed run above.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2)
      << "the shot and its folder, and no temporary file left beside them";
}

// The README's own screenshot of a win, and the same with a score address given: a picture
// is no child's play, and keeps no unsent score unless it was told where to post.
TEST(CommandLine, AScriptedWinPostsNowhereAndMakesNoStateFolderUnlessAScoreAddressIsGiven) {
  struct Case {
    const char* name;
    const char* scoreUrl;  // XMARKS_SCORE_URL, none when null
    std::vector<std::string> args;
    bool kept;
  };
  const Case cases[] = {
      {"the README's screenshot", nullptr, {"--level", "1", "--presses", "RLR", "--frames", "85"}, false},
      {"the README's hint, asked by T", nullptr, {"--level", "12", "--presses", "T", "--frames", "20"}, false},
      {"a screenshot with the address given", "http://127.0.0.1:9/api/v2/",
       {"--level", "1", "--presses", "RLR", "--frames", "85"},
       true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The folder is named but not made, so if it exists afterwards the program made it.
    const fs::path state = dir.path / "state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    if (c.scoreUrl) setenv("XMARKS_SCORE_URL", c.scoreUrl, 1);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--screenshot", (dir.path / "win.png").string()});
    Outcome run = xmarks(args);
    // The variables are taken away before the assertion, because a failing `ASSERT_EQ` leaves the
    // test at once and would hand them on to later runs in this process.
    unsetenv("XMARKS_SCORE_URL");
    unsetenv("XDG_STATE_HOME");
    ASSERT_EQ(run.status, 0) << c.name << "\n" << run.err;
    // A score that could not be sent is expected in this file once an address is given. Without
    // one, the checks below are stricter: not even the parent folder may exist, and nothing may be
    // said.
    EXPECT_EQ(fs::exists(state / "xmarks" / "unsent-scores"), c.kept) << c.name << "\n" << run.err;
    if (!c.kept) {
      EXPECT_FALSE(fs::exists(state)) << c.name << ": a state folder was made";
      EXPECT_EQ(run.err, "") << c.name;
    }
  }
}

TEST(CommandLine, NumbersAreDecimalWithLeadingZerosAllowed) {
  // Both spellings in a pair must give the same output. Read as octal, 010 would be 8 and 011
  // would be 9, and 08 would be no number at all.
  const std::pair<std::vector<std::string>, std::vector<std::string>> same[] = {
      {{"solve", "010"}, {"solve", "10"}},
      {{"replay", "--level", "01", "--presses", "RLR", "--seed", "011"},
       {"replay", "--level", "1", "--presses", "RLR", "--seed", "11"}},
      {{"generate", "--count", "02", "--seed", "0"}, {"generate", "--count", "2", "--seed", "000"}},
      {{"route", "--start", "00,07", "--end", "7,0", "--blocked", "03,3", "--code", "08"},
       {"route", "--start", "0,7", "--end", "7,0", "--blocked", "3,3", "--code", "8"}},
  };
  for (const auto& [zeros, plain] : same) {
    Outcome a = xmarks(zeros), b = xmarks(plain);
    EXPECT_EQ(a.status, 0) << shown(zeros) << "\n" << a.err;
    EXPECT_EQ(a.out, b.out) << shown(zeros);
    // Two runs that both print nothing would compare as equal, so the output must also hold
    // something.
    EXPECT_FALSE(a.out.empty()) << shown(zeros);
  }
  // Read as octal, 0100 would be 64.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--level", "0100"}, {"solve", "0100"}, {"replay", "--level", "0100", "--presses", "R"}}) {
    Outcome run = xmarks(args);
    EXPECT_EQ(run.status, 2) << shown(args);
    // With 50 built-in levels, 64 would be refused just as 100 is, so the status cannot tell the
    // two readings apart; the number in the message can.
    EXPECT_NE(run.err.find("not 100"), std::string::npos) << shown(args) << "\n" << run.err;
  }
}

TEST(CommandLine, ANumberInAnyOtherFormIsRefusedInOneLine) {
  // Lenient parsing would let many of these through: skipping the space in " 3", taking the sign
  // in "+3", or stopping at the x of "0x3" and using 0. "99999x900" has the right form, so it is
  // refused for its value.
  const std::vector<std::vector<std::string>> refused = {
      {"--level", "0x10"},
      {"--level", ""},
      {"--frames", "1e3"},
      {"--size", "1600"},
      {"--size", "1600x"},
      {"--size", "0x0900"},
      {"--size", "1600x+900"},
      {"--size", "99999x900"},
      {"solve", ""},
      {"solve", "0x3"},
      {"solve", "+3"},
      {"solve", " 3"},
      {"replay", "--level", "-1", "--presses", "R"},
      {"replay", "--level", "1", "--presses", "R", "--seed", "0x1"},
      {"route", "--start", "0,0", "--end", "7,7", "--code", "0x1"},
      {"route", "--start", "-0,0", "--end", "7,7"},
      {"route", "--start", "0,+1", "--end", "7,7"},
      {"generate", "--count", "1.0"},
      {"generate", "--seed", "-5"},
  };
  for (const auto& args : refused) {
    Outcome run = xmarks(args);
    // Status 2 stands for arguments that were refused, while work that failed, such as a picture
    // that could not be written, ends with 1.
    EXPECT_EQ(run.status, 2) << shown(args);
    expectOneCleanLine(run.err, shown(args));
    EXPECT_TRUE(run.out.empty()) << shown(args);
  }
}

TEST(CommandLine, PressesComeFromAFileWithAtAndItsWhiteSpaceIsLeftOut) {
  TempDir dir;
  // Without its spaces, tab and line ends this file holds RLR, the same presses as the second run
  // is given directly.
  const fs::path moves = dir.write("moves.txt", " R\tL\r\n\nR \n");
  Outcome fromFile = xmarks({"replay", "--level", "1", "--presses", "@" + moves.string(), "--seed", "11"});
  Outcome given = xmarks({"replay", "--level", "1", "--presses", "RLR", "--seed", "11"});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out, given.out);
  // The two outputs could also agree on a wrong result, so the win itself is checked.
  EXPECT_NE(fromFile.out.find("Level Complete!"), std::string::npos) << fromFile.out;

  // Each pair holds the presses and the words the error must contain: the path when the file
  // cannot be read, or the offending character in quotes. The é is two bytes in UTF-8 and must be
  // named whole. For `/dev/zero` the expected complaint is the size, although its zero bytes are
  // no presses either, so the limit of 1048576 bytes comes before the look at the characters.
  const std::pair<std::string, std::string> bad[] = {
      {"@" + (dir.path / "missing.txt").string(), "missing.txt"},
      {"@" + dir.path.string(), dir.path.string()},  // a folder
      {"@" + dir.write("letters.txt", "RL x").string(), "'x'"},
      {"@" + dir.write("escape.txt", "R\x1b[2J").string(), "'\\x1B'"},
      {"R L", "' '"},  // white space is left out of a file only
      {"RLé", "'é'"},
      {"@/dev/zero", "more than 1048576 bytes"},  // a file that never ends is read so far only
  };
  for (const auto& [presses, named] : bad) {
    Outcome run = xmarks({"replay", "--level", "1", "--presses", presses, "--seed", "11"});
    EXPECT_EQ(run.status, 2) << presses;
    expectOneCleanLine(run.err, presses);
    EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << presses;
  }
}

TEST(CommandLine, WithoutASeedOneIsDrawnAndToldSoThatTheRunCanBeRepeated) {
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"generate", "--count", "2"}, {"replay", "--level", "1", "--presses", "RLR"}}) {
    Outcome drawn = xmarks(command);
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // asks whether the text begins with "seed ". It is an assertion because the cut below relies
    // on it.
    ASSERT_EQ(drawn.err.rfind("seed ", 0), 0u) << drawn.err;
    ASSERT_EQ(std::count(drawn.err.begin(), drawn.err.end(), '\n'), 1) << drawn.err;
    // Five characters of prefix and one line end are dropped: "seed 123\n" has 9 characters, so 3
    // are taken from position 5, giving "123".
    const std::string seed = drawn.err.substr(5, drawn.err.size() - 6);
    ASSERT_FALSE(seed.empty());
    ASSERT_TRUE(std::all_of(seed.begin(), seed.end(), [](char c) { return c >= '0' && c <= '9'; })) << seed;

    std::vector<std::string> again = command;
    again.insert(again.end(), {"--seed", seed});
    Outcome repeated = xmarks(again);
    EXPECT_EQ(repeated.out, drawn.out) << shown(again);
    EXPECT_EQ(repeated.err, "") << "a seed given is not told back";
  }
  // A count of 0 is refused, and the single line is the refusal; a seed told beforehand would make
  // it two.
  Outcome refused = xmarks({"generate", "--count", "0"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << "a refused run tells no seed\n"
                                                                         << refused.err;
}

TEST(CommandLine, ErrorLinesShowWhatWasGivenWithItsControlCharactersEscaped) {
  // The byte 0x1b begins a terminal's control sequences, so "\x1b[2J" printed raw would clear the
  // user's screen. The cases reach the message by different ways: an unknown option, a number, an
  // address, presses, a cell and a file path.
  const std::vector<std::vector<std::string>> commands = {
      {"--bogus\x1b[2J"},
      {"solve", "3\x1b"},
      {"--score-url", "http://host/\x1b[2J"},
      {"replay", "--level", "1", "--presses", "R\x1bL"},
      {"route", "--start", "0,\x1b", "--end", "7,7"},
      {"--screenshot", "/nonexistent/shot\x1b.png"},
  };
  for (const auto& args : commands) {
    Outcome run = xmarks(args);
    EXPECT_NE(run.status, 0) << shown(args);
    expectOneCleanLine(run.err, shown(args));
    // The text looked for is four visible characters, a backslash, x, 1 and B, with the hex digit
    // in capitals.
    EXPECT_NE(run.err.find("\\x1B"), std::string::npos) << shown(args) << "\n" << run.err;
  }
}

// `xmarks level ...` answers as `xmarks check` does, row for row: tools read both the same way.
TEST(LevelCommands, TheExportedFiftyCheckAsTheBuiltInOnesDoByFileAndByCode) {
  // The levels make a round trip here: exported to a file, checked from it, turned into codes,
  // then checked and shown from the codes. Anything lost on the way would change a row or the
  // exported text.
  TempDir dir("levels");
  const Outcome exported = xmarks({"level", "export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const std::string file = dir.write("levels.json", exported.out).string();
  const Outcome builtin = xmarks({"check"});
  ASSERT_EQ(builtin.status, 0) << builtin.err;

  const Outcome byFile = xmarks({"level", "check", file});
  EXPECT_EQ(byFile.status, 0) << byFile.err;
  EXPECT_EQ(byFile.out, builtin.out);

  const Outcome codes = xmarks({"level", "code", file});
  ASSERT_EQ(codes.status, 0) << codes.err;
  std::vector<std::string> lines;
  std::istringstream in(codes.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // This stops the test if a code is missing or a line too many was printed, before the joined
  // list is built from them.
  ASSERT_EQ(lines.size(), 50u);
  std::string joined;
  for (const std::string& code : lines) {
    EXPECT_LE(code.size(), 60u) << code;
    // The codes become one argument with commas between them and none at the front, the form in
    // which several levels are passed at once.
    joined += (joined.empty() ? "" : ",") + code;
  }
  const Outcome byCode = xmarks({"level", "check", joined});
  EXPECT_EQ(byCode.out, builtin.out);
  // And back into a file: the one export wrote.
  EXPECT_EQ(xmarks({"level", "show", joined}).out, exported.out);
}

TEST(LevelCommands, ALevelThatCannotBeWonOrReadIsARowAndALineAndStatusOne) {
  TempDir dir("levels");
  const std::string lesson = std::string(XMARKS_SOURCE_DIR) + "/levels/first-lesson.json";
  // A chest on a wall on an open board.
  const std::string walled = dir.write("walled.json", R"({"levels": [{"map": [
      0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 1, 1,  0, 0, 0, 0, 0, 0, 1, 0,  0, 0, 0, 0, 0, 0, 1, 1],
      "startPoint": 0, "endPoint": 62, "steps": [1, 1, 1, 1], "showArrows": true,
      "buttonDisplay": {"showAll": true, "showUpDown": false, "showLeftRight": false}, "showChestBox": true}]})")
                                   .string();
  // Rows are numbered across all arguments: the lesson file gives 1 to 3, the walled board 4 and
  // the code 5. Messages count within their own source instead, so row 4 is "level 1" of its file
  // and row 5 is "level code 1".
  const Outcome run = xmarks({"level", "check", lesson, walled, "PE4knIP-BiYGhgYH"});
  EXPECT_EQ(run.status, 1);
  // A won row holds the number, the count of presses, the presses and the result; the other rows
  // keep their columns with dashes. The reasons go to standard error, so a tool reading the rows
  // need not skip them.
  EXPECT_EQ(run.out,
            "1 10 UUUUURRRRR won\n2 14 ULLLLLURUUURRR won\n3 9 UUUUURLRR won\n4 - - unwinnable\n5 - - invalid\n"
            "3 of 5 levels won\n");
  // The chest's cell 62 counts from 0 along rows of eight: 62 / 8 is 7 with 6 left over, told from
  // 1 as row 8, column 7.
  EXPECT_EQ(run.err,
            "xmarks level check: " + walled + ": level 1: the chest is on a wall (row 8, column 7)\n"
            "xmarks level check: level code 1: its check character does not match the rest; a character may be "
            "mistyped or missing\n");

  // What is not a level file is told for what it is, and a pipe is never opened.
  const fs::path pipe = dir.path / "pipe";
  // Opening a pipe for reading waits until someone opens it for writing. Nobody does here, so a
  // program that opened it before looking at its kind would hang this test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::pair<std::string, std::string> notFiles[] = {
      {"no-such.json", "no-such.json: no such level file"},
      {dir.path.string(), dir.path.string() + ": a folder, not a level file"},
      {pipe.string(), pipe.string() + ": not a regular file, so not a level file"},
      {"/dev/zero", "/dev/zero: not a regular file, so not a level file"},
  };
  for (const auto& [file, said] : notFiles) {
    const Outcome code = xmarks({"level", "code", lesson, file});
    EXPECT_EQ(code.status, 1);
    // The lesson is good and comes first, yet no code of it is printed: one bad argument leaves
    // the output empty.
    EXPECT_EQ(code.out, "");
    EXPECT_EQ(code.err, "xmarks level code: " + said + "\n");
  }
}

// The rows are a contract: a board the game would play otherwise than its rules (here a
// switch with no block, which stopped the game with an error when touched) is a new
// "invalid" row with its reason, as a level that cannot be read has always been; one always
// refused (the start on a wall) keeps its "unwinnable" row and its words. The game itself
// leaves such levels out of a pack before any play, and refuses a pack of only them.
TEST(LevelCommands, ABoardTheGamePlaysOtherwiseThanItsRulesIsAnInvalidRowAndNeverPlayed) {
  TempDir dir("levels");
  const std::string lesson = std::string(XMARKS_SOURCE_DIR) + "/levels/first-lesson.json";
  // Builds a board of 64 cells, with the chest on cell 2 and all cells after the second empty. A
  // `second` of 1 puts a wall on the first cell too, so `level(1, 0)` starts on a wall; `level(18,
  // 0)` leaves the start free and puts the switch beside it, and `level(0, 0)` is an open board.
  const auto level = [](int second, int start) {
    std::string map = std::to_string(second == 1 ? 1 : 0) + ", " + std::to_string(second);
    for (int i = 2; i < 64; ++i) map += ", 0";
    return R"({"map": [)" + map + R"(], "startPoint": )" + std::to_string(start) +
           R"(, "endPoint": 2, "steps": [1, 1, 1, 1], "showArrows": true,)"
           R"( "buttonDisplay": {"showAll": true, "showUpDown": false, "showLeftRight": false}, "showChestBox": true})";
  };
  // Switch A on the second cell; a wall under the start.
  const std::string bad = dir.write("bad.json", R"({"levels": [)" + level(18, 0) + ", " + level(1, 0) + "]}").string();
  const std::string because = bad + ": level 1: switch A has no block A to close (row 1, column 2)";

  const Outcome run = xmarks({"level", "check", lesson, bad});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "1 10 UUUUURRRRR won\n2 14 ULLLLLURUUURRR won\n3 9 UUUUURLRR won\n4 - - invalid\n5 - - unwinnable\n"
            "3 of 5 levels won\n");
  EXPECT_EQ(run.err, "xmarks level check: " + because + "\nxmarks level check: " + bad +
                         ": level 2: the start is on a wall (row 1, column 1)\n");

  // Both levels are reported in one run instead of stopping at the first. The second gains the
  // words "cannot be won", since it could be read.
  const Outcome code = xmarks({"level", "code", bad});
  EXPECT_EQ(code.status, 1);
  EXPECT_EQ(code.out, "");
  EXPECT_EQ(code.err, "xmarks level code: " + because + "\nxmarks level code: " + bad +
                          ": level 2 cannot be won: the start is on a wall (row 1, column 1)\n");

  // A level that can be read but not won has no code, unless it is asked for as such.
  const std::string onWall = dir.write("wall.json", R"({"levels": [)" + level(1, 0) + "]}").string();
  const Outcome refused = xmarks({"level", "code", onWall});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "xmarks level code: " + onWall + ": level 1 cannot be won: the start is on a wall (row 1, column 1)\n");
  const Outcome anyway = xmarks({"level", "code", "--unwinnable-too", onWall});
  EXPECT_EQ(anyway.status, 0) << anyway.err;
  // The cut at the first line end leaves the bare code as the argument. The same reason coming
  // back shows that the code carries the wall and the start with it.
  EXPECT_EQ(xmarks({"level", "check", anyway.out.substr(0, anyway.out.find('\n'))}).err,
            "xmarks level check: level code 1: the start is on a wall (row 1, column 1)\n");

  // A refused pack does not fail the run: the reasons are told, and the status is still 0.
  const Outcome play = xmarks({"--levels", bad, "--screenshot", (dir.path / "shot.png").string(), "--frames", "2"});
  EXPECT_EQ(play.status, 0) << play.err;
  EXPECT_EQ(play.err, "xmarks: These levels were not loaded: none of the 2 can be played.\n"
                      "xmarks: Level 1 was left out: switch A has no block A to close (row 1, column 2).\n"
                      "xmarks: Level 2 was left out: it cannot be won: the start is on a wall (row 1, column 1).\n");

  // Among good ones, the one left out keeps the others at their numbers, which --level names.
  const std::string mixed =
      dir.write("mixed.json", R"({"levels": [)" + level(0, 0) + ", " + level(18, 0) + ", " + level(0, 0) + "]}").string();
  // Were the numbers closed up after the left-out board, 2 would name the third one and the run
  // would go ahead. Status 2 shows that the gap is kept.
  const Outcome gap = xmarks({"--levels", mixed, "--level", "2", "--screenshot", (dir.path / "gap.png").string()});
  EXPECT_EQ(gap.status, 2);
  EXPECT_EQ(gap.err, "xmarks: Level 2 was left out: switch A has no block A to close (row 1, column 2).\n"
                     "xmarks: --level must be one of the levels played, not 2, which was left out\n");
}

}  // namespace
