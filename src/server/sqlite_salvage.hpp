#pragma once

// What can still be read of a damaged SQLite file, from its bytes alone: the rows on every
// table page that is sound, whether or not the pages above it still lead there. It is what
// `xmarks-server recover` copies into a new file (recoverSqlite, sqlite_backup.cpp).
//
// SQLite's own recovery needs the sqlite_dbpage table, which Debian's library is built
// without, so the shell's .recover cannot run there; this reads the file format itself
// (sqlite.org/fileformat2.html): b-tree pages, their cells, records and overflow chains.
// It never trusts a number it reads: every offset is checked against the page, every
// page number against the file, and each page is read once.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace server::sqlite {

// One value of a record: NULL, a whole number, a real, or text (a blob is kept as text).
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

struct SalvagedRow {
  std::int64_t rowid = 0;
  std::vector<Value> values;
};

struct Salvage {
  std::uint32_t userVersion = 0;
  // The rows reached from each table's root page, by the table's name.
  std::map<std::string, std::vector<SalvagedRow>> tables;
  // The rows of table pages that no table's tree reaches any more (a page above them is
  // damaged), and that are not free pages: whose they were is told by their shape.
  std::vector<SalvagedRow> strays;
};

// Reads `file`, the bytes of a database (its journal already copied in).
Salvage salvage(std::string_view file);

}  // namespace server::sqlite
