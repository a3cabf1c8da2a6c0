/*
 * Times the drawing of whole random levels, and apart from it a single path search on one fixed
 * board.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

#include "game/generator/blocked_map.hpp"
#include "game/generator/level_draw.hpp"
#include "game/generator/shortest_path.hpp"
#include "game/levels/cell_codes.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"

namespace {

// A whole generated level, retries included, with the log discarded as in play.
void BM_DrawLevel(benchmark::State& state) {
  platform::Log quiet;
  ShortestPath holder;
  // Restarts at 1 whenever the function is run and rises by one a pass, so the time averages over
  // differing seeds, yet runs of equal length use the same ones.
  std::uint32_t seed = 1;
  for (auto _ : state) {
    platform::Random random(seed++);
    GeneratedLevel level = drawLevel(random, quiet, holder.astar);
    benchmark::DoNotOptimize(level);
  }
}
BENCHMARK(BM_DrawLevel);

// One search on a generated-looking board: 20 obstacles, start (6, 0), end (0, 6).
void BM_FindPath(benchmark::State& state) {
  constexpr std::string_view kBoard =
      "00101000 "
      "01010100 "
      "00010110 "
      "10100100 "
      "01001100 "
      "01011010 "
      "00100100 "
      "00000000";
  // Decoded once before the loop, so that the timing covers the search and not the parsing.
  const auto blocked = blockedPairs(blockedMapFromCells(decodeMapRows(kBoard)));
  platform::Log quiet;
  for (auto _ : state) {
    auto route = ShortestPath::AStar::findPath(1, 8, 8, 6, 0, 0, 6, blocked, quiet);
    benchmark::DoNotOptimize(route);
  }
}
BENCHMARK(BM_FindPath);

}  // namespace
