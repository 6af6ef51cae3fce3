#include "onset_core/candidate.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "base_core/num.hpp"
#include "onset_core/classify.hpp"

namespace onset_core::candidate {
namespace {

namespace num = base_core::num;

constexpr float kTiny = 1e-9F;  // keeps the ratios of silent bands finite
constexpr std::size_t kBands = 6;

float band(const FrameFeatures& f, std::size_t b) {
  switch (b) {
    case 0: return f.e_sub;
    case 1: return f.e_low;
    case 2: return f.e_lowmid;
    case 3: return f.e_himid;
    case 4: return f.e_pres;
    default: return f.e_air;
  }
}

// Ratios of levels count nothing below a floor 60 dB under the song's loud
// hits, so that a hit out of silence measures like one out of a quiet room.
float log_ratio(float a, float b, float floor) { return std::log((a + floor) / (b + floor)); }

// The frame at n + offset: silence before the signal's start (no energy, flux
// or peak), the last frame past its end.
const FrameFeatures& frame_at(std::span<const FrameFeatures> frames, std::size_t n, long offset) {
  static constexpr FrameFeatures kSilence{};
  const long i = static_cast<long>(n) + offset;
  if (i < 0) return kSilence;
  return frames[static_cast<std::size_t>(std::min(i, static_cast<long>(frames.size()) - 1))];
}

// A view of the frames around n that speaks in 44.1 kHz frame offsets (the
// rate the decisions were fitted at; at another rate they cover the same time).
struct Around {
  std::span<const FrameFeatures> frames;
  std::size_t n;
  std::uint32_t rate;
  const FrameFeatures& at(long offset) const { return frame_at(frames, n, classify::frames_at_rate(offset, rate)); }
  template <typename F>
  void each(long from, long to, F&& f) const {
    for (long k = classify::frames_at_rate(from, rate); k <= classify::frames_at_rate(to, rate); ++k) f(frame_at(frames, n, k));
  }
  float mean_band(std::size_t b, long from, long to) const {
    float sum = 0.0F;
    int count = 0;
    each(from, to, [&](const FrameFeatures& f) {
      sum += band(f, b);
      ++count;
    });
    return sum / static_cast<float>(std::max(count, 1));
  }
  float max_band(std::size_t b, long from, long to) const {
    float best = 0.0F;
    each(from, to, [&](const FrameFeatures& f) { best = num::max_ignore_nan(best, band(f, b)); });
    return best;
  }
};

// How the metal rings on until the next candidate (at most 400 ms, at
// least 46 ms) or until it has died away: the fall of the high band's level
// from the attack, as a least-squares slope in dB per 100 ms, and where it
// ends up, in dB under the attack. A closed hat dies within a tenth of a
// second; a ride or an open hat rings on under the strokes that follow,
// whatever the kit sounds like.
std::pair<float, float> ring(std::span<const FrameFeatures> frames, std::size_t n, std::optional<std::uint64_t> next,
                             std::uint32_t rate, float floor) {
  const auto level = [&](std::size_t k) {
    const FrameFeatures& f = frames[std::min(k, frames.size() - 1)];
    return 10.0F * std::log10(f.e_pres + f.e_air + floor);
  };
  float peak = level(n);
  for (std::size_t k = n + 1; k <= n + 2; ++k) peak = std::max(peak, level(k));
  const std::size_t least = n + static_cast<std::size_t>(classify::frames_at_rate(8, rate));
  std::size_t end = n + static_cast<std::size_t>(classify::frames_at_rate(69, rate));
  // A frame 4 hops before the next candidate's ends where that one's begins.
  if (next && *next >= n + 4) end = std::min<std::size_t>(end, *next - 4);
  end = std::min(std::max(end, least), frames.size() - 1);
  // The fall is read while the ring is heard: once within 6 dB of the floor
  // it has died away (silence after a hat, or what it fades into).
  const float heard = 10.0F * std::log10(floor) + 6.0F;
  for (std::size_t k = least; k < end; ++k)
    if (level(k) < heard) {
      end = k;
      break;
    }
  const std::size_t first = n + 3;
  if (end <= first) return {0.0F, 0.0F};
  double st = 0, sl = 0, stt = 0, stl = 0;
  const double count = static_cast<double>(end - first + 1);
  for (std::size_t k = first; k <= end; ++k) {
    const double t = static_cast<double>(k - n) * 256.0 / static_cast<double>(rate) * 10.0;  // in 100 ms
    const double l = level(k) - peak;
    st += t, sl += l, stt += t * t, stl += t * l;
  }
  const double spread = stt - st * st / count;
  const float slope = spread > 0 ? static_cast<float>((stl - st * sl / count) / spread) : 0.0F;
  float tail = 0.0F;
  for (std::size_t k = end - 2; k <= end; ++k) tail += level(k);
  return {slope, tail / 3.0F - peak};
}

// A high percentile of the values, 1 when there are none.
float reference(std::vector<float>& values) {
  if (values.empty()) return 1.0F;
  const std::size_t k = std::min(values.size() - 1, 9 * values.size() / 10);
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end(),
                   [](float a, float b) { return num::max_ignore_nan(a, 0.0F) < num::max_ignore_nan(b, 0.0F); });
  return num::max_ignore_nan(values[k], kTiny);
}

}  // namespace

const std::array<std::string_view, kFeatureCount> kFeatureNames = {
    "att_sub",    "att_low",    "att_lowmid",  "att_himid",  "att_pres",    "att_air",    "dec_sub",
    "dec_low",    "dec_lowmid", "dec_himid",   "dec_pres",   "dec_air",     "edec_sub",   "edec_low",
    "edec_lowmid", "edec_himid", "edec_pres",  "edec_air",   "shape_sub",   "shape_low",  "shape_lowmid",
    "shape_himid", "shape_pres", "shape_air",  "tshape_sub", "tshape_low",  "tshape_lowmid", "tshape_himid",
    "tshape_pres", "tshape_air", "level",      "flux_kick",  "flux_mid",    "flux_hat",   "tail_pitch",
    "onset_pitch", "peak_ratio", "flat_himid", "flat_pres",  "tail_flat_himid", "centroid", "has_low",
    "has_mid",    "has_high",   "v_low",       "v_mid",      "v_high",      "rms_rise",   "high_decay", "tom_pitch",
    "hat_ref",    "hat_top",    "late_low",   "late_himid", "late_pres",   "late_air",   "att_most",
    "gap_prev",   "rise_prev",  "level_prev", "spread_low", "spread_mid", "spread_high", "ring_slope", "ring_end",
    // The relative measures, in the order of kRelative.
    "rel_att_sub", "rel_att_low", "rel_att_lowmid", "rel_att_himid", "rel_att_pres", "rel_att_air", "rel_dec_sub",
    "rel_dec_low", "rel_dec_lowmid", "rel_dec_himid", "rel_dec_pres", "rel_dec_air", "rel_edec_sub", "rel_edec_low",
    "rel_edec_lowmid", "rel_edec_himid", "rel_edec_pres", "rel_edec_air", "rel_shape_sub", "rel_shape_low",
    "rel_shape_lowmid", "rel_shape_himid", "rel_shape_pres", "rel_shape_air", "rel_tshape_sub", "rel_tshape_low",
    "rel_tshape_lowmid", "rel_tshape_himid", "rel_tshape_pres", "rel_tshape_air", "rel_level", "rel_flux_kick",
    "rel_flux_mid", "rel_flux_hat", "rel_tail_pitch", "rel_onset_pitch", "rel_peak_ratio", "rel_flat_himid",
    "rel_flat_pres", "rel_tail_flat_himid", "rel_centroid", "rel_rms_rise", "rel_high_decay", "rel_tom_pitch",
    "rel_hat_ref", "rel_hat_top", "rel_late_low", "rel_late_himid", "rel_late_pres", "rel_late_air", "rel_att_most",
    "rel_gap_prev", "rel_rise_prev", "rel_level_prev", "rel_spread_low", "rel_spread_mid", "rel_spread_high",
    "rel_ring_slope", "rel_ring_end",
};

namespace {

// The own measures that get a relative one: all but the matching peaks'
// flags and confidences (indices 41..46).
constexpr std::array<std::size_t, kRelativeCount> kRelative = [] {
  std::array<std::size_t, kRelativeCount> out{};
  std::size_t k = 0;
  for (std::size_t i = 0; i < kOwnCount; ++i)
    if (i < 41 || i > 46) out[k++] = i;
  return out;
}();
constexpr std::size_t kHasHigh = 43;
// About three bars of eighth notes.
constexpr std::size_t kNearestTypical = 24;
// A song of this many time-keeping strokes has a typical stroke half known.
constexpr float kFewStrokes = 8.0F;
// The relative decisions never take more than this share: a song of a few
// parts, each on its own metal, still has typical strokes between them where
// one part meets the next. The decisions did best at 0.7 on kits left out
// of their fit.
constexpr float kMostRelative = 0.7F;

}  // namespace

float attack_level(std::span<const FrameFeatures> frames, std::size_t n, std::uint32_t sample_rate) {
  const Around around{frames, n, sample_rate};
  float sum = 0.0F;
  for (std::size_t b = 0; b < kBands; ++b) sum += around.max_band(b, 0, 2);
  return sum;
}

float curve_peak(std::span<const FrameFeatures> frames, std::size_t n, float FrameFeatures::*curve,
                 std::uint32_t sample_rate) {
  float best = 0.0F;
  Around{frames, n, sample_rate}.each(-1, 2, [&](const FrameFeatures& f) { best = num::max_ignore_nan(best, f.*curve); });
  return best;
}

SongLevels song_levels(std::span<const FrameFeatures> frames, std::span<const std::uint64_t> candidates,
                       std::uint32_t sample_rate) {
  std::vector<float> level, kick, mid, hat;
  for (const std::uint64_t n : candidates) {
    level.push_back(attack_level(frames, n, sample_rate));
    kick.push_back(curve_peak(frames, n, &FrameFeatures::flux_kick, sample_rate));
    mid.push_back(curve_peak(frames, n, &FrameFeatures::flux_mid, sample_rate));
    hat.push_back(curve_peak(frames, n, &FrameFeatures::flux_hat, sample_rate));
  }
  return {reference(level), reference(kick), reference(mid), reference(hat)};
}

Features features(std::span<const FrameFeatures> frames, std::size_t n, const OnsetContext& c,
                  std::uint32_t sample_rate) {
  Features x{};
  const Around around{frames, n, sample_rate};
  const float floor = num::max_ignore_nan(c.levels.level * 1e-3F, kTiny);
  const auto log_ratio = [floor](float a, float b) { return candidate::log_ratio(a, b, floor); };
  std::array<float, kBands> peak{}, tail{};
  float peak_sum = 0.0F, tail_sum = 0.0F, before_sum = 0.0F;
  for (std::size_t b = 0; b < kBands; ++b) {
    const float before = around.mean_band(b, -4, -2);
    before_sum += before;
    peak[b] = around.max_band(b, 0, 2);
    const float early = around.mean_band(b, 3, 6);
    tail[b] = around.mean_band(b, 7, 16);
    peak_sum += peak[b];
    tail_sum += tail[b];
    x[b] = log_ratio(peak[b], before);       // attack
    x[6 + b] = log_ratio(tail[b], peak[b]);  // decay into the tail
    x[12 + b] = log_ratio(early, peak[b]);   // early decay
  }
  for (std::size_t b = 0; b < kBands; ++b) {
    x[18 + b] = log_ratio(peak[b], peak_sum);  // spectral shape of the attack
    x[24 + b] = log_ratio(tail[b], tail_sum);  // and of the tail
  }
  x[30] = log_ratio(peak_sum, c.levels.level);
  x[31] = candidate::log_ratio(curve_peak(frames, n, &FrameFeatures::flux_kick, sample_rate), c.levels.flux_kick, kTiny);
  x[32] = candidate::log_ratio(curve_peak(frames, n, &FrameFeatures::flux_mid, sample_rate), c.levels.flux_mid, kTiny);
  x[33] = candidate::log_ratio(curve_peak(frames, n, &FrameFeatures::flux_hat, sample_rate), c.levels.flux_hat, kTiny);
  x[34] = std::log(classify::tail_pitch(frames, n, sample_rate) + 1.0F);
  x[35] = std::log(around.at(1).peak_hz + 1.0F);
  float ratio = 0.0F, flat_himid = 0.0F, flat_pres = 1.0F, tail_flat = 0.0F;
  around.each(-1, 2, [&](const FrameFeatures& f) {
    ratio = num::max_ignore_nan(ratio, f.peak_ratio);
    flat_himid = num::max_ignore_nan(flat_himid, f.flat_himid);
  });
  around.each(0, 2, [&](const FrameFeatures& f) { flat_pres = num::min_ignore_nan(flat_pres, f.flat_pres); });
  int tail_frames = 0;
  around.each(6, 11, [&](const FrameFeatures& f) {
    tail_flat += f.flat_himid;
    ++tail_frames;
  });
  tail_flat /= static_cast<float>(std::max(tail_frames, 1));
  x[36] = std::log(ratio + 1e-3F);
  x[37] = flat_himid;
  x[38] = flat_pres;
  x[39] = tail_flat;
  x[40] = std::log(around.at(1).centroid_hz + 1.0F);
  x[41] = c.has_low ? 1.0F : 0.0F;
  x[42] = c.has_mid ? 1.0F : 0.0F;
  x[43] = c.has_high ? 1.0F : 0.0F;
  x[44] = c.v_low;
  x[45] = c.v_mid;
  x[46] = c.v_high;
  x[47] = candidate::log_ratio(num::max_ignore_nan(around.at(0).time_rms, around.at(1).time_rms),
                               around.at(-1).time_rms, 1e-4F);
  x[48] = classify::high_decay(frames, n, 60, 145, sample_rate);
  x[49] = std::log(classify::tom_pitch(frames, n, sample_rate) + 1.0F);
  // The hi-hat band against the song's hats alone and its loudest hats.
  const FrameFeatures& f = frames[n];
  x[50] = candidate::log_ratio(num::max_ignore_nan(f.r_air, f.dr_air), c.hat_ref, kTiny);
  x[51] = candidate::log_ratio(f.e_pres + f.e_air, c.hat_top, kTiny);
  // How much rings on 100..200 ms after the attack: cymbals and toms long, hats and kicks short.
  for (std::size_t i = 0; i < 4; ++i) {
    static constexpr std::array<std::size_t, 4> kLate = {1, 3, 4, 5};
    x[52 + i] = log_ratio(around.mean_band(kLate[i], 17, 34), peak[kLate[i]]);
  }
  // A stroke rises well in at least one band; the ringing of the last hit
  // re-triggers the curves with levels that only fall from that hit's.
  x[56] = *std::max_element(x.begin(), x.begin() + kBands);
  if (c.previous && *c.previous < n) {
    const Around last{frames, static_cast<std::size_t>(*c.previous), sample_rate};
    const double gap_ms = static_cast<double>(n - *c.previous) * 256000.0 / static_cast<double>(sample_rate);
    x[57] = static_cast<float>(std::log(std::min(gap_ms, 1000.0) + 1.0));
    float rise = -1e9F, last_sum = 0.0F;
    for (std::size_t b = 0; b < kBands; ++b) {
      const float was = last.max_band(b, 0, 2);
      last_sum += was;
      rise = std::max(rise, log_ratio(peak[b], was));
    }
    x[58] = rise;
    x[59] = log_ratio(peak_sum, last_sum);
  } else {
    x[57] = static_cast<float>(std::log(1001.0));
    x[58] = x[56];
    x[59] = log_ratio(peak_sum, before_sum);
  }
  // How evenly each range rose where it rose most: a drum across the range,
  // the accompaniment's notes at their partials.
  static constexpr std::array<std::pair<float FrameFeatures::*, float FrameFeatures::*>, 3> kSpread = {
      {{&FrameFeatures::spread_low, &FrameFeatures::rise_low},
       {&FrameFeatures::spread_mid, &FrameFeatures::rise_mid},
       {&FrameFeatures::spread_high, &FrameFeatures::rise_high}}};
  for (std::size_t r = 0; r < kSpread.size(); ++r) {
    const auto [spread, rise] = kSpread[r];
    float most = -1.0F;
    around.each(-1, 2, [&](const FrameFeatures& g) {
      if (g.*rise > most) most = g.*rise, x[60 + r] = g.*spread;
    });
  }
  std::tie(x[63], x[64]) = ring(frames, n, c.next, sample_rate, floor);
  // A non-finite measure (from non-finite samples) counts as neutral.
  for (float& v : x)
    if (!num::is_finite(v)) v = 0.0F;
  return x;
}

}  // namespace onset_core::candidate

namespace onset_core::candidate {
namespace {

// A multinomial logistic model on standardised features: K classes besides
// the reference class "none", whose score is 0.
template <std::size_t K>
struct Model {
  std::array<float, kFeatureCount> mean, scale;
  std::array<std::array<float, kFeatureCount>, K> weight;
  std::array<float, K> bias;
};

// In the order bench/fit_classifier.py writes them; the _own models read the
// candidate's own measures only.
struct ModelSet {
  Model<1> hit, hit_relative, kick, foot, foot_own;
  Model<2> shell;             // snare, tom
  Model<4> metal, metal_own;  // closed_hat, open_hat, ride, crash
};

using Together = std::array<std::array<std::array<float, 5>, 3>, 2>;

#include "candidate_model.inc"

// Probabilities of the K classes; "none" has what remains.
template <std::size_t K>
std::array<float, K> classes(const Model<K>& m, const Features& x) {
  std::array<float, kFeatureCount> z{};
  // Measures far outside what the models were fitted on count as the edge of it.
  for (std::size_t i = 0; i < kFeatureCount; ++i) z[i] = std::clamp((x[i] - m.mean[i]) / m.scale[i], -4.0F, 4.0F);
  std::array<float, K> score{};
  float top = 0.0F;  // the reference class's score
  for (std::size_t k = 0; k < K; ++k) {
    score[k] = m.bias[k];
    for (std::size_t i = 0; i < kFeatureCount; ++i) score[k] += m.weight[k][i] * z[i];
    top = std::max(top, score[k]);
  }
  float total = std::exp(-top);
  for (float& s : score) {
    s = std::exp(s - top);
    total += s;
  }
  for (float& s : score) s /= total;
  return score;
}

}  // namespace

float together_log(std::size_t kick, std::size_t shell, std::size_t metal) {
  if (kick > 1 || shell > 2 || metal > 4) return -kNever;
  return kTogetherLog[kick][shell][metal];
}

void relate_to_song(std::span<Features> song) {
  std::vector<std::size_t> typical;
  for (std::size_t i = 0; i < song.size(); ++i)
    if (song[i][kHasHigh] > 0.5F) typical.push_back(i);
  if (typical.empty())
    for (std::size_t i = 0; i < song.size(); ++i) typical.push_back(i);
  // The typical stroke of a song that moves from the hi-hat to the ride is
  // that of the part a stroke is in: its nearest time-keeping strokes.
  const std::size_t reach = std::min(typical.size(), kNearestTypical);
  std::vector<float> values(reach);
  std::array<float, kRelativeCount> median{};
  std::size_t median_from = typical.size();  // the window `median` holds; none yet
  for (std::size_t i = 0; i < song.size(); ++i) {
    const auto at = static_cast<std::size_t>(std::ranges::lower_bound(typical, i) - typical.begin());
    const std::size_t from = std::min(at > reach / 2 ? at - reach / 2 : 0, typical.size() - reach);
    // Neighbouring strokes mostly share their window: its medians are taken
    // once (they read own measures only, which this never writes).
    if (from != median_from) {
      for (std::size_t r = 0; r < kRelativeCount; ++r) {
        for (std::size_t k = 0; k < reach; ++k) values[k] = song[typical[from + k]][kRelative[r]];
        // The upper median, a fixed element of the sorted values: the same on
        // every build.
        const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), mid, values.end());
        median[r] = *mid;
      }
      median_from = from;
    }
    for (std::size_t r = 0; r < kRelativeCount; ++r) song[i][kOwnCount + r] = song[i][kRelative[r]] - median[r];
  }
}

float song_weight(std::span<const Features> song) {
  const auto strokes =
      static_cast<float>(std::ranges::count_if(song, [](const Features& x) { return x[kHasHigh] > 0.5F; }));
  return std::min(strokes / (strokes + kFewStrokes), kMostRelative);
}

Probabilities probabilities(const Features& x, bool isolated_stem, float song) {
  const ModelSet& m = isolated_stem ? kStemModels : kMixModels;
  const float w = std::clamp(num::is_finite(song) ? song : 0.0F, 0.0F, 1.0F);
  const auto blend = [w](const auto& relative, const auto& own) {
    auto out = relative;
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = w * relative[k] + (1.0F - w) * own[k];
    return out;
  };
  const auto shell = classes(m.shell, x);
  const auto metal = blend(classes(m.metal, x), classes(m.metal_own, x));
  const float foot = blend(classes(m.foot, x), classes(m.foot_own, x))[0];
  return {classes(m.hit, x)[0], classes(m.kick, x)[0], shell[0], shell[1], metal[0], metal[1], foot, metal[2],
          metal[3]};
}

float relative_hit(const Features& x) { return classes(kMixModels.hit_relative, x)[0]; }

}  // namespace onset_core::candidate
