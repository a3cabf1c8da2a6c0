/*
 * Times three things with Google Benchmark: a whole level draw, the winnability check by itself,
 * and the solver on the built-in levels. The two that work on generated boards read steady_clock
 * on both sides of the call and keep each sample, so that reportSpread can put the median, the
 * 99th percentile and the worst beside the library's average. Seeds count up from 1 instead of
 * coming from the clock. The solver's benchmark keeps no samples and leaves the timing to the
 * library.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "content/layout.hpp"
#include "game/generator/level_draw.hpp"
#include "game/generator/shortest_path.hpp"
#include "game/levels/builtin_levels.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "game/solver/solver.hpp"
#include "content/geometry.hpp"

namespace {

solver::Geometry sceneGeometry() { return content::boardGeometry(); }

// Sorts the caller's samples in place and reads the figures off by rank: of 20000 samples the
// median is at index 10000, the 99th percentile at 19800 and the worst at 19999. It needs at least
// one sample, since an empty vector has no back().
void reportSpread(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["worst_us"] = micros.back();
}

// genMap's whole draw with the winnability check, one seed an iteration, retries and
// thrown-away attempts included, the log discarded as in play. A frame is 16 667 us.
void BM_GenMapWithWinnabilityCheck(benchmark::State& state) {
  platform::Log quiet;
  // Made once outside the loop, so that building the search object is in no sample.
  ShortestPath holder;
  std::uint32_t seed = 1;
  std::vector<double> micros;
  for (auto _ : state) {
    // A generator for each seed, made before the clock starts: a draw does not depend on how many
    // numbers the one before it used.
    platform::Random random(seed++);
    const auto t0 = std::chrono::steady_clock::now();
    GeneratedLevel level = drawLevel(random, quiet, holder.astar);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(level);
    micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  reportSpread(state, micros);
}
BENCHMARK(BM_GenMapWithWinnabilityCheck)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// The check alone, on the boards genMap hands it.
void BM_IsWinnable(benchmark::State& state) {
  platform::Log quiet;
  ShortestPath holder;
  std::vector<GeneratedLevel> boards;
  for (std::uint32_t seed = 1; seed <= 1000; ++seed) {
    platform::Random random(seed);
    boards.push_back(drawLevel(random, quiet, holder.astar, [](const GeneratedLevel&) { return true; }));
  }
  std::size_t next = 0;
  std::vector<double> micros;
  for (auto _ : state) {
    // Goes round the 1000 boards, so 20000 iterations time each of them 20 times.
    const GeneratedLevel& b = boards[next++ % boards.size()];
    const auto t0 = std::chrono::steady_clock::now();
    bool winnable = solver::isWinnable(b.map, b.startPoint, b.endPoint, b.steps);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(winnable);
    micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  reportSpread(state, micros);
}
BENCHMARK(BM_IsWinnable)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// One built-in level solved: the search over cells where nothing walks, frame by frame
// where zombies do (levels 32-35, 37, 38, 40 and 43-45).
void BM_SolveBuiltinLevel(benchmark::State& state) {
  const std::vector<LevelRecord> levels = builtinLevels();
  // The benchmark's argument is a level number from 1 and the vector counts from 0: argument 50
  // reads index 49.
  const game::Level puzzle = game::levelOf(levels[std::size_t(state.range(0) - 1)]);
  const solver::Geometry geometry = sceneGeometry();
  for (auto _ : state) {
    auto solution = solver::solve(puzzle, geometry);
    benchmark::DoNotOptimize(solution);
  }
}
BENCHMARK(BM_SolveBuiltinLevel)->DenseRange(1, 50)->Unit(benchmark::kMicrosecond);

}  // namespace
