/*
 * Describes drum strokes by the shape of their sound and evens out the probabilities of strokes
 * that sound alike. The first function turns the band profiles around one stroke into logarithms
 * of ratios to its own loudness. The second takes such descriptors for all strokes at once, and
 * gives each stroke a weighted mean of its own probabilities and those of its nearest likes within
 * 20 s.
 */
#include "onset_core/likeness.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "base_core/num.hpp"
#include "onset_core/classify.hpp"

namespace onset_core::likeness {
namespace {

namespace num = base_core::num;

constexpr std::size_t kLikes = 5;  // besides the stroke itself
constexpr double kReachMs = 20000.0;
// A like's weight falls off steeply with its distance: a stroke with no like
// in the song (a piece played once or twice) keeps its own decisions.
constexpr float kSpread = 0.1F;

}  // namespace

Descriptor describe(std::span<const BandProfile> profiles, std::size_t n, std::uint32_t sample_rate) {
  // Offsets are counted at 44.1 kHz and cover the same time at any rate.
  // Before the start lies silence; past the end, the last frame.
  static constexpr BandProfile kSilence{};
  // Signed, so that a frame before the start shows as negative: n = 2 with k = -5 gives -3, which
  // is silence. There must be at least one profile.
  const auto frame = [&](long k) -> const BandProfile& {
    const long i = static_cast<long>(n) + k;
    if (i < 0) return kSilence;
    return profiles[static_cast<std::size_t>(std::min(i, static_cast<long>(profiles.size()) - 1))];
  };
  const auto at = [&](long offset) -> const BandProfile& {
    return frame(classify::frames_at_rate(offset, sample_rate));
  };
  // Both ends are included, so -5 to -2 is four frames at 44.1 kHz.
  const auto mean = [&](long from, long to, std::size_t b) {
    float sum = 0.0F;
    int count = 0;
    for (long k = classify::frames_at_rate(from, sample_rate); k <= classify::frames_at_rate(to, sample_rate);
         ++k, ++count)
      sum += frame(k)[b];
    return sum / static_cast<float>(std::max(count, 1));
  };
  std::array<float, kProfileBands> rise{}, ring{};
  float loudness = 0.0F;
  for (std::size_t b = 0; b < kProfileBands; ++b) {
    float peak = 0.0F;
    for (long k = 0; k <= 2; ++k) peak = num::max_ignore_nan(peak, at(k)[b]);
    // Offset -1 counts neither as peak nor as background. A band that falls gets 0, not a negative
    // rise.
    rise[b] = num::max_ignore_nan(peak - mean(-5, -2, b), 0.0F);
    ring[b] = mean(7, 16, b);
    loudness += peak;
  }
  loudness = num::max_ignore_nan(loudness, 1e-9F);
  Descriptor d{};
  for (std::size_t b = 0; b < kProfileBands; ++b) {
    // The added 1e-4 keeps the logarithm finite for a band without any rise, which gets about
    // -9.2.
    d[b] = std::log(rise[b] / loudness + 1e-4F);
    d[kProfileBands + b] = std::log(ring[b] / loudness + 1e-4F);
  }
  // One non-finite value would spoil every distance this stroke takes part in.
  for (float& v : d)
    if (!num::is_finite(v)) v = 0.0F;
  return d;
}

// The three spans run in parallel, one entry per stroke, with frames ascending. Means are taken
// from the input and never from out, so no smoothed value feeds another.
std::vector<candidate::Probabilities> smoothed(std::span<const candidate::Probabilities> probabilities,
                                               std::span<const Descriptor> descriptors,
                                               std::span<const std::uint64_t> frames, std::uint32_t sample_rate) {
  const std::size_t count = probabilities.size();
  std::vector<candidate::Probabilities> out(probabilities.begin(), probabilities.end());
  const auto reach = classify::frames_for_ms(kReachMs, sample_rate);
  std::vector<std::pair<float, std::size_t>> near;  // distance, stroke
  // Both ends only move forward; lo stops at i at the latest, so it needs no bounds check.
  std::size_t lo = 0, hi = 0;
  for (std::size_t i = 0; i < count; ++i) {
    while (frames[lo] + reach < frames[i]) ++lo;
    while (hi < count && frames[hi] <= frames[i] + reach) ++hi;
    near.clear();
    for (std::size_t j = lo; j < hi; ++j) {
      float d = 0.0F;
      for (std::size_t k = 0; k < kDescriptorSize; ++k) {
        const float e = descriptors[i][k] - descriptors[j][k];
        d += e * e;
      }
      near.emplace_back(d / static_cast<float>(kDescriptorSize), j);
    }
    // The likest first, the earlier on equal distances: a fixed order.
    const std::size_t keep = std::min(near.size(), kLikes + 1);
    std::partial_sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(keep), near.end());
    candidate::Probabilities sum{};
    float total = 0.0F;
    for (std::size_t r = 0; r < keep; ++r) {
      // Distance 0, as to the stroke itself, weighs 1, distance 0.1 about 0.37 and 0.5 under 0.01.
      const float w = std::exp(-near[r].first / kSpread);
      const candidate::Probabilities& p = probabilities[near[r].second];
      sum.hit += w * p.hit;
      sum.kick += w * p.kick;
      sum.snare += w * p.snare;
      sum.tom += w * p.tom;
      sum.closed_hat += w * p.closed_hat;
      sum.open_hat += w * p.open_hat;
      sum.pedal_hat += w * p.pedal_hat;
      sum.ride += w * p.ride;
      sum.crash += w * p.crash;
      total += w;
    }
    // Written as a negation so that a NaN total also keeps the stroke's own probabilities.
    if (!(total > 0.0F)) continue;
    for (float* v : {&sum.hit, &sum.kick, &sum.snare, &sum.tom, &sum.closed_hat, &sum.open_hat, &sum.pedal_hat,
                     &sum.ride, &sum.crash})
      *v /= total;
    out[i] = sum;
  }
  return out;
}

}  // namespace onset_core::likeness
