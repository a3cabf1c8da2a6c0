#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "app/game_setup.hpp"
#include "app/game_view.hpp"
#include "content/game_scene.hpp"
#include "content/scenes.hpp"
#include "game/board/hint_pointer.hpp"
#include "platform/background.hpp"
#include "platform/headless/headless.hpp"

namespace {

// Level 45 played by hints alone, a press 0.7 s after each shows, to its win or 30 presses,
// at 60 frames a second: every frame's work timed, the hint's search included. With threads
// (the window's way, arg 1) the search runs beside the frames; without (the browser's, arg
// 0) it takes 10 ms of each frame. The spread of the frames, and those over a 60 Hz
// frame's 16 667 us.
void BM_FramesOfLevel45ByHints(benchmark::State& state) {
  std::vector<double> micros;
  for (auto _ : state) {
    platform::ThreadBackground threads;
    platform::FrameBackground inFrames{{.steps = 1, .seconds = 0.010}};  // as the page has it
    platform::headless::Runner runner;
    runner.engine().setBackground(state.range(0) == 1 ? static_cast<platform::Background*>(&threads) : &inFrames);
    content::registerScenes(runner.engine());
    runner.engine().loadSceneNow("Game_Scene");
    app::GameView view(runner);
    if (!app::stepDownToLevel(runner.engine(), 45)) {
      state.SkipWithError("level 45 did not lay out");
      return;
    }
    auto tick = std::chrono::steady_clock::now();
    auto timedFrame = [&] {
      const auto t0 = std::chrono::steady_clock::now();
      runner.frame();
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
      tick += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(tick);
    };
    const HintPointer& pointer = runner.scene().find(content::names::kHintArrow)->require<HintPointer>();
    for (int presses = 0; presses < 30 && view.level() == 45; ++presses) {
      while (!view.settled() && view.level() == 45) timedFrame();
      runner.click(content::names::kHint);
      double pulsed = 0;
      while (view.level() == 45 && pulsed < 0.7) {
        timedFrame();
        pulsed = pointer.pulsed() ? pulsed + runner.step() : 0;
      }
      for (char letter : {'U', 'D', 'L', 'R'})
        if (view.level() == 45 && pointer.pulsed() == view.button(letter)) runner.click(view.button(letter)->name());
      timedFrame();
    }
  }
  std::sort(micros.begin(), micros.end());
  state.counters["frames"] = double(micros.size());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["worst_us"] = micros.back();
  state.counters["over_16667us"] = double(micros.end() - std::upper_bound(micros.begin(), micros.end(), 16667.0));
}
BENCHMARK(BM_FramesOfLevel45ByHints)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
