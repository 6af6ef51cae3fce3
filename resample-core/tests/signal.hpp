#pragma once
// Test signals and a tone measurement shared by the resampling tests.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace resample_test {

inline std::vector<float> sine(std::size_t frames, double freq, double rate, double amplitude, double phase) {
  std::vector<float> s(frames);
  for (std::size_t i = 0; i < frames; ++i)
    s[i] =
        static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / rate + phase));
  return s;
}

// Deterministic white noise in -1..1.
inline std::vector<float> noise(std::size_t frames, std::uint32_t seed) {
  std::vector<float> s(frames);
  std::uint32_t x = seed;
  for (float& v : s) {
    x = x * 1664525U + 1013904223U;
    v = static_cast<float>(x >> 8) / static_cast<float>(1U << 23) - 1.0F;
  }
  return s;
}

struct Tone {
  double amplitude = 0;
  double delay = 0;      // output samples by which the signal lags the ideal tone
  double max_error = 0;  // largest |sample - ideal| in the window
};

// Projects y[first .. first+count) (every `stride`-th value from `offset`) on
// the ideal tone A sin(2 pi f j / rate + phase) sampled at the output times.
// count should hold whole periods.
inline Tone measure(const std::vector<float>& y, std::size_t stride, std::size_t offset, std::size_t first,
                    std::size_t count, double freq, double rate, double amplitude, double phase) {
  const double w = 2 * std::numbers::pi * freq / rate;
  double s = 0, c = 0, worst = 0;
  for (std::size_t j = first; j < first + count; ++j) {
    const double theta = w * static_cast<double>(j) + phase;
    const double v = y[j * stride + offset];
    s += v * std::sin(theta);
    c += v * std::cos(theta);
    worst = std::max(worst, std::fabs(v - amplitude * std::sin(theta)));
  }
  Tone t;
  t.amplitude = 2 * std::hypot(s, c) / static_cast<double>(count);
  t.delay = -std::atan2(c, s) / w;  // y = A sin(theta + d) with d = -w * delay
  t.max_error = worst;
  return t;
}

}  // namespace resample_test
