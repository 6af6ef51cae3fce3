#include "onset_core/fft_bands.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base_core/num.hpp"

namespace onset_core::spectrum {
namespace {

namespace num = base_core::num;

constexpr float kEps = 1.1920929e-7F;
constexpr float kTwoPi = 2.0F * std::numbers::pi_v<float>;

// One radix-2 decimation-in-time stage of half-span H. The half-span is a
// compile-time constant so that the butterfly loop has a known trip count and
// vectorises; its two halves never overlap, hence the restrict pointers.
template <std::size_t H>
void butterflies(float* __restrict re, float* __restrict im, const float* __restrict wr,
                 const float* __restrict wi) {
  for (std::size_t start = 0; start < kFftSize; start += 2 * H) {
    float* __restrict ar = re + start;
    float* __restrict ai = im + start;
    float* __restrict br = re + start + H;
    float* __restrict bi = im + start + H;
    for (std::size_t k = 0; k < H; ++k) {
      const float xr = br[k];
      const float xi = bi[k];
      const float tr = xr * wr[k] - xi * wi[k];
      const float ti = xr * wi[k] + xi * wr[k];
      const float ur = ar[k];
      const float ui = ai[k];
      ar[k] = ur + tr;
      ai[k] = ui + ti;
      br[k] = ur - tr;
      bi[k] = ui - ti;
    }
  }
}

template <std::size_t H>
void stage(const FftTables& t, FftWork& w) {
  butterflies<H>(w.re.data(), w.im.data(), t.stage_re.data() + (H - 1), t.stage_im.data() + (H - 1));
}

float band_power(std::span<const float> m, std::size_t first, std::size_t last) {
  float s = 0.0F;
  for (std::size_t k = first; k <= last; ++k) s += m[k] * m[k];
  return s;
}

}  // namespace

FftTables::FftTables() {
  for (std::size_t i = 0; i < kFrameLength; ++i)
    window[i] = 0.5F * (1.0F - std::cos(kTwoPi * static_cast<float>(i) / static_cast<float>(kFrameLength)));
  for (std::size_t i = 0; i < kFftSize / 2; ++i) {
    const float angle = kTwoPi * static_cast<float>(i) / static_cast<float>(kFftSize);
    cos[i] = std::cos(angle);
    sin[i] = std::sin(angle);
  }
  for (std::size_t i = 0; i < kFftSize; ++i) {
    std::size_t r = 0;
    for (std::size_t b = 0; b < 11; ++b) r |= ((i >> b) & 1U) << (10 - b);
    bit_reverse[i] = static_cast<std::uint16_t>(r);
  }
  for (std::size_t h = 1; h < kFftSize; h *= 2) {
    const std::size_t step = (kFftSize / 2) / h;
    for (std::size_t k = 0; k < h; ++k) {
      stage_re[h - 1 + k] = cos[k * step];
      stage_im[h - 1 + k] = -sin[k * step];
    }
  }
}

void magnitude_spectrum(const FftTables& t, std::span<const float, kFrameLength> frame, FftWork& w, Spectrum& out) {
  float sum = 0.0F;
  for (const float x : frame) sum += x;
  const float mean = sum / static_cast<float>(kFrameLength);

  // The upper half of the padded input and every imaginary part are zero, so
  // the first two stages reduce to this. Frame samples i and i + 512 (i < 512)
  // land on the bit-reversed slots p and p + 2 of one group of four; the first
  // stage (w = 1) copies each into its odd neighbour, the second applies
  // w = 1 and w = e^(-i pi / 2) from the table. Only the signs of zero results
  // can differ from the full butterflies, which no magnitude sees.
  float* __restrict re = w.re.data();
  float* __restrict im = w.im.data();
  const float wr = t.stage_re[2];
  const float wi = t.stage_im[2];
  constexpr std::size_t kHalf = kFrameLength / 2;
  for (std::size_t i = 0; i < kHalf; ++i) {
    const std::size_t p = t.bit_reverse[i];
    const float y0 = (frame[i] - mean) * t.window[i];
    const float y1 = (frame[i + kHalf] - mean) * t.window[i + kHalf];
    const float tr = y1 * wr;
    const float ti = y1 * wi;
    re[p] = y0 + y1;
    im[p] = 0.0F;
    re[p + 1] = y0 + tr;
    im[p + 1] = ti;
    re[p + 2] = y0 - y1;
    im[p + 2] = 0.0F;
    re[p + 3] = y0 - tr;
    im[p + 3] = -ti;
  }
  stage<4>(t, w);
  stage<8>(t, w);
  stage<16>(t, w);
  stage<32>(t, w);
  stage<64>(t, w);
  stage<128>(t, w);
  stage<256>(t, w);
  stage<512>(t, w);
  stage<1024>(t, w);

  float* __restrict m = out.data();
  for (std::size_t k = 0; k < kBinCount - 1; ++k) m[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]) / 512.0F;
  constexpr std::size_t kNyquist = kBinCount - 1;
  m[kNyquist] = std::sqrt(re[kNyquist] * re[kNyquist] + im[kNyquist] * im[kNyquist]) / 512.0F;
}

BandBins BandBins::for_rate(std::uint32_t sample_rate) {
  struct Edges {
    float lo, hi;
  };
  static constexpr std::array<Edges, kBandCount> kEdges = {{{35, 84},
                                                            {84, 156},
                                                            {156, 320},
                                                            {1150, 3600},
                                                            {2800, 6500},
                                                            {7500, 16500},
                                                            {35, 115},
                                                            {100, 340},
                                                            {5000, 16500},
                                                            {40, 320}}};
  constexpr std::uint64_t kTop = kBinCount - 1;
  BandBins bins;
  bins.bin_width = static_cast<float>(sample_rate) / static_cast<float>(kFftSize);
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const std::uint64_t lo = num::round_to<std::uint64_t>(kEdges[b].lo / bins.bin_width);
    const std::uint64_t hi = num::round_to<std::uint64_t>(kEdges[b].hi / bins.bin_width);
    const std::uint64_t first = std::min<std::uint64_t>(std::max<std::uint64_t>(lo, 1), kTop);
    const std::uint64_t last = std::min(std::max(std::min(hi, kTop), first), kTop);
    bins.bands[b] = BinRange{static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
  }
  return bins;
}

float band_energy(std::span<const float> m, std::size_t first, std::size_t last) {
  return std::sqrt(band_power(m, first, last));
}

float band_rms(std::span<const float> m, std::size_t first, std::size_t last) {
  return std::sqrt(band_power(m, first, last) / static_cast<float>(last - first + 1));
}

float log_flux(std::span<const float> cur, std::span<const float> prev, std::size_t first, std::size_t last,
               float gain) {
  float s = 0.0F;
  for (std::size_t k = first; k <= last; ++k)
    s += num::max_ignore_nan(std::log(gain * cur[k] + 1.0F) - std::log(gain * prev[k] + 1.0F), 0.0F);
  return s;
}

float band_flatness(std::span<const float> m, std::size_t first, std::size_t last) {
  bool audible = false;
  double log_sum = 0.0;
  double sum = 0.0;
  for (std::size_t k = first; k <= last; ++k) {
    const double v = m[k];
    if (v > 1e-8) audible = true;
    const double floored = num::max_ignore_nan(v, 1e-8);
    log_sum += std::log(floored);
    sum += floored;
  }
  if (!audible || !(sum > 1e-12)) return 0.0F;
  const auto n = static_cast<double>(last - first + 1);
  return static_cast<float>(num::min_ignore_nan(std::exp(log_sum / n) / (sum / n), 1.0));
}

float centroid(std::span<const float> m, float bin_width) {
  float weighted = 0.0F;
  float sum = 0.0F;
  for (std::size_t k = 0; k < kBinCount; ++k) {
    weighted += static_cast<float>(k) * bin_width * m[k];
    sum += m[k];
  }
  return sum > kEps ? weighted / sum : 0.0F;
}

std::pair<float, float> band_peak(std::span<const float> m, std::size_t first, std::size_t last, float bin_width) {
  std::size_t peak = first;
  float maximum = 0.0F;
  float sum = 0.0F;
  for (std::size_t k = first; k <= last; ++k) {
    if (m[k] > maximum) {
      maximum = m[k];
      peak = k;
    }
    sum += m[k];
  }
  auto position = static_cast<float>(peak);
  if (first < peak && peak < last) {
    const float c = m[peak - 1] - 2.0F * m[peak] + m[peak + 1];
    if (std::fabs(c) > 1e-9F)
      position += num::clamp_pass_nan((m[peak - 1] - m[peak + 1]) * 0.5F / c, -0.5F, 0.5F);
  }
  const float mean = sum / static_cast<float>(last - first + 1);
  return {bin_width * position, mean > kEps ? maximum / mean : 0.0F};
}

}  // namespace onset_core::spectrum
