#include "onset_core/fft_bands.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base_core/num.hpp"
#include "lanes.hpp"

namespace onset_core::spectrum {
namespace {

namespace num = base_core::num;

constexpr float kEps = 1.1920929e-7F;
constexpr float kTwoPi = 2.0F * std::numbers::pi_v<float>;

// One radix-2 decimation-in-time stage of half-span H over N points. The
// sizes are compile-time constants so that the butterfly loop has a known trip
// count and vectorises; its two halves never overlap, hence the restrict
// pointers.
template <std::size_t N, std::size_t H>
void butterflies(float* __restrict re, float* __restrict im, const float* __restrict wr,
                 const float* __restrict wi) {
  for (std::size_t start = 0; start < N; start += 2 * H) {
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

// A stage of half-span H takes the twiddles e^(-i pi k / H) whatever the
// transform's size, so the 2048-point tables serve the half-size transform.
template <std::size_t H>
void stage(const FftTables& t, float* re, float* im) {
  butterflies<kFftSize / 2, H>(re, im, t.stage_re.data() + (H - 1), t.stage_im.data() + (H - 1));
}

float band_power(std::span<const float> m, std::size_t first, std::size_t last) {
  return lanes::sum(first, last + 1, [&](std::size_t k) { return m[k] * m[k]; });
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
  const float mean = lanes::sum(0, kFrameLength, [&](std::size_t i) { return frame[i]; }) /
                     static_cast<float>(kFrameLength);

  // The input is real: its even and odd samples go in as the real and
  // imaginary parts of a 1024-point transform, whose result is unpacked into
  // the 2048-point one below. The padded upper half leaves every odd slot of
  // the bit-reversed order empty, so the first two stages reduce to this:
  // slots 4g and 4g + 2 hold the points i and i + 256 (i the 10-bit reversal
  // of 4g), and the second stage's twiddles are 1 and -i.
  float* __restrict y = w.im.data();  // the windowed frame, until the transform reads it
  for (std::size_t i = 0; i < kFrameLength; ++i) y[i] = (frame[i] - mean) * t.window[i];
  float* __restrict re = w.re.data();
  float* __restrict im = w.im.data() + kFrameLength;
  for (std::size_t g = 0; g < kFrameLength / 4; ++g) {
    const std::size_t i = t.bit_reverse[4 * g] >> 1U;
    const float pr = y[2 * i], pi = y[2 * i + 1];
    const float qr = y[2 * i + kFrameLength / 2], qi = y[2 * i + kFrameLength / 2 + 1];
    re[4 * g] = pr + qr;
    im[4 * g] = pi + qi;
    re[4 * g + 1] = pr + qi;
    im[4 * g + 1] = pi - qr;
    re[4 * g + 2] = pr - qr;
    im[4 * g + 2] = pi - qi;
    re[4 * g + 3] = pr - qi;
    im[4 * g + 3] = pi + qr;
  }
  stage<4>(t, re, im);
  stage<8>(t, re, im);
  stage<16>(t, re, im);
  stage<32>(t, re, im);
  stage<64>(t, re, im);
  stage<128>(t, re, im);
  stage<256>(t, re, im);
  stage<512>(t, re, im);

  // X[k] = E[k] + e^(-2 pi i k / 2048) O[k], where E and O, the transforms
  // of the even and odd samples, come from Z[k] and conj(Z[1024 - k]); at
  // k = 0 and k = 1024 both are Z[0].
  constexpr std::size_t kHalf = kFftSize / 2;
  float* __restrict m = out.data();
  m[0] = std::fabs(re[0] + im[0]) / 512.0F;
  m[kHalf] = std::fabs(re[0] - im[0]) / 512.0F;
  for (std::size_t k = 1; k < kHalf; ++k) {
    const std::size_t j = kHalf - k;
    const float er = 0.5F * (re[k] + re[j]);
    const float ei = 0.5F * (im[k] - im[j]);
    const float odd_r = 0.5F * (im[k] + im[j]);
    const float odd_i = 0.5F * (re[j] - re[k]);
    const float c = t.cos[k];
    const float s = t.sin[k];
    const float xr = er + c * odd_r + s * odd_i;
    const float xi = ei + c * odd_i - s * odd_r;
    m[k] = std::sqrt(xr * xr + xi * xi) / 512.0F;
  }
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

std::array<std::size_t, 17> profile_edges(std::uint32_t sample_rate) {
  std::array<std::size_t, 17> edges{};
  const double width = static_cast<double>(sample_rate) / static_cast<double>(kFftSize);
  for (std::size_t b = 0; b < edges.size(); ++b) {
    const double hz = 40.0 * std::pow(400.0, static_cast<double>(b) / 16.0);  // 40 Hz .. 16 kHz
    const auto bin = static_cast<std::size_t>(std::lround(hz / width));
    // A bin or more per band while the bins last.
    edges[b] = std::clamp<std::size_t>(std::max(bin, b == 0 ? 1 : edges[b - 1] + 1), 1, kBinCount - 1);
  }
  edges[16] = std::max(edges[16], edges[15] + 1);
  return edges;
}

float band_energy(std::span<const float> m, std::size_t first, std::size_t last) {
  return std::sqrt(band_power(m, first, last));
}

float band_rms(std::span<const float> m, std::size_t first, std::size_t last) {
  return std::sqrt(band_power(m, first, last) / static_cast<float>(last - first + 1));
}

float log_flux(std::span<const float> cur, std::span<const float> prev, std::size_t first, std::size_t last,
               float gain) {
  return lanes::sum(first, last + 1, [&](std::size_t k) {
    return num::max_ignore_nan(
        lanes::log_normal(gain * cur[k] + 1.0F) - lanes::log_normal(gain * prev[k] + 1.0F), 0.0F);
  });
}

float band_flatness(std::span<const float> m, std::size_t first, std::size_t last) {
  // The mean of the logarithms as the logarithm of products of up to 16
  // floored magnitudes (each within 1e-8..2, so no product under- or
  // overflows an f64): one logarithm per 16 bins instead of one per bin.
  bool audible = false;
  double log_sum = 0.0;
  double sum = 0.0;
  for (std::size_t k = first; k <= last;) {
    double product = 1.0;
    for (const std::size_t end = std::min(k + 16, last + 1); k < end; ++k) {
      const double v = m[k];
      if (v > 1e-8) audible = true;
      const double floored = num::max_ignore_nan(v, 1e-8);
      product *= floored;
      sum += floored;
    }
    log_sum += std::log(product);
  }
  if (!audible || !(sum > 1e-12)) return 0.0F;
  const auto n = static_cast<double>(last - first + 1);
  return static_cast<float>(num::min_ignore_nan(std::exp(log_sum / n) / (sum / n), 1.0));
}

float centroid(std::span<const float> m, float bin_width) {
  const float weighted =
      lanes::sum(0, kBinCount, [&](std::size_t k) { return static_cast<float>(k) * bin_width * m[k]; });
  const float sum = lanes::sum(0, kBinCount, [&](std::size_t k) { return m[k]; });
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
