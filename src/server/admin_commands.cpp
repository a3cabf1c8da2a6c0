/*
 * Carries out the server's administration commands on classes, teachers and score files. Each
 * command checks its input first, then does its store work inside guarded(), which turns a thrown
 * store failure into one line on the error stream and a status. Results go to the out stream,
 * refusals to err through refuse(), and the returned status tells done, bad input and store
 * failure apart. Typed class codes go through classNamed(), so later steps use the code as the
 * store holds it.
 */
#include "server/admin_commands.hpp"

#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>

#include "server/class_code.hpp"
#include "server/score_form.hpp"
#include "server/teachers.hpp"

namespace server {
namespace {

// Compared with characters(), not with bytes: 7 accented letters take 14 bytes in UTF-8 and are
// still refused.
constexpr std::size_t kShortestPassword = 8;
// A fresh code is taken once in a million classes; a few tries always find a free one.
constexpr int kCodeTries = 10;

std::int64_t systemNowMs() {
  using namespace std::chrono;
  // The system clock counts from a fixed date, so the stored time keeps its meaning after a
  // restart, which a steady clock's would not.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Runs a command's work, or says in one line that the store failed.
int guarded(const char* command, std::ostream& err, const std::function<int()>& work) {
  try {
    return work();
  } catch (const StoreError& e) {
    err << "xmarks-server " << command << ": " << e.what() << '\n';
    return kStoreFailed;
  } catch (const std::runtime_error& e) {
    err << "xmarks-server " << command << ": " << e.what() << '\n';
    return kStoreFailed;
  }
}

// Returns the bad input status, so that a command can write its line and leave in one statement.
int refuse(const char* command, std::ostream& err, const std::string& why) {
  err << "xmarks-server " << command << ": " << why << '\n';
  return kBadInput;
}

// A class's or a teacher's name: as a player's (trimmed, at most 64 characters, no control
// characters), and never empty.
std::optional<std::string> checkedTitle(const std::string& text, const char* what, std::string& why) {
  auto name = checkedName(text, why);
  // An empty name gets through checkedName, so its reason is set here; with "class" in front the
  // line reads "class name: must be 1 to 64 characters, not empty".
  if (name && name->empty()) why = "name: must be 1 to 64 characters, not empty";
  if (!name || name->empty()) {
    why = std::string(what) + " " + why;
    return std::nullopt;
  }
  return name;
}

// The class a typed code names (read leniently, as the children's links are), or nothing
// with the line already written.
std::optional<ClassInfo> classNamed(ScoreStore& store, const std::string& typed, const char* command,
                                    std::ostream& err) {
  std::optional<std::string> code = readClassCode(typed);
  std::string upper;
  // toupper is undefined for negative values, hence the cast to unsigned char for bytes above 127.
  for (char c : typed) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The default class's code is compared on its own, in any letter case, when readClassCode makes
  // nothing of the typed text.
  if (!code && upper == kDefaultClassCode) code = kDefaultClassCode;
  std::optional<ClassInfo> found = code ? store.findClass(*code) : std::nullopt;
  if (!found) refuse(command, err, "no class with the code \"" + printable(typed) + "\" (xmarks-server class list)");
  return found;
}

std::string scoresText(std::int64_t count) { return std::to_string(count) + (count == 1 ? " score" : " scores"); }

std::string quotedName(const std::string& name) { return "\"" + name + "\""; }

std::int64_t scoresOf(ScoreStore& store, const std::string& code) {
  ScoreFilter filter;
  filter.classCode = code;
  return store.countScores(filter);
}

// The default class takes every post made without a class code: it stays open and there.
bool isDefault(const ClassInfo& info) { return info.code == kDefaultClassCode; }

// Counts UTF-8 characters by skipping continuation bytes, whose top bits are 10. "é" is C3 A9: C3
// masked gives C0 and counts, A9 masked gives 80 and does not, so the result is 1.
std::size_t characters(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

bool exists(const std::string& path) {
  std::error_code ec;
  // With the error code given, a path that cannot be looked at answers false instead of throwing.
  return std::filesystem::exists(path, ec);
}

bool isPostgres(const std::string& database) {
  return database.starts_with("postgresql://") || database.starts_with("postgres://");
}

// The checks backup and recover share: an SQLite file to read, and a new file to write.
std::optional<std::string> copyRefusal(const std::string& from, const std::string& to) {
  // Worded to follow the command's name: "xmarks-server backup: is for an SQLite file...".
  if (isPostgres(from)) return "is for an SQLite file; a PostgreSQL database is copied with pg_dump";
  if (exists(to)) return to + ": there is a file there already; name a new one";
  return std::nullopt;
}

}  // namespace

int addClass(ScoreStore& store, const std::string& name, const std::string& origin, std::ostream& out,
             std::ostream& err) {
  constexpr const char* kCommand = "class add";
  std::string why;
  const auto title = checkedTitle(name, "class", why);
  if (!title) return refuse(kCommand, err, why);
  std::string base = origin;
  while (base.ends_with('/')) base.pop_back();
  if (!base.starts_with("http://") && !base.starts_with("https://"))
    return refuse(kCommand, err, "origin: must be the server's address as the children reach it, like "
                                 "http://TEACHER-PC:8080, not \"" + printable(origin) + "\"");
  return guarded(kCommand, err, [&] {
    for (int attempt = 0; attempt < kCodeTries; ++attempt) {
      const std::string code = newClassCode();
      // A code already in use costs one try and another is drawn.
      if (store.findClass(code)) continue;
      store.addClass(ClassInfo{code, *title, false, systemNowMs()});
      out << "class " << quotedName(*title) << ": code " << code << '\n';
      out << "children's link: " << base << "/c/" << code << "/\n";
      out << "score address for the desktop game: " << base << "/c/" << code << "/api/v2/\n";
      return kCommandDone;
    }
    // Nothing was thrown here, so guarded() has no line to write and this one is written by hand.
    err << "xmarks-server " << kCommand << ": no free class code after " << kCodeTries << " tries\n";
    return kStoreFailed;
  });
}

int listClasses(ScoreStore& store, std::ostream& out, std::ostream& err) {
  return guarded("class list", err, [&] {
    for (const ClassInfo& info : store.classes()) {
      const auto teachers = store.teachersOf(info.code);
      std::string who;
      // The separator goes before every name but the first, which also leaves the text empty when
      // there are no teachers.
      for (const auto& teacher : teachers) who += (who.empty() ? "" : ", ") + teacher;
      out << info.code << ' ' << quotedName(info.name) << ": " << (info.closed ? "closed" : "open") << ", "
          << scoresText(scoresOf(store, info.code)) << ", " << (who.empty() ? "no teachers" : "teachers: " + who)
          << '\n';
    }
    return kCommandDone;
  });
}

int renameClass(ScoreStore& store, const std::string& code, const std::string& name, std::ostream& out,
                std::ostream& err) {
  constexpr const char* kCommand = "class rename";
  std::string why;
  const auto title = checkedTitle(name, "class", why);
  if (!title) return refuse(kCommand, err, why);
  return guarded(kCommand, err, [&] {
    const auto found = classNamed(store, code, kCommand, err);
    // classNamed has already written the refusal; only the status is left to give.
    if (!found) return kBadInput;
    store.renameClass(found->code, *title);
    out << "class " << found->code << " is now " << quotedName(*title) << '\n';
    return kCommandDone;
  });
}

int closeClass(ScoreStore& store, const std::string& code, std::ostream& out, std::ostream& err) {
  constexpr const char* kCommand = "class close";
  return guarded(kCommand, err, [&] {
    const auto found = classNamed(store, code, kCommand, err);
    if (!found) return kBadInput;
    // Checked on the class found, so every spelling classNamed accepts for the default code is
    // covered.
    if (isDefault(*found)) return refuse(kCommand, err, "the default class takes the posts made without a class code: it stays open");
    store.closeClass(found->code);
    out << "class " << quotedName(found->name) << " (" << found->code << ") is closed: it takes no more scores; "
        << scoresText(scoresOf(store, found->code)) << " kept\n";
    return kCommandDone;
  });
}

int deleteClass(ScoreStore& store, const std::string& code, bool yes, std::istream& in, std::ostream& out,
                std::ostream& err) {
  constexpr const char* kCommand = "class delete";
  return guarded(kCommand, err, [&] {
    const auto found = classNamed(store, code, kCommand, err);
    if (!found) return kBadInput;
    if (isDefault(*found))
      return refuse(kCommand, err, "the default class takes the posts made without a class code: it stays");
    // Counted before the question, so that the person sees how much would go.
    const std::string scores = scoresText(scoresOf(store, found->code));
    if (!yes) {
      out << "delete class " << quotedName(found->name) << " and its " << scores
          << "? type the class code to confirm: " << std::flush;
      std::string answer;
      std::getline(in, answer);
      // The answer is read as leniently as the code was. One that yields no code, as after the end
      // of input, never equals the class's code, so the class is kept.
      if (readClassCode(answer) != found->code)
        return refuse(kCommand, err, "class " + quotedName(found->name) + " kept: the code typed back was not " + found->code);
    }
    // The count comes from the deletion itself, so it may differ from the one in the question if
    // scores arrived while it waited. No value means that the class was already gone.
    const auto gone = store.deleteClass(found->code);
    if (!gone) return refuse(kCommand, err, "class " + found->code + " was deleted meanwhile");
    out << "class " << quotedName(found->name) << " (" << found->code << ") deleted, with its " << scoresText(*gone)
        << '\n';
    return kCommandDone;
  });
}

int addTeacher(ScoreStore& store, const std::string& name, std::istream& in, bool terminal, std::ostream& out,
               std::ostream& err) {
  constexpr const char* kCommand = "teacher add";
  std::string why;
  const auto title = checkedTitle(name, "teacher", why);
  if (!title) return refuse(kCommand, err, why);
  if (terminal) out << "password for " << quotedName(*title) << ": " << std::flush;
  const auto password = readPassword(in, terminal);
  // With echo off the typed Enter does not show, so the line is ended here.
  if (terminal) out << '\n';
  if (!password) return refuse(kCommand, err, "no password given (one line on the standard input)");
  if (characters(*password) < kShortestPassword)
    return refuse(kCommand, err, "the password must be at least " + std::to_string(kShortestPassword) + " characters");
  return guarded(kCommand, err, [&] {
    // Asked before addTeacher, after which the name would be known in either case.
    const bool known = store.passwordHash(*title).has_value();
    // Only the hash reaches the store, not the password.
    store.addTeacher(*title, hashPassword(*password));
    if (known)
      out << "teacher " << quotedName(*title) << ": new password set, and every session of theirs ended\n";
    else
      out << "teacher " << quotedName(*title) << " added\n";
    return kCommandDone;
  });
}

int grantClass(ScoreStore& store, const std::string& teacher, const std::string& code, std::ostream& out,
               std::ostream& err) {
  constexpr const char* kCommand = "teacher grant";
  return guarded(kCommand, err, [&] {
    // The name is looked up exactly as typed, without the trimming that teacher add does.
    if (!store.passwordHash(teacher))
      return refuse(kCommand, err, "no teacher \"" + printable(teacher) + "\" (xmarks-server teacher add NAME)");
    const auto found = classNamed(store, code, kCommand, err);
    if (!found) return kBadInput;
    // The teacher and the class were both found just above, so a refusal here means that one was
    // removed in between.
    if (!store.grant(teacher, found->code)) return refuse(kCommand, err, "the teacher or the class went meanwhile");
    out << "teacher " << quotedName(teacher) << " sees class " << quotedName(found->name) << " (" << found->code
        << ")\n";
    return kCommandDone;
  });
}

int backupScores(const std::string& database, const std::string& file, std::ostream& out, std::ostream& err) {
  // Checked before any file is opened, so a refused backup leaves an existing file untouched.
  if (const auto why = copyRefusal(database, file)) return refuse("backup", err, *why);
  return guarded("backup", err, [&] {
    backupSqlite(database, file);
    out << "scores of " << database << " backed up into " << file << '\n';
    return kCommandDone;
  });
}

int recoverScores(const std::string& from, const std::string& to, std::ostream& out, std::ostream& err) {
  if (const auto why = copyRefusal(from, to)) return refuse("recover", err, *why);
  return guarded("recover", err, [&] {
    // The number reported is what recoverSqlite returns, not a fresh count of the new file.
    const std::int64_t count = recoverSqlite(from, to);
    out << scoresText(count) << " recovered from " << from << " into " << to << " (" << from
        << " is left as it was)\n";
    return kCommandDone;
  });
}

std::optional<std::string> readPassword(std::istream& in, bool terminal) {
  // The terminal as it was is put back however the reading ends.
  struct Echo {
    termios before{};
    bool off = false;
    Echo() {
      if (tcgetattr(STDIN_FILENO, &before) != 0) return;
      termios quiet = before;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      // Set only if the change took effect, so the destructor restores nothing it did not change.
      // TCSAFLUSH also throws away what was typed before the prompt.
      off = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~Echo() {
      if (off) tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
    }
  };
  // Empty for piped input, where there is no echo to turn off; emplace builds the guard in place,
  // so its destructor runs just once, on return.
  std::optional<Echo> echo;
  if (terminal) echo.emplace();
  std::string line;
  // No line at all gives nothing, while an empty line gives an empty password, which addTeacher
  // then finds too short.
  if (!std::getline(in, line)) return std::nullopt;
  // A line piped from a Windows text file ends in a carriage return that getline leaves; kept, it
  // would become part of the password.
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

}  // namespace server
