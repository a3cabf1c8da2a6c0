#pragma once

#include <algorithm>
#include <iterator>
#include <vector>

namespace platform {

// How the engine tells what touches what, once a frame: from the touching pairs of the last
// frame and of this one (each list ascending, a pair written lower side first), the pairs
// that began, went on and ended. The scene and anything that must follow it frame by frame
// (the frame-exact solver) take the order from here.
template <typename Pair>
struct ContactChanges {
  std::vector<Pair> entered, stayed, exited;
};

template <typename Pair>
ContactChanges<Pair> contactChanges(const std::vector<Pair>& before, const std::vector<Pair>& now) {
  ContactChanges<Pair> c;
  std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(c.entered));
  std::set_intersection(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(c.stayed));
  std::set_difference(before.begin(), before.end(), now.begin(), now.end(), std::back_inserter(c.exited));
  return c;
}

enum class ContactKind { Enter, Stay, Exit };

// The order the engine delivers them in: every pair that began, then every one that went
// on, then every one that ended, each in ascending order, and each pair to its lower side
// first and then to the other: tell(kind, self, other) for both.
template <typename Pair, typename Sides, typename Tell>
void tellContactChanges(const ContactChanges<Pair>& c, Sides sides, Tell tell) {
  auto each = [&](const std::vector<Pair>& pairs, ContactKind kind) {
    for (const Pair& p : pairs) {
      const auto [a, b] = sides(p);
      tell(kind, a, b);
      tell(kind, b, a);
    }
  };
  each(c.entered, ContactKind::Enter);
  each(c.stayed, ContactKind::Stay);
  each(c.exited, ContactKind::Exit);
}

}  // namespace platform
