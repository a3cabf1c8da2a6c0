#pragma once

// A class's pack as the service takes it from a teacher and hands it to the children's phones,
// as JSON:
//
//   {"title": "Week 3", "levels": ["NbQorAQB-fjA4MDgAAAAAAAAAwAGAAAAGAAA5", "…"]}
//
// The title is a pack's title as a level file or a link gives it (1 to 64 characters), and
// each code is read as the game reads a link's, with all the level's checks. A level that reads
// but cannot be won stays in the pack: the game leaves such a level out and plays the rest, and
// the teacher is told which and why.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/score_store.hpp"

namespace server {

// The largest body a pack may have: the service's largest request (a thousand codes of about
// 25 characters fit).
constexpr std::size_t kMostPackBodyBytes = 32 * 1024;

// A level of a pack that the game leaves out: its number in the pack (from 1) and why, in the
// game's words ("cannot be won: the chest is on a wall (row 3, column 4)").
struct LeftOutLevel {
  int number = 0;
  std::string why;
  friend bool operator==(const LeftOutLevel&, const LeftOutLevel&) = default;
};

// The pack a body holds, its title checked and every code read; nothing when anything is
// wrong, and then `why` is one line naming it ("levels[2]: level code: its check characters
// do not match", "title: is 65 characters long, expected a title of 1 to 64 characters").
std::optional<ClassPack> readClassPack(std::string_view body, std::string& why);

// The levels of a pack the game leaves out, each solved as the game solves it, in their order.
std::vector<LeftOutLevel> leftOutOf(const ClassPack& pack);

// The pack as JSON, {"title": …, "levels": […]}; with "leftOut": [{"number": 2, "why": …}]
// when that is given.
std::string packJson(const ClassPack& pack, const std::vector<LeftOutLevel>* leftOut = nullptr);

}  // namespace server
