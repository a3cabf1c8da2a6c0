#pragma once

// What `xmarks-server class ...`, `teacher ...`, `backup` and `recover` do, apart from
// their command line: each takes the store (or the file) and its arguments, writes one line
// a message to `out` (what was done) or `err` (why not), and gives the program's exit
// status: 0 done, 1 the store failed, 2 the input was wrong (a name, a code, an answer).
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "server/score_store.hpp"

namespace server {

inline constexpr int kCommandDone = 0;
inline constexpr int kStoreFailed = 1;
inline constexpr int kBadInput = 2;

// class add NAME ORIGIN: a class with a new code; prints its code, the children's link and
// the desktop game's score address under ORIGIN (e.g. http://TEACHER-PC:8080), one a line.
int addClass(ScoreStore& store, const std::string& name, const std::string& origin, std::ostream& out,
             std::ostream& err);

// class list: each class's code, name, whether it is open, its scores and its teachers.
int listClasses(ScoreStore& store, std::ostream& out, std::ostream& err);

// class rename CODE NAME, class close CODE (it takes no more posts; its scores stay).
int renameClass(ScoreStore& store, const std::string& code, const std::string& name, std::ostream& out,
                std::ostream& err);
int closeClass(ScoreStore& store, const std::string& code, std::ostream& out, std::ostream& err);

// class delete CODE [--yes]: the class and its scores, once the code is typed back on `in`
// (unless `yes`).
int deleteClass(ScoreStore& store, const std::string& code, bool yes, std::istream& in, std::ostream& out,
                std::ostream& err);

// teacher add NAME: a teacher, or a teacher's new password (which signs them out), the
// password read from `in` (readPassword; `terminal` when `in` is the terminal).
int addTeacher(ScoreStore& store, const std::string& name, std::istream& in, bool terminal, std::ostream& out,
               std::ostream& err);

// teacher grant NAME CODE: the teacher sees the class from then on.
int grantClass(ScoreStore& store, const std::string& teacher, const std::string& code, std::ostream& out,
               std::ostream& err);

// backup FILE: a copy of the SQLite file at `database` made while servers go on using it.
int backupScores(const std::string& database, const std::string& file, std::ostream& out, std::ostream& err);

// recover FROM TO: what can be read of a damaged SQLite file, in a new one.
int recoverScores(const std::string& from, const std::string& to, std::ostream& out, std::ostream& err);

// One line of `in`, without its line end; nothing at the end of the input. When `terminal`,
// `in` is the terminal on standard input, and what is typed is not shown meanwhile.
std::optional<std::string> readPassword(std::istream& in, bool terminal);

}  // namespace server
