#include "fx_core/stretch/vocoder.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "base_core/num.hpp"

namespace fx_core::stretch::vocoder {

namespace num = base_core::num;

namespace {

constexpr float kTwoPi = 6.2831855F;

// v - floor(v) in [0, 1); a non-finite result or one rounded up to 1 counts as 0.
float fract(float v) {
  // Phases stay below 2, where this is exact and needs no floor().
  const float f = v >= 0.0F && v < 2.0F ? (v >= 1.0F ? v - 1.0F : v) : v - std::floor(v);
  if (!num::is_finite(f) || f >= 1.0F || f < 0.0F) return 0.0F;
  return f;
}

// NaN becomes silence so that it cannot linger in the delay line.
float clamp_unit(float x) {
  if (x != x) return 0.0F;
  return std::clamp(x, -1.0F, 1.0F);
}

}  // namespace

PitchShifter PitchShifter::create(float sample_rate) {
  PitchShifter s;
  s.sample_rate_ = num::is_finite(sample_rate) ? std::clamp(sample_rate, 8000.0F, 384000.0F) : 48000.0F;
  const auto window = num::round_to<std::uint64_t>(0.06 * static_cast<double>(s.sample_rate_));
  s.window_ = std::clamp<std::uint64_t>(window, 256, 4096);
  try {
    s.buffer_.assign(4 * s.window_, 0.0F);
  } catch (const std::bad_alloc&) {
    // Without a delay line the shifter stays a pass-through rather than fail the output.
    s.buffer_.clear();
  }
  return s;
}

void PitchShifter::set_semitones(float semitones) {
  const float s = num::is_finite(semitones) ? std::clamp(semitones, -24.0F, 24.0F) : 0.0F;
  if (std::fabs(s - semitones_) < 0.001F) return;
  semitones_ = s;
  ratio_ = std::exp2(s / 12.0F);
  const auto window = static_cast<float>(std::max<std::uint64_t>(window_, 1));
  increment_ = std::min(std::fabs(ratio_ - 1.0F) / window, 0.25F);
  if (increment_ == 0.0F) phase_ = 0.0F;
}

float PitchShifter::process(float x) {
  const float in = clamp_unit(x);
  const std::uint64_t n = buffer_.size();
  if (n == 0) return in;
  buffer_[write_index_] = in;
  write_index_ = write_index_ + 1 >= n ? 0 : write_index_ + 1;
  if (increment_ == 0.0F) return in;

  const float p = phase_;
  const float p2 = fract(p + 0.5F);
  const double w = static_cast<double>(window_);
  const double max_delay = n >= 2 ? static_cast<double>(n - 2) : 0.0;
  const bool up = ratio_ >= 1.0F;
  const auto delay = [&](float q) {
    const double d = (up ? 1.0 - static_cast<double>(q) : static_cast<double>(q)) * w;
    return num::is_finite(d) ? std::clamp(d, 0.0, max_delay) : 0.0;
  };
  const double size = static_cast<double>(n);
  const double written = static_cast<double>(write_index_);
  const auto tap = [&](double d) {
    // written - d - 1 lies in [1 - n, n - 2], so one wrap brings it into [0, n).
    double r = written - d - 1.0;
    if (r < 0.0) r += size;
    if (!num::is_finite(r) || r >= size) r = 0.0;
    // r is in [0, n): truncation is the floor, and the wrap a comparison.
    std::uint64_t a = num::saturating_cast<std::uint64_t>(r);
    const double f = std::clamp(r - static_cast<double>(a), 0.0, 1.0);
    if (a >= n) a = 0;
    const std::uint64_t b = a + 1 == n ? 0 : a + 1;
    return (1.0 - f) * static_cast<double>(buffer_[a]) + f * static_cast<double>(buffer_[b]);
  };
  const auto tap1 = static_cast<float>(tap(delay(p)));
  const auto tap2 = static_cast<float>(tap(delay(p2)));

  const float g1 = 0.5F - 0.5F * std::cos(kTwoPi * fract(p));
  const float g2 = 0.5F - 0.5F * std::cos(kTwoPi * p2);
  const float y = (g1 * tap1 + g2 * tap2) / std::max(g1 + g2, 0.000001F);
  phase_ = fract(p + increment_);
  return clamp_unit(y);
}

}  // namespace fx_core::stretch::vocoder
