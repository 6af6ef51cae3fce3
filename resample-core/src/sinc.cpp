#include "resample_core/sinc.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>

#include "alloc.hpp"
#include "resample_core/playback.hpp"

namespace resample_core::sinc {
namespace {

constexpr std::size_t kTaps = kSincLength;
constexpr std::size_t kHalf = kTaps / 2;
constexpr std::size_t kPhases = kOversampling;
constexpr std::size_t kHistory = kTaps;          // input frames carried from chunk to chunk
constexpr std::size_t kEdge = kHistory + kTaps;  // history plus the head of a chunk

// Table position m covers distance d = m / kPhases - kHalf input samples from
// the output time, m = 0 .. kTaps * kPhases. The squared Blackman-Harris
// window spans the whole table. cutoff is relative to the input's Nyquist.
std::vector<float> build_rows(double cutoff) {
  constexpr std::size_t n = kTaps * kPhases;
  std::vector<double> table(n + 1);
  const double pi = std::numbers::pi;
  // Fill one half and mirror it, so the kernel is exactly symmetric.
  for (std::size_t m = 0; m <= n / 2; ++m) {
    const double x = static_cast<double>(m) / static_cast<double>(n);
    double w =
        0.35875 - 0.48829 * std::cos(2 * pi * x) + 0.14128 * std::cos(4 * pi * x) - 0.01168 * std::cos(6 * pi * x);
    w *= w;
    const double d = static_cast<double>(n / 2 - m) / static_cast<double>(kPhases);
    const double arg = pi * cutoff * d;
    const double s = d == 0.0 ? 1.0 : std::sin(arg) / arg;
    table[m] = table[n - m] = cutoff * s * w;
  }
  // Tap k of an output at fractional position f sits at distance f + (kHalf - 1) - k,
  // i.e. table position (kTaps - 1 - k) * kPhases + f * kPhases.
  std::vector<float> rows((kPhases + 1) * kTaps);
  for (std::size_t p = 0; p <= kPhases; ++p)
    for (std::size_t k = 0; k < kTaps; ++k)
      rows[p * kTaps + k] = static_cast<float>(table[(kTaps - 1 - k) * kPhases + p]);
  return rows;
}

// Four-float vectors (a GCC extension): every target lowers them to its own
// SIMD registers, or to scalar code, with the same per-lane arithmetic.
typedef float V4 __attribute__((vector_size(16)));
constexpr std::size_t kWidth = 4;

inline V4 load(const float* p) {
  V4 v;
  std::memcpy(&v, p, sizeof v);  // unaligned load
  return v;
}

// Sixteen running sums per channel (four vectors), combined in a fixed order:
// nothing is reassociated, so results do not depend on the instruction set,
// and four independent chains hide the latency of the additions.
struct Sums {
  V4 s0{}, s1{}, s2{}, s3{};
  float total() const {
    const V4 s = (s0 + s2) + (s1 + s3);
    return (s[0] + s[2]) + (s[1] + s[3]);
  }
};

// Coefficient k is the linear interpolation r0[k] + a * (r1[k] - r0[k])
// between two table rows; every path below computes exactly that expression.
inline V4 coefficient(const float* r0, const float* r1, std::size_t k, V4 a) {
  const V4 lo = load(r0 + k);
  return lo + a * (load(r1 + k) - lo);
}

template <std::size_t N>
inline void dot_blend(const float* const (&x)[N], const float* r0, const float* r1, float alpha, Sums (&sums)[N]) {
  const V4 a = {alpha, alpha, alpha, alpha};
  for (std::size_t k = 0; k < kTaps; k += 4 * kWidth) {
    const V4 c0 = coefficient(r0, r1, k, a);
    const V4 c1 = coefficient(r0, r1, k + kWidth, a);
    const V4 c2 = coefficient(r0, r1, k + 2 * kWidth, a);
    const V4 c3 = coefficient(r0, r1, k + 3 * kWidth, a);
    for (std::size_t ch = 0; ch < N; ++ch) {
      sums[ch].s0 += load(x[ch] + k) * c0;
      sums[ch].s1 += load(x[ch] + k + kWidth) * c1;
      sums[ch].s2 += load(x[ch] + k + 2 * kWidth) * c2;
      sums[ch].s3 += load(x[ch] + k + 3 * kWidth) * c3;
    }
  }
}

// Blends a whole row at once: ready rows per phase, and scratch rows for
// more than two channels, followed by one dot per channel.
inline void blend(float* out, const float* r0, const float* r1, float alpha) {
  const V4 a = {alpha, alpha, alpha, alpha};
  for (std::size_t k = 0; k < kTaps; k += kWidth) {
    const V4 c = coefficient(r0, r1, k, a);
    std::memcpy(out + k, &c, sizeof c);
  }
}

inline float dot(const float* x, const float* c) {
  Sums sums;
  for (std::size_t k = 0; k < kTaps; k += 4 * kWidth) {
    sums.s0 += load(x + k) * load(c + k);
    sums.s1 += load(x + k + kWidth) * load(c + k + kWidth);
    sums.s2 += load(x + k + 2 * kWidth) * load(c + k + 2 * kWidth);
    sums.s3 += load(x + k + 3 * kWidth) * load(c + k + 3 * kWidth);
  }
  return sums.total();
}

// Two channels against one row: the same sums as dot() on each, with the
// coefficients loaded once for both.
inline void dot2(const float* x0, const float* x1, const float* c, float& out0, float& out1) {
  Sums a;
  Sums b;
  for (std::size_t k = 0; k < kTaps; k += 4 * kWidth) {
    const V4 c0 = load(c + k);
    const V4 c1 = load(c + k + kWidth);
    const V4 c2 = load(c + k + 2 * kWidth);
    const V4 c3 = load(c + k + 3 * kWidth);
    a.s0 += load(x0 + k) * c0;
    a.s1 += load(x0 + k + kWidth) * c1;
    a.s2 += load(x0 + k + 2 * kWidth) * c2;
    a.s3 += load(x0 + k + 3 * kWidth) * c3;
    b.s0 += load(x1 + k) * c0;
    b.s1 += load(x1 + k + kWidth) * c1;
    b.s2 += load(x1 + k + 2 * kWidth) * c2;
    b.s3 += load(x1 + k + 3 * kWidth) * c3;
  }
  out0 = a.total();
  out1 = b.total();
}

// Rates whose reduced output step is at most this many get one ready row of
// coefficients per phase (256 taps of 4 bytes each): 147 for 48000 -> 44100,
// 160 for 44100 -> 48000.
constexpr std::uint64_t kMaxReadyPhases = 1024;

struct TablePosition {
  std::size_t row;  // 0 .. kPhases - 1
  float weight;     // of row + 1
};

// Fractional position phase / den of an input frame, in table rows.
inline TablePosition table_position(std::uint64_t phase, std::uint64_t den) {
  const u128 scaled = u128{phase} * kPhases;
  const auto row = static_cast<std::size_t>(scaled / den);
  const auto rest = static_cast<std::uint64_t>(scaled % den);
  return {row, static_cast<float>(static_cast<double>(rest) / static_cast<double>(den))};
}

bool usable_ratio(double ratio) {
  if (!std::isnormal(ratio) || ratio <= 0.0) return false;
  const double inverse = 1.0 / ratio;
  return std::isfinite(inverse) && inverse != 0.0;
}

}  // namespace

std::expected<Resampler, std::string> Resampler::create(std::uint32_t input_rate, std::uint32_t output_rate,
                                                        double max_relative_ratio, std::size_t chunk_size,
                                                        std::size_t channels) {
  if (input_rate == 0 || output_rate == 0) return std::unexpected(std::string("sample rates must be positive"));
  if (!(max_relative_ratio >= 1.0) || !std::isfinite(max_relative_ratio))
    return std::unexpected(std::string("largest relative ratio must be finite and at least 1"));
  if (chunk_size == 0) return std::unexpected(std::string("chunk size must be at least one frame"));
  if (channels == 0) return std::unexpected(std::string("at least one channel is needed"));

  const std::uint64_t g = std::gcd(input_rate, output_rate);
  Resampler r;
  r.in_step_ = input_rate / g;
  r.out_step_ = output_rate / g;
  // Output times of one chunk fall in a span of chunk_size input frames:
  // at most ceil(chunk_size * out / in) of them.
  const u128 most = (u128{chunk_size} * r.out_step_ + r.in_step_ - 1) / r.in_step_;
  if (most > (u128{1} << 60) / channels) return std::unexpected(std::string("output per chunk is too large"));
  r.chunk_ = chunk_size;
  r.channels_ = channels;
  r.output_max_ = static_cast<std::size_t>(most);
  r.per_phase_ = r.out_step_ <= kMaxReadyPhases;
  const bool made = base_core::alloc::attempt([&] {
    auto table = build_rows(kCutoff * std::min(1.0, r.ratio()));
    if (r.per_phase_) {
      std::vector<float> ready(r.out_step_ * kTaps);
      for (std::uint64_t phase = 0; phase < r.out_step_; ++phase) {
        const auto [p, a] = table_position(phase, r.out_step_);
        blend(ready.data() + phase * kTaps, table.data() + p * kTaps, table.data() + (p + 1) * kTaps, a);
      }
      table = std::move(ready);
    }
    r.rows_ = std::make_shared<const std::vector<float>>(std::move(table));
    r.edge_.assign(channels * kEdge, 0.0F);
    r.coefficients_.assign(kTaps, 0.0F);
  });
  if (!made) return std::unexpected(std::string("out of memory for the filter tables"));
  return r;
}

std::expected<std::size_t, std::string> Resampler::process(std::span<const std::span<const float>> input,
                                                           std::span<const std::span<float>> output) {
  if (input.size() != channels_ || output.size() != channels_)
    return std::unexpected("expected " + std::to_string(channels_) + " input and output channels, got " +
                           std::to_string(input.size()) + " and " + std::to_string(output.size()));
  for (std::size_t ch = 0; ch < channels_; ++ch) {
    if (input[ch].size() != chunk_)
      return std::unexpected("input channel " + std::to_string(ch) + " holds " + std::to_string(input[ch].size()) +
                             " frames instead of " + std::to_string(chunk_));
    if (output[ch].size() < output_max_)
      return std::unexpected("output channel " + std::to_string(ch) + " holds " + std::to_string(output[ch].size()) +
                             " frames, fewer than " + std::to_string(output_max_));
  }
  if (received_ > std::numeric_limits<std::uint64_t>::max() / 2 - chunk_)
    return std::unexpected(std::string("input position out of range"));

  const std::uint64_t before = received_;
  const std::uint64_t after = received_ + chunk_;
  const std::size_t head = std::min(chunk_, kTaps);
  for (std::size_t ch = 0; ch < channels_; ++ch)
    std::copy_n(input[ch].data(), head, edge_.data() + ch * kEdge + kHistory);

  const float* rows = rows_->data();
  float* coef = coefficients_.data();
  std::size_t written = 0;
  // next_frame_ + kHalf >= before holds on entry: the previous call stopped
  // at the first output whose look-ahead was missing.
  while (next_frame_ + kHalf < after) {
    const std::uint64_t n = next_frame_;
    const float* r0;
    const float* r1;
    float a = 0.0F;
    if (per_phase_) {
      r0 = rows + next_phase_ * kTaps;
      r1 = r0;
    } else {
      const auto [p, alpha] = table_position(next_phase_, out_step_);
      r0 = rows + p * kTaps;
      r1 = r0 + kTaps;
      a = alpha;
    }

    // First tap at input frame n - (kHalf - 1).
    const bool inside = n >= before + (kHalf - 1);
    const std::size_t offset = inside ? static_cast<std::size_t>(n - (kHalf - 1) - before)
                                      : static_cast<std::size_t>(n + kHistory - (kHalf - 1) - before);
    const auto taps = [&](std::size_t ch) {
      return inside ? input[ch].data() + offset : edge_.data() + ch * kEdge + offset;
    };
    if (per_phase_ && channels_ == 2) {
      dot2(taps(0), taps(1), r0, output[0][written], output[1][written]);
    } else if (per_phase_) {
      for (std::size_t ch = 0; ch < channels_; ++ch) output[ch][written] = dot(taps(ch), r0);
    } else if (channels_ == 1) {
      const float* const x[1] = {taps(0)};
      Sums sums[1];
      dot_blend(x, r0, r1, a, sums);
      output[0][written] = sums[0].total();
    } else if (channels_ == 2) {
      const float* const x[2] = {taps(0), taps(1)};
      Sums sums[2];
      dot_blend(x, r0, r1, a, sums);
      output[0][written] = sums[0].total();
      output[1][written] = sums[1].total();
    } else {
      blend(coef, r0, r1, a);
      for (std::size_t ch = 0; ch < channels_; ++ch) output[ch][written] = dot(taps(ch), coef);
    }
    ++written;
    next_phase_ += in_step_;
    next_frame_ += next_phase_ / out_step_;
    next_phase_ %= out_step_;
  }

  // Keep the last kHistory frames of (history, chunk).
  for (std::size_t ch = 0; ch < channels_; ++ch) {
    float* e = edge_.data() + ch * kEdge;
    if (chunk_ >= kHistory)
      std::copy_n(input[ch].data() + (chunk_ - kHistory), kHistory, e);
    else
      std::copy(e + chunk_, e + chunk_ + kHistory, e);
  }
  received_ = after;
  return written;
}

std::expected<void, ResampleError> resample_frames(const pcm_core::AudioBuffer& source, std::uint32_t output_rate,
                                                   std::uint64_t required_frames, std::vector<float>& left,
                                                   std::vector<float>& right) {
  const double ratio = static_cast<double>(output_rate) / static_cast<double>(source.sample_rate);
  auto created = Resampler::create(source.sample_rate, output_rate, kMaxRelativeRatio, kPlaybackChunk, 2);
  if (!created) return std::unexpected(ResampleError::resample_failed(created.error()));
  Resampler& resampler = *created;

  std::vector<float> in_left, in_right, out_left, out_right;
  const std::size_t out_max = resampler.output_frames_max();
  if (auto r = detail::checked_zeros(in_left, kPlaybackChunk, "resampler left input workspace"); !r) return r;
  if (auto r = detail::checked_zeros(in_right, kPlaybackChunk, "resampler right input workspace"); !r) return r;
  if (auto r = detail::checked_zeros(out_left, out_max, "resampler left output workspace"); !r) return r;
  if (auto r = detail::checked_zeros(out_right, out_max, "resampler right output workspace"); !r) return r;
  if (auto r = detail::checked_reserve(left, u128{left.size()} + required_frames, "left playback channel"); !r)
    return r;
  if (auto r = detail::checked_reserve(right, u128{right.size()} + required_frames, "right playback channel"); !r)
    return r;

  const std::uint64_t channels = source.channels();
  const std::uint64_t source_frames = channels == 0 ? 0 : source.samples.size() / channels;
  const std::span<const float> inputs[2] = {in_left, in_right};
  const std::span<float> outputs[2] = {out_left, out_right};
  std::uint64_t written = 0;

  auto run_chunk = [&]() -> std::expected<void, ResampleError> {
    auto produced = resampler.process(inputs, outputs);
    if (!produced) return std::unexpected(ResampleError::resample_failed(produced.error()));
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(*produced, required_frames - written));
    left.insert(left.end(), out_left.begin(), out_left.begin() + static_cast<std::ptrdiff_t>(take));
    right.insert(right.end(), out_right.begin(), out_right.begin() + static_cast<std::ptrdiff_t>(take));
    written += take;
    return {};
  };

  std::uint64_t position = 0;
  while (position < source_frames && written < required_frames) {
    for (std::size_t i = 0; i < kPlaybackChunk; ++i) {
      const std::uint64_t frame = position + i;
      if (channels != 0 && frame < source_frames) {
        const auto [l, r] = frames::frame_at(source, frame);
        in_left[i] = l;
        in_right[i] = r;
      } else {
        in_left[i] = in_right[i] = 0.0F;
      }
    }
    if (auto r = run_chunk(); !r) return r;
    position = position > std::numeric_limits<std::uint64_t>::max() - kPlaybackChunk
                   ? std::numeric_limits<std::uint64_t>::max()
                   : position + kPlaybackChunk;
  }

  // One chunk of silence releases the frames still waiting for look-ahead.
  if (written < required_frames) {
    const double inverse = 1.0 / ratio;
    const bool flush_allowed =
        out_max >= 1 && out_max <= 196618 && usable_ratio(ratio) && std::isfinite(inverse) && inverse != 0.0 &&
        output_rate != 0 && (std::uint64_t{source.sample_rate} + output_rate - 1) / output_rate + 258 <= kPlaybackChunk;
    if (flush_allowed) {
      std::fill(in_left.begin(), in_left.end(), 0.0F);
      std::fill(in_right.begin(), in_right.end(), 0.0F);
      if (auto r = run_chunk(); !r) return r;
    }
  }

  if (written != required_frames)
    return std::unexpected(ResampleError::resample_failed("resampler produced " + std::to_string(written) + " of " +
                                                          std::to_string(required_frames) + " required frames"));
  return {};
}

}  // namespace resample_core::sinc
