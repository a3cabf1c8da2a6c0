#pragma once

#include <cstdint>
#include <random>

namespace platform {

// The one shared random generator. The engine behind it is a Mersenne Twister, whose
// output the standard fixes; the mapping to ranges is our own (the standard
// distributions differ between libraries), so one seed gives one game everywhere.
class Random {
 public:
  Random() { seed(std::random_device{}()); }
  explicit Random(std::uint32_t s) { seed(s); }

  void seed(std::uint32_t s) {
    engine_.seed(s);
    seed_ = s;
  }
  std::uint32_t lastSeed() const { return seed_; }

  // An integer from lo (included) to hi (excluded); lo when the range is empty.
  int range(int lo, int hi) {
    if (hi <= lo) return lo;
    std::uint32_t span = std::uint32_t(std::int64_t(hi) - lo);
    return int(std::int64_t(lo) + below(span));
  }

  // A real from lo to hi, both included.
  float range(float lo, float hi) {
    double unit = double(engine_()) / 4294967295.0;
    return float(lo + (double(hi) - lo) * unit);
  }

  std::uint32_t next() { return engine_(); }

 private:
  // Unbiased draw from [0, span) by multiply-and-reject.
  std::uint32_t below(std::uint32_t span) {
    std::uint64_t m = std::uint64_t(engine_()) * span;
    auto low = std::uint32_t(m);
    if (low < span) {
      std::uint32_t threshold = std::uint32_t(-span) % span;
      while (low < threshold) {
        m = std::uint64_t(engine_()) * span;
        low = std::uint32_t(m);
      }
    }
    return std::uint32_t(m >> 32);
  }

  std::mt19937 engine_;
  std::uint32_t seed_ = 0;
};

}  // namespace platform
