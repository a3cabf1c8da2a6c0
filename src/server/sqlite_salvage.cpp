/*
 * Pulls rows straight out of a database file's bytes, without opening it through SQLite. Reader
 * first marks the free list's pages, then walks the schema's tree from page 1, then the tree of
 * each table the schema names, and last sweeps up leaf pages that none of these took. The shared
 * seen_ set makes that order matter: a page marked by an earlier step is passed over by the later
 * ones. Pages hands out bounded views, varint and record decode what lies in them, and a cell that
 * does not decode is dropped alone.
 */
#include "server/sqlite_salvage.hpp"

#include <bit>
#include <cstring>
#include <optional>
#include <set>

namespace server::sqlite {
namespace {

// The kinds of b-tree page, by their first byte.
constexpr unsigned char kTableInterior = 0x05;
constexpr unsigned char kTableLeaf = 0x0D;

// The file's pages, each looked at through bounds checks.
class Pages {
 public:
  explicit Pages(std::string_view file) : file_(file) {
    if (file.size() >= 100 && file.substr(0, 16) == std::string_view("SQLite format 3\0", 16)) {
      const std::uint32_t size = u16(file, 16);
      pageSize_ = size == 1 ? 65536 : size;
      // Only a power of two from 512 up passes: 4096 & 4095 is 0, while 5000 & 4999 is not. This
      // also keeps the division below from being by zero.
      if (pageSize_ < 512 || (pageSize_ & (pageSize_ - 1)) != 0) pageSize_ = 4096;
      const std::uint32_t reserved = static_cast<unsigned char>(file[20]);
      // More than 480 bytes stay usable, so the subtractions in payload cannot wrap below zero.
      usable_ = reserved < pageSize_ - 480 ? pageSize_ - reserved : pageSize_;
      userVersion_ = u32(file, 60);
      freeTrunk_ = u32(file, 32);
    } else {
      // A header that is gone: the page size every server of ours makes.
      pageSize_ = usable_ = 4096;
    }
    // Rounds down, so a last page cut short is not counted: 10000 bytes at 4096 make 2 pages.
    count_ = static_cast<std::uint32_t>(file.size() / pageSize_);
  }

  std::uint32_t count() const { return count_; }
  std::uint32_t usable() const { return usable_; }
  std::uint32_t userVersion() const { return userVersion_; }
  std::uint32_t freeTrunk() const { return freeTrunk_; }

  // Page `number` (from 1), or empty when the file has no such page.
  std::string_view page(std::uint32_t number) const {
    if (number < 1 || number > count_) return {};
    return file_.substr(std::size_t(number - 1) * pageSize_, usable_);
  }

  static std::uint32_t u16(std::string_view bytes, std::size_t at) {
    // Past the end reads as 0, which callers meet as no page or as a cell offset that cells drops.
    if (at + 2 > bytes.size()) return 0;
    return std::uint32_t(static_cast<unsigned char>(bytes[at])) << 8 | static_cast<unsigned char>(bytes[at + 1]);
  }
  static std::uint32_t u32(std::string_view bytes, std::size_t at) {
    if (at + 4 > bytes.size()) return 0;
    return u16(bytes, at) << 16 | u16(bytes, at + 2);
  }

 private:
  std::string_view file_;
  std::uint32_t pageSize_ = 4096;
  std::uint32_t usable_ = 4096;
  std::uint32_t count_ = 0;
  std::uint32_t userVersion_ = 0;
  std::uint32_t freeTrunk_ = 0;
};

// SQLite's variable-length integer at `at`: nothing when it runs past the end.
std::optional<std::int64_t> varint(std::string_view bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (int i = 0; i < 9; ++i) {
    if (at >= bytes.size()) return std::nullopt;
    const auto byte = static_cast<unsigned char>(bytes[at++]);
    // The ninth byte gives all its 8 bits, which with 8 times 7 makes 64.
    if (i == 8) return static_cast<std::int64_t>(value << 8 | byte);
    // Seven bits a byte, highest first: 0x81 0x00 gives 1, then 1 * 128 + 0 = 128.
    value = value << 7 | (byte & 0x7f);
    if (!(byte & 0x80)) return static_cast<std::int64_t>(value);
  }
  return std::nullopt;
}

// A record's values, or nothing when its header or a value does not fit.
std::optional<std::vector<Value>> record(std::string_view payload) {
  std::size_t at = 0;
  const auto headerSize = varint(payload, at);
  // The header's size counts its own varint too, so the values begin exactly at that offset.
  if (!headerSize || *headerSize < 1 || std::uint64_t(*headerSize) > payload.size()) return std::nullopt;
  std::vector<std::int64_t> types;
  while (at < std::size_t(*headerSize)) {
    const auto type = varint(payload, at);
    if (!type || *type < 0 || *type == 10 || *type == 11) return std::nullopt;
    types.push_back(*type);
  }
  std::size_t body = std::size_t(*headerSize);
  std::vector<Value> values;
  for (const std::int64_t type : types) {
    static constexpr std::size_t kIntegerBytes[] = {0, 1, 2, 3, 4, 6, 8};
    if (type == 0) {
      values.emplace_back(std::monostate{});
    } else if (type <= 6) {
      const std::size_t n = kIntegerBytes[type];
      if (body + n > payload.size()) return std::nullopt;
      // Big-endian two's complement, its sign from the first byte.
      std::int64_t value = static_cast<signed char>(payload[body]);
      // For the bytes FF 38 the sign byte gives -1, then -1 * 256 + 56 = -200.
      for (std::size_t i = 1; i < n; ++i) value = value * 256 + static_cast<unsigned char>(payload[body + i]);
      values.emplace_back(value);
      body += n;
    } else if (type == 7) {
      if (body + 8 > payload.size()) return std::nullopt;
      std::uint64_t bits = 0;
      for (std::size_t i = 0; i < 8; ++i) bits = bits << 8 | static_cast<unsigned char>(payload[body + i]);
      values.emplace_back(std::bit_cast<double>(bits));
      body += 8;
    } else if (type == 8 || type == 9) {
      // These two types are the numbers 0 and 1 themselves and take no bytes of the body.
      values.emplace_back(std::int64_t{type - 8});
    } else {
      // Even types are blobs and odd ones text; the division serves both, as 18 and 19 each give 3
      // bytes.
      const std::size_t n = std::size_t((type - 12) / 2);
      if (body + n > payload.size()) return std::nullopt;
      values.emplace_back(std::string(payload.substr(body, n)));
      body += n;
    }
  }
  return values;
}

class Reader {
 public:
  explicit Reader(std::string_view file) : pages_(file) { markFreePages(); }

  Salvage run() {
    Salvage out;
    out.userVersion = pages_.userVersion();
    // Page 1 is the schema's own table: each table's name and root page.
    std::vector<SalvagedRow> schema;
    walk(1, schema);
    for (const auto& row : schema) {
      if (row.values.size() < 4) continue;
      const auto* type = std::get_if<std::string>(&row.values[0]);
      const auto* name = std::get_if<std::string>(&row.values[1]);
      const auto* root = std::get_if<std::int64_t>(&row.values[3]);
      // A WITHOUT ROWID table is listed as a table too, but its root is an index page, so it gets
      // an entry with no rows.
      if (type && name && root && *type == "table" && *root > 1 && *root <= pages_.count())
        walk(static_cast<std::uint32_t>(*root), out.tables[*name]);
    }
    // Has to come after the walks: any leaf still unseen is taken to belong to no tree.
    for (std::uint32_t number = 2; number <= pages_.count(); ++number) {
      if (seen_.count(number)) continue;
      const auto page = pages_.page(number);
      if (!page.empty() && static_cast<unsigned char>(page[0]) == kTableLeaf) leaf(number, out.strays);
    }
    return out;
  }

 private:
  // Free pages may hold what was deleted before secure_delete: never read as rows.
  void markFreePages() {
    // Stopping at a trunk already seen ends a chain that loops back on itself.
    for (std::uint32_t trunk = pages_.freeTrunk(); trunk && !seen_.count(trunk);) {
      const auto page = pages_.page(trunk);
      if (page.empty()) break;
      seen_.insert(trunk);
      const std::uint32_t leaves = Pages::u32(page, 4);
      // A trunk holds the next trunk's number, a count, then that many page numbers; the size
      // check stops a damaged count from running off the page.
      for (std::uint32_t i = 0; i < leaves && 8 + 4 * (i + 1) <= page.size(); ++i)
        seen_.insert(Pages::u32(page, 8 + 4 * i));
      trunk = Pages::u32(page, 0);
    }
  }

  // The rows of the table tree under page `number`, each page taken once.
  void walk(std::uint32_t number, std::vector<SalvagedRow>& rows) {
    std::vector<std::uint32_t> pending{number};
    while (!pending.empty()) {
      const std::uint32_t at = pending.back();
      pending.pop_back();
      if (seen_.count(at)) continue;
      const auto page = pages_.page(at);
      if (page.empty()) continue;
      // Page 1 begins with the file's 100-byte header, and its b-tree header follows that.
      const std::size_t header = at == 1 ? 100 : 0;
      if (page.size() <= header) continue;
      const auto kind = static_cast<unsigned char>(page[header]);
      if (kind == kTableLeaf) {
        leaf(at, rows);
      } else if (kind == kTableInterior) {
        // Marked before its children are taken, so a child pointer leading back up is dropped
        // rather than followed for ever.
        seen_.insert(at);
        for (std::size_t cell : cells(page, header, 12)) pending.push_back(Pages::u32(page, cell));
        // The right-most child is in the page header, not in a cell. Pushed last, it is popped
        // first, so leaves come from the highest rowids down.
        pending.push_back(Pages::u32(page, header + 8));
      }
    }
  }

  // Where a page's cells start, those that lie within it.
  static std::vector<std::size_t> cells(std::string_view page, std::size_t header, std::size_t headerSize) {
    std::vector<std::size_t> out;
    const std::uint32_t count = Pages::u16(page, header + 3);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t pointer = header + headerSize + 2 * i;
      if (pointer + 2 > page.size()) break;
      const std::size_t cell = Pages::u16(page, pointer);
      // Drops a pointer into the header or past the page; the page's other cells are still read.
      if (cell >= header + headerSize && cell < page.size()) out.push_back(cell);
    }
    return out;
  }

  void leaf(std::uint32_t number, std::vector<SalvagedRow>& rows) {
    seen_.insert(number);
    const auto page = pages_.page(number);
    const std::size_t header = number == 1 ? 100 : 0;
    for (std::size_t at : cells(page, header, 8)) {
      // The size comes before the rowid in the cell, and each call moves `at` on, so these two
      // lines cannot change places.
      const auto size = varint(page, at);
      const auto rowid = varint(page, at);
      if (!size || !rowid || *size < 0) continue;
      const auto payload = this->payload(page, at, std::uint64_t(*size));
      if (!payload) continue;
      // SQLite stores an INTEGER PRIMARY KEY column as NULL in the record, so its value is found
      // only in the rowid kept here.
      if (auto values = record(*payload)) rows.push_back({*rowid, std::move(*values)});
    }
  }

  // A cell's payload of `size` bytes from `at`, with the rest of it from its overflow
  // pages when it does not fit on the page (a table leaf's rule).
  std::optional<std::string> payload(std::string_view page, std::size_t at, std::uint64_t size) {
    const std::uint64_t usable = pages_.usable();
    if (size > usable * pages_.count()) return std::nullopt;
    const std::uint64_t most = usable - 35;
    std::uint64_t local = size;
    if (size > most) {
      const std::uint64_t least = (usable - 12) * 32 / 255 - 23;
      // With 4096 usable, most is 4061 and least 489. A size of 5000 gives 489 + 4511 % 4092 =
      // 908, kept here, and the other 4092 fill one overflow page. A size of 4500 gives 4500, over
      // most, so only 489 stay.
      const std::uint64_t spread = least + (size - least) % (usable - 4);
      local = spread <= most ? spread : least;
    }
    if (at + local > page.size()) return std::nullopt;
    std::string bytes(page.substr(at, local));
    std::uint32_t next = local < size ? Pages::u32(page, at + local) : 0;
    std::set<std::uint32_t> chain;
    while (bytes.size() < size) {
      const auto overflow = pages_.page(next);
      // A missing page or one met twice gives up the whole payload, so no row is made from part of
      // its bytes.
      if (overflow.size() < 4 || !chain.insert(next).second) return std::nullopt;
      // Keeps the stray sweep from reading an overflow page as a leaf.
      seen_.insert(next);
      bytes.append(overflow.substr(4, std::min<std::uint64_t>(size - bytes.size(), overflow.size() - 4)));
      next = Pages::u32(overflow, 0);
    }
    return bytes;
  }

  Pages pages_;
  std::set<std::uint32_t> seen_;
};

}  // namespace

// The result holds copies of the text, so `file` need only last until this returns.
Salvage salvage(std::string_view file) { return Reader(file).run(); }

}  // namespace server::sqlite
