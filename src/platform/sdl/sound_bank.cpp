#include "platform/sdl/sound_bank.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace platform::sdl {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEdge = 0.004;  // seconds of fade at each end of a voice: no clicks

enum class Wave { Sine, Triangle, Noise };

// One voice of a clip: a tone gliding from one pitch to another (or noise through a
// low-pass that closes from one cut-off to another), with a fast attack and a decay.
struct Voice {
  double start;   // seconds into the clip
  double length;  // seconds
  double from;    // Hz: pitch, or the noise's cut-off
  double to;
  Wave wave = Wave::Sine;
  double gain = 0.5;
  double decay = 4;  // how quickly the voice fades: 0 holds, larger dies sooner
  double vibratoHz = 0;
  double vibratoDepth = 0;  // a fraction of the pitch
};

// A small fixed-seed generator: the same noise on every start.
struct Noise {
  std::uint32_t state;
  double next() {
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 23) - 1.0;
  }
};

void render(std::vector<float>& out, const Voice& v, int rate, std::uint32_t seed) {
  std::size_t first = std::size_t(v.start * rate);
  std::size_t count = std::size_t(v.length * rate);
  if (out.size() < first + count) out.resize(first + count, 0.0f);
  Noise noise{seed};
  double phase = 0, low = 0;
  for (std::size_t i = 0; i < count; ++i) {
    double t = double(i) / rate;
    double u = t / v.length;
    double freq = v.from * std::pow(v.to / v.from, u);  // glides evenly in pitch
    if (v.vibratoDepth > 0) freq *= 1 + v.vibratoDepth * std::sin(2 * kPi * v.vibratoHz * t);
    double sample = 0;
    switch (v.wave) {
      case Wave::Sine: sample = std::sin(phase); break;
      case Wave::Triangle: sample = 2 / kPi * std::asin(std::sin(phase)); break;
      case Wave::Noise: {
        double k = 1 - std::exp(-2 * kPi * freq / rate);
        low += k * (noise.next() - low);
        sample = low * 2.5;
        break;
      }
    }
    phase += 2 * kPi * freq / rate;
    double envelope = std::exp(-v.decay * u);
    envelope *= std::min({1.0, t / kEdge, (v.length - t) / kEdge});
    out[first + i] += float(sample * envelope * v.gain);
  }
}

std::vector<Voice> recipe(std::string_view name) {
  using W = Wave;
  if (name == "movement") return {{0, 0.10, 380, 760, W::Sine, 0.45, 2}};
  if (name == "bump")
    return {{0, 0.18, 170, 60, W::Sine, 0.8, 5}, {0, 0.06, 900, 300, W::Noise, 0.35, 6}};
  if (name == "win")
    return {{0.00, 0.12, 523.25, 523.25, W::Triangle, 0.35, 2},
            {0.09, 0.12, 659.25, 659.25, W::Triangle, 0.35, 2},
            {0.18, 0.12, 783.99, 783.99, W::Triangle, 0.35, 2},
            {0.27, 0.40, 1046.5, 1046.5, W::Triangle, 0.4, 3}};
  if (name == "key")
    return {{0, 0.25, 1318.5, 1318.5, W::Sine, 0.35, 5}, {0.08, 0.32, 1975.5, 1975.5, W::Sine, 0.3, 5}};
  if (name == "blackhole") return {{0, 0.65, 720, 55, W::Sine, 0.55, 1.5, 9, 0.06}};
  if (name == "explosion")
    return {{0, 0.70, 2500, 120, W::Noise, 0.8, 4}, {0, 0.40, 90, 38, W::Sine, 0.6, 4}};
  if (name == "retry")
    return {{0, 0.13, 392.0, 392.0, W::Triangle, 0.4, 2}, {0.12, 0.20, 261.63, 255, W::Triangle, 0.4, 3}};
  if (name == "click")
    return {{0, 0.025, 1800, 1500, W::Sine, 0.5, 6}, {0, 0.012, 5000, 3000, W::Noise, 0.3, 6}};
  return {};
}

}  // namespace

const std::vector<std::string_view>& soundClipNames() {
  static const std::vector<std::string_view> names{"movement", "bump",      "win",   "key",
                                                   "blackhole", "explosion", "retry", "click"};
  return names;
}

std::vector<float> synthesizeClip(std::string_view name, int sampleRate) {
  std::vector<float> out;
  std::uint32_t seed = 1;
  for (const Voice& v : recipe(name)) render(out, v, sampleRate, seed++);
  // Voices that overlap may add up past the limit: bring the whole clip down together.
  float peak = 0;
  for (float s : out) peak = std::max(peak, std::fabs(s));
  if (peak > 0.9f)
    for (float& s : out) s *= 0.9f / peak;
  return out;
}

}  // namespace platform::sdl
