#pragma once
// What the practice-playback tests measure in rendered audio: the pitch of a
// steady tone by its zero crossings, how steady its level is, the largest
// step from one sample to the next, and the onsets of separate hits.
// Shared by the tests of fx_core, playback_core and the engine and by bench/.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace signal_measures {

inline std::vector<float> sine(double frequency, double rate, std::size_t frames, double amplitude = 0.5) {
  std::vector<float> out(frames);
  for (std::size_t i = 0; i < frames; ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
  return out;
}

// From the rising zero crossings between the first and the last one in
// [from, to), each placed between its two samples; 0 with fewer than two.
inline double frequency(std::span<const float> x, std::size_t from, std::size_t to, double rate) {
  to = std::min(to, x.size());
  double first = -1.0, last = -1.0;
  std::size_t rises = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (x[i - 1] < 0.0F && x[i] >= 0.0F) {
      const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0.0) first = at;
      last = at;
      ++rises;
    }
  }
  if (rises < 2 || !(last > first)) return 0.0;
  return static_cast<double>(rises - 1) * rate / (last - first);
}

inline double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

inline double rms(std::span<const float> x, std::size_t from, std::size_t to) {
  to = std::min(to, x.size());
  if (to <= from) return 0.0;
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// The largest distance in dB of the level over windows of `window` frames,
// a quarter window apart, from `reference` (an RMS).
inline double level_swing_db(std::span<const float> x, std::size_t from, std::size_t to, std::size_t window,
                             double reference) {
  to = std::min(to, x.size());
  double worst = 0.0;
  for (std::size_t at = from; at + window <= to; at += std::max<std::size_t>(window / 4, 1)) {
    const double level = rms(x, at, at + window);
    worst = std::max(worst, std::fabs(20.0 * std::log10(std::max(level, 1e-12) / reference)));
  }
  return worst;
}

// The largest |x[i + 1] - x[i]| with i + 1 in (from, to).
inline float largest_step(std::span<const float> x, std::size_t from, std::size_t to) {
  to = std::min(to, x.size());
  float worst = 0.0F;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) worst = std::max(worst, std::fabs(x[i] - x[i - 1]));
  return worst;
}

// The steepest step of a sine of this amplitude and frequency.
inline double sine_slope(double amplitude, double frequency, double rate) {
  return amplitude * 2.0 * std::numbers::pi * frequency / rate;
}

// Onsets of hits that stand apart: 1 ms energy hops, an onset where a hop's
// energy is 8 times the loudest of the hops 3 to 10 ms before it and clearly
// above silence, placed at the first sample that reaches a quarter of the
// peak around it. A second copy of a hit more than 5 ms later counts again.
inline std::vector<double> onsets(std::span<const float> x, double rate) {
  const auto hop = static_cast<std::size_t>(rate / 1000.0);
  std::vector<double> energy;
  for (std::size_t at = 0; at + hop <= x.size(); at += hop) {
    double sum = 0.0;
    for (std::size_t i = at; i < at + hop; ++i) sum += static_cast<double>(x[i]) * x[i];
    energy.push_back(sum);
  }
  std::vector<double> out;
  std::size_t last = 0;
  bool any = false;
  for (std::size_t k = 10; k < energy.size(); ++k) {
    double before = 0.0;
    for (std::size_t j = k - 10; j <= k - 3; ++j) before = std::max(before, energy[j]);
    if (energy[k] <= 8.0 * before || energy[k] <= 1e-5 * static_cast<double>(hop)) continue;
    if (any && k - last < 5) continue;
    const std::size_t a = (k - 1) * hop, b = std::min(x.size(), a + 2 * hop);
    float peak = 0.0F;
    for (std::size_t i = a; i < b; ++i) peak = std::max(peak, std::fabs(x[i]));
    std::size_t i = a;
    while (i < b && std::fabs(x[i]) < 0.25F * peak) ++i;
    out.push_back(static_cast<double>(i));
    last = k;
    any = true;
  }
  return out;
}

}  // namespace signal_measures
