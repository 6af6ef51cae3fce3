#include "onset_core/features.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <tuple>
#include <utility>

#include "base_core/alloc.hpp"
#include "base_core/num.hpp"
#include "onset_core/fft_bands.hpp"
#include "lanes.hpp"

namespace onset_core::percussion {
namespace {

namespace num = base_core::num;
using spectrum::BinRange;
using spectrum::kFrameLength;
using spectrum::kHop;
using spectrum::Spectrum;

float rise(float cur, float prev) { return num::max_ignore_nan(cur - prev, 0.0F); }

// ln(g m[k] + 1) of one band, kept per frame so that each log is taken once.
struct LogBand {
  BinRange bins;
  float gain;
  std::array<Spectrum, 2> logs{};  // zero, the logarithms of silence, before the first frame
  std::size_t cur = 0;  // index of this frame's logarithms; the other holds the previous frame's

  void take(const Spectrum& m) {
    Spectrum& out = logs[cur];
    for (std::size_t k = bins.first; k <= bins.last; ++k) out[k] = lanes::log_normal(gain * m[k] + 1.0F);
  }
  // The same sum as spectrum::log_flux, from the kept logarithms.
  float flux() const {
    const Spectrum& c = logs[cur];
    const Spectrum& p = logs[cur ^ 1U];
    return lanes::sum(bins.first, bins.last + 1, [&](std::size_t k) { return num::max_ignore_nan(c[k] - p[k], 0.0F); });
  }
  void next() { cur ^= 1U; }
  float count() const { return static_cast<float>(bins.count()); }
};

// Everything reused from frame to frame, allocated once per analysis.
struct Workspace {
  explicit Workspace(const spectrum::BandBins& b)
      : kick{b[spectrum::B6], 12.0F, {}, 0},
        mid_low{b[spectrum::B7], 18.0F, {}, 0},
        mid_high{b[spectrum::B3], 16.0F, {}, 0},
        hat{b[spectrum::B8], 85.0F, {}, 0} {}

  spectrum::FftTables tables;
  spectrum::FftWork work{};
  Spectrum spectrum{};
  Spectrum previous{};  // neighbour_max of the frame before
  LogBand kick, mid_low, mid_high, hat;
};

// The bins of lo..hi Hz at the rate's bin width, within 1..1023 (so that
// each bin has neighbours).
BinRange range_of(float lo, float hi, float bin_width) {
  const auto bin = [&](float hz) {
    return std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(hz / bin_width)), 1, spectrum::kBinCount - 2);
  };
  return {bin(lo), std::max(bin(lo), bin(hi))};
}

// The louder of each bin and its neighbours, bins 1..last: what a frame's
// rise is taken over, so that a partial that wavers is no rise.
void neighbour_max(const Spectrum& m, Spectrum& out, std::size_t last) {
  // std::max's references compile to a branch per bin; values as below are
  // the same maxima and vectorise.
  for (std::size_t k = 1; k <= last; ++k) {
    const float a = m[k - 1], b = m[k], c = m[k + 1];
    const float ab = a < b ? b : a;
    out[k] = ab < c ? c : ab;
  }
}

// Of the rises d of the bins over `before` (neighbour_max of the frame
// before): (sum d)^2 / (count x sum d^2), 1 when every bin rose alike, 1 /
// count when one did; and sum d.
std::pair<float, float> rise_spread(const Spectrum& m, const Spectrum& before, const BinRange& r) {
  std::array<float, lanes::kLanes> sum{}, squares{};
  std::size_t k = r.first;
  const auto take = [&](std::size_t i, std::size_t l) {
    const float d = std::max(m[i] - before[i], 0.0F);
    sum[l] += d;
    squares[l] += d * d;
  };
  for (; k + lanes::kLanes <= r.last + 1; k += lanes::kLanes)
    for (std::size_t l = 0; l < lanes::kLanes; ++l) take(k + l, l);
  for (std::size_t l = 0; k <= r.last; ++k, ++l) take(k, l);
  const float total = lanes::fold(sum), square_total = lanes::fold(squares);
  if (!(square_total > 0.0F)) return {0.0F, total};
  return {num::min_ignore_nan(total * total / (static_cast<float>(r.count()) * square_total), 1.0F), total};
}

// Sum of squares of a band, shared by its energy and its RMS.
float power(const Spectrum& m, const BinRange& r) {
  return lanes::sum(r.first, r.last + 1, [&](std::size_t k) { return m[k] * m[k]; });
}

}  // namespace

std::expected<std::vector<FrameFeatures>, OnsetError> frame_features(std::span<const float> mono,
                                                                     std::uint32_t sample_rate,
                                                                     std::vector<BandProfile>* profiles) {
  std::vector<FrameFeatures> frames;
  if (profiles) profiles->clear();
  if (mono.size() < kFrameLength) return frames;
  const std::size_t count = (mono.size() - kFrameLength) / kHop + 1;
  const spectrum::BandBins bins = spectrum::BandBins::for_rate(sample_rate);
  const auto profile_edges = spectrum::profile_edges(sample_rate);
  std::unique_ptr<Workspace> ws;
  if (!base_core::alloc::attempt([&] {
        frames.reserve(count);
        if (profiles) profiles->reserve(count);
        ws = std::make_unique<Workspace>(bins);
      })) {
    return std::unexpected(
        OnsetError::allocation_failed("drum analysis frames", num::saturating_mul(count, sizeof(FrameFeatures))));
  }

  const float w = bins.bin_width;
  const BinRange& b0 = bins[spectrum::B0];
  const BinRange& b1 = bins[spectrum::B1];
  const BinRange& b2 = bins[spectrum::B2];
  const BinRange& b3 = bins[spectrum::B3];
  const BinRange& b4 = bins[spectrum::B4];
  const BinRange& b5 = bins[spectrum::B5];
  const BinRange& b9 = bins[spectrum::B9];
  const std::array<BinRange, 3> spread_ranges = {range_of(40.0F, 340.0F, w), range_of(340.0F, 2800.0F, w),
                                                 range_of(2800.0F, 11000.0F, w)};
  const auto rms_of = [](float power_sum, const BinRange& r) {
    return std::sqrt(power_sum / static_cast<float>(r.count()));
  };

  // The signal is taken as coming out of silence: the first frame rises from
  // zero energies and a zero log-spectrum (ln 1), so a stroke cut in at its
  // attack is still heard as one.
  FrameFeatures prev{};
  for (std::size_t i = 0; i < count; ++i) {
    const std::span<const float, kFrameLength> x{mono.data() + i * kHop, kFrameLength};
    const Spectrum& m = ws->spectrum;
    spectrum::magnitude_spectrum(ws->tables, x, ws->work, ws->spectrum);

    FrameFeatures f;
    const float p2 = power(m, b2);
    const float p3 = power(m, b3);
    const float p4 = power(m, b4);
    const float p5 = power(m, b5);
    f.e_sub = std::sqrt(power(m, b0));
    f.e_low = std::sqrt(power(m, b1));
    f.e_lowmid = std::sqrt(p2);
    f.e_himid = std::sqrt(p3);
    f.e_pres = std::sqrt(p4);
    f.e_air = std::sqrt(p5);
    f.r_lowmid = rms_of(p2, b2);
    f.r_himid = rms_of(p3, b3);
    f.r_pres = rms_of(p4, b4);
    f.r_air = rms_of(p5, b5);

    ws->kick.take(m);
    ws->mid_low.take(m);
    ws->mid_high.take(m);
    ws->hat.take(m);
    f.d_sub = rise(f.e_sub, prev.e_sub);
    f.d_low = rise(f.e_low, prev.e_low);
    f.d_lowmid = rise(f.e_lowmid, prev.e_lowmid);
    f.d_himid = rise(f.e_himid, prev.e_himid);
    f.d_pres = rise(f.e_pres, prev.e_pres);
    f.d_air = rise(f.e_air, prev.e_air);
    f.dr_lowmid = rise(f.r_lowmid, prev.r_lowmid);
    f.dr_himid = rise(f.r_himid, prev.r_himid);
    f.dr_air = rise(f.r_air, prev.r_air);
    f.flux_kick = ws->kick.flux() / ws->kick.count();
    f.flux_mid = 0.65F * ws->mid_low.flux() / ws->mid_low.count() + 0.35F * ws->mid_high.flux() / ws->mid_high.count();
    f.flux_hat = ws->hat.flux() / ws->hat.count();
    std::tie(f.spread_low, f.rise_low) = rise_spread(m, ws->previous, spread_ranges[0]);
    std::tie(f.spread_mid, f.rise_mid) = rise_spread(m, ws->previous, spread_ranges[1]);
    std::tie(f.spread_high, f.rise_high) = rise_spread(m, ws->previous, spread_ranges[2]);
    neighbour_max(m, ws->previous, spread_ranges[2].last);

    const float squares = lanes::sum(0, kFrameLength, [&](std::size_t k) { return x[k] * x[k]; });
    f.time_rms = std::sqrt(squares / static_cast<float>(kFrameLength));
    f.centroid_hz = spectrum::centroid(m, w);
    f.flat_himid = spectrum::band_flatness(m, b3.first, b3.last);
    f.flat_pres = spectrum::band_flatness(m, b4.first, b4.last);
    const auto [peak_hz, peak_ratio] = spectrum::band_peak(m, b9.first, b9.last, w);
    f.peak_hz = peak_hz;
    f.peak_ratio = peak_ratio;

    frames.push_back(f);
    if (profiles) {
      BandProfile b{};
      for (std::size_t k = 0; k < kProfileBands; ++k)
        b[k] = std::sqrt(lanes::sum(profile_edges[k], profile_edges[k + 1], [&](std::size_t bin) { return m[bin] * m[bin]; }));
      profiles->push_back(b);
    }
    prev = f;
    for (LogBand* band : {&ws->kick, &ws->mid_low, &ws->mid_high, &ws->hat}) band->next();
  }
  return frames;
}

}  // namespace onset_core::percussion
