#include "onset_core/events.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "base_core/num.hpp"
#include "base_core/text.hpp"
#include "onset_core/candidate.hpp"
#include "onset_core/fft_bands.hpp"
#include "onset_core/likeness.hpp"

namespace onset_core::events {
namespace {

namespace num = base_core::num;
using drum_score::DrumKitPiece;

constexpr float kEps = 1.1920929e-7F;

// IEEE total order, so that sorting is defined for every value (NaN included).
bool total_less(float a, float b) {
  const auto key = [](float v) {
    const auto bits = std::bit_cast<std::int32_t>(v);
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  };
  return key(a) < key(b);
}

struct PieceRule {
  std::uint8_t note;
  std::uint64_t spacing_ms;  // re-trigger spacing before the minimum spacing applies
  float (*velocity_measure)(const FrameFeatures&);
};

float kick_measure(const FrameFeatures& f) { return f.e_sub + 0.5F * f.e_low; }
float snare_measure(const FrameFeatures& f) { return f.e_lowmid + f.e_himid; }
float metal_measure(const FrameFeatures& f) { return 1.35F * (f.e_pres + f.e_air); }
float tom_measure(const FrameFeatures& f) { return f.e_low + f.e_lowmid; }

constexpr std::array<PieceRule, drum_score::kPieceCount> kRules = {{
    {36, 52, kick_measure},
    {38, 40, snare_measure},
    {42, 32, metal_measure},
    {46, 32, metal_measure},
    {44, 32, metal_measure},
    {51, 32, metal_measure},
    {49, 90, metal_measure},
    {45, 40, tom_measure},
    {47, 40, tom_measure},
    {50, 40, tom_measure},
}};

// The strongest peak with a frame in lo..hi; the later one on equal values.
const OnsetPeak* strongest(const std::vector<OnsetPeak>& peaks, std::uint64_t lo, std::uint64_t hi) {
  auto it = std::lower_bound(peaks.begin(), peaks.end(), lo,
                             [](const OnsetPeak& p, std::uint64_t frame) { return p.frame < frame; });
  const OnsetPeak* best = nullptr;
  for (; it != peaks.end() && it->frame <= hi; ++it)
    if (best == nullptr || it->value >= best->value) best = &*it;
  return best;
}

bool has_peak_near(const std::vector<OnsetPeak>& peaks, std::uint64_t frame, std::uint64_t reach) {
  return strongest(peaks, num::saturating_sub(frame, reach), num::saturating_add(frame, reach)) != nullptr;
}

bool is_tom(DrumKitPiece p) {
  return p == DrumKitPiece::low_tom || p == DrumKitPiece::mid_tom || p == DrumKitPiece::high_tom;
}

std::vector<float> curve_of(std::span<const FrameFeatures> frames, float FrameFeatures::*field) {
  std::vector<float> c(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) c[i] = frames[i].*field;
  return c;
}

}  // namespace

std::vector<OnsetPeak> pick_peaks(std::span<const float> c, std::uint32_t sample_rate, std::uint64_t spacing_ms,
                                  float sensitivity, float threshold_factor, float floor_factor, float least_floor) {
  std::vector<OnsetPeak> peaks;
  const std::size_t len = c.size();
  if (len < 3) return peaks;
  float largest = c[0];
  for (const float v : c) largest = num::max_ignore_nan(largest, v);
  if (largest < least_floor + 0.001F) return peaks;  // nothing can reach the floor

  const std::uint64_t min_distance =
      std::max<std::uint64_t>(classify::frames_for_ms(static_cast<double>(spacing_ms), sample_rate), 2);
  const float factor = threshold_factor * (2.55F - 1.15F * sensitivity);
  const float floor = num::max_ignore_nan(floor_factor * (1.35F - 0.65F * sensitivity) * largest, least_floor);
  const float add = 0.55F * floor;

  std::array<float, 29> window{};
  for (std::size_t j = 1; j + 1 < len; ++j) {
    const float v = c[j];
    if (!(v > c[j - 1] && v >= c[j + 1])) continue;
    if (j >= 2 && !(v >= c[j - 2])) continue;
    if (j + 2 < len && !(v >= c[j + 2])) continue;

    const std::size_t lo = j >= 14 ? j - 14 : 0;
    const std::size_t hi = std::min(j + 14, len - 1);
    const std::size_t count = hi - lo + 1;
    std::copy(c.begin() + static_cast<std::ptrdiff_t>(lo), c.begin() + static_cast<std::ptrdiff_t>(hi + 1),
              window.begin());
    std::sort(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(count), total_less);
    float sum = 0.0F;
    for (std::size_t i = 0; i < count; ++i) sum += window[i];
    const float median = window[count / 2];
    const float mean = sum / static_cast<float>(count);
    const float threshold = num::max_ignore_nan(floor, num::max_ignore_nan(0.65F * mean, median) * factor + add);
    if (!(v >= threshold)) continue;

    const OnsetPeak peak{j, v, num::clamp_pass_nan(v / threshold / 2.6F, 0.28F, 0.98F)};
    if (!peaks.empty() && j - peaks.back().frame < min_distance) {
      if (v > peaks.back().value) peaks.back() = peak;
    } else {
      peaks.push_back(peak);
    }
  }
  return peaks;
}

std::size_t onset_sample(std::span<const float> mono, std::size_t n) {
  const std::size_t start = n * 256;
  const std::size_t end = std::min(start + 1024, mono.size());
  float peak = 0.0F;
  for (std::size_t i = start; i < end; ++i) peak = std::max(peak, std::fabs(mono[i]));
  if (peak > 1e-6F) {
    const float level = 0.18F * peak;
    for (std::size_t i = start; i < end; ++i)
      if (std::fabs(mono[i]) >= level) return i;
  }
  return start;
}

std::uint64_t onset_time_ms(std::span<const float> mono, std::size_t n, std::uint32_t sample_rate) {
  return num::round_to<std::uint64_t>(static_cast<double>(onset_sample(mono, n)) / static_cast<double>(sample_rate) *
                                      1000.0);
}

std::vector<Candidate> find_candidates(std::span<const FrameFeatures> frames, std::uint32_t sample_rate,
                                       float sensitivity, const OnsetOptions& options) {
  std::vector<Candidate> found;
  if (frames.size() < 3) return found;

  const std::uint64_t m = options.min_spacing_ms;
  const float l = options.isolated_stem ? 0.86F : 1.0F;
  const std::vector<OnsetPeak> low = pick_peaks(curve_of(frames, &FrameFeatures::flux_kick), sample_rate,
                                                std::max<std::uint64_t>(m, 64), sensitivity, 1.05F * l, 0.14F);
  const std::vector<OnsetPeak> mid = pick_peaks(curve_of(frames, &FrameFeatures::flux_mid), sample_rate,
                                                std::max<std::uint64_t>(m, 46), sensitivity, 0.98F * l, 0.09F);
  const std::vector<OnsetPeak> high = pick_peaks(curve_of(frames, &FrameFeatures::flux_hat), sample_rate,
                                                 std::max<std::uint64_t>(m, 34), sensitivity, 0.94F * l, 0.06F,
                                                 // Soft hi-hats flux little, and in a mix less still: the
                                                 // drums sit lower and the accompaniment's air takes its share
                                                 // of the log rise. The decisions after weed out what is no
                                                 // stroke.
                                                 options.isolated_stem ? 0.006F : 0.004F);
  if (low.empty() && mid.empty() && high.empty()) return found;

  // Reference levels of the hi-hat band: its level where no snare sounds with
  // it, and how loud the loudest hats get.
  std::vector<float> levels;
  for (const OnsetPeak& p : high) {
    if (has_peak_near(mid, p.frame, 2)) continue;
    const FrameFeatures& f = frames[p.frame];
    levels.push_back(num::max_ignore_nan(f.r_air, f.dr_air));
  }
  std::sort(levels.begin(), levels.end(), total_less);
  const float hat_ref = levels.empty() ? 0.0F : levels[levels.size() / 2];
  levels.clear();
  for (const OnsetPeak& p : high) levels.push_back(frames[p.frame].e_pres + frames[p.frame].e_air);
  std::sort(levels.begin(), levels.end(), total_less);
  const float hat_top =
      levels.empty() ? 0.02F : levels[std::min(levels.size() - 1, 9 * levels.size() / 10)];

  std::vector<std::uint64_t> all;
  all.reserve(low.size() + mid.size() + high.size());
  for (const auto* list : {&low, &mid, &high})
    for (const OnsetPeak& p : *list) all.push_back(p.frame);
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  std::vector<std::uint64_t> frames_kept;
  for (const std::uint64_t n : all)
    if (frames_kept.empty() || n - frames_kept.back() > 3) frames_kept.push_back(n);
  const SongLevels song = candidate::song_levels(frames, frames_kept, sample_rate);

  found.reserve(frames_kept.size());
  for (const std::uint64_t n : frames_kept) {
    OnsetContext context;
    if (!found.empty()) context.previous = found.back().frame;
    context.hat_ref = hat_ref;
    context.hat_top = hat_top;
    context.levels = song;
    context.isolated_stem = options.isolated_stem;
    if (const OnsetPeak* p = strongest(low, num::saturating_sub(n, 1), n + 4)) {
      context.v_low = p->confidence;
      context.has_low = true;
    }
    if (const OnsetPeak* p = strongest(mid, num::saturating_sub(n, 2), n + 2)) {
      context.v_mid = p->confidence;
      context.has_mid = true;
    }
    if (const OnsetPeak* p = strongest(high, num::saturating_sub(n, 2), n + 2)) {
      context.v_high = p->confidence;
      context.has_high = true;
    }
    found.push_back({n, context});
  }
  return found;
}

namespace {

// The least summed squared distance from their means of sorted values cut
// into `groups` runs, and where each run starts (exact, by dynamic
// programming).
std::pair<double, std::vector<std::size_t>> best_runs(std::span<const double> x, std::size_t groups) {
  const std::size_t n = x.size();
  std::vector<double> sum(n + 1, 0.0), squares(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) sum[i + 1] = sum[i] + x[i], squares[i + 1] = squares[i] + x[i] * x[i];
  const auto spread = [&](std::size_t i, std::size_t j) {  // of x[i..j-1]
    const double s = sum[j] - sum[i];
    return squares[j] - squares[i] - s * s / static_cast<double>(j - i);
  };
  constexpr double kNone = std::numeric_limits<double>::infinity();
  std::vector<std::vector<double>> cost(groups + 1, std::vector<double>(n + 1, kNone));
  std::vector<std::vector<std::size_t>> cut(groups + 1, std::vector<std::size_t>(n + 1, 0));
  cost[0][0] = 0.0;
  for (std::size_t g = 1; g <= groups; ++g)
    for (std::size_t j = g; j <= n; ++j)
      for (std::size_t i = g - 1; i < j; ++i)
        if (const double c = cost[g - 1][i] + spread(i, j); c < cost[g][j]) cost[g][j] = c, cut[g][j] = i;
  std::vector<std::size_t> starts(groups);
  for (std::size_t g = groups, j = n; g > 0; j = cut[g][j], --g) starts[g - 1] = cut[g][j];
  return {cost[groups][n], starts};
}

}  // namespace

void name_toms_by_pitch(std::span<std::pair<std::uint64_t, Classification>> classified,
                        std::span<const float> pitch_hz) {
  // Kits tune their toms differently; within one song the drums keep their
  // order, so the pitches group into drums named from the lowest up: the
  // lowest the low tom, the highest the high tom, any between the mid tom.
  struct Tom {
    double octaves;
    PieceConfidence* piece;
  };
  std::vector<Tom> toms;
  std::vector<PieceConfidence*> unpitched;
  for (std::size_t k = 0; k < classified.size() && k < pitch_hz.size(); ++k) {
    Classification& c = classified[k].second;
    for (std::size_t i = 0; i < c.count; ++i) {
      if (!is_tom(c.items[i].piece)) continue;
      if (num::is_finite(pitch_hz[k]) && pitch_hz[k] > 0.0F)
        toms.push_back({std::log2(static_cast<double>(pitch_hz[k])), &c.items[i]});
      else
        unpitched.push_back(&c.items[i]);
    }
  }
  std::stable_sort(toms.begin(), toms.end(), [](const Tom& a, const Tom& b) { return a.octaves < b.octaves; });
  std::vector<double> x;
  for (const Tom& t : toms) x.push_back(t.octaves);
  // More drums only while each holds a few strokes, their pitches lie more
  // than a whole tone apart, and they leave much less of the spread than
  // fewer do: a drum's strokes scatter, and a stray one is no drum of its own.
  constexpr std::size_t kMostDrums = 4;
  constexpr double kApart = 0.2, kBetter = 0.6;  // octaves; share of the spread left
  const std::size_t least = std::max<std::size_t>(3, x.size() / 6);
  std::vector<std::size_t> starts = {0};
  double spread = best_runs(x, 1).first;
  for (std::size_t g = 2; g <= std::min(kMostDrums, x.size()); ++g) {
    auto [cost, runs] = best_runs(x, g);
    bool fits = cost <= kBetter * spread;
    for (std::size_t r = 0; fits && r < g; ++r) {
      const std::size_t end = r + 1 < g ? runs[r + 1] : x.size();
      fits = end - runs[r] >= least;
      if (fits && r > 0) {
        const std::size_t before = runs[r - 1];
        const double median = x[(runs[r] + end) / 2], previous = x[(before + runs[r]) / 2];
        fits = median - previous >= kApart;
      }
    }
    if (fits) starts = std::move(runs), spread = cost;
  }
  // One drum, or drums not told apart: each stroke keeps the name of its own
  // pitch. A stroke without a pitch counts as the lowest.
  if (starts.size() == 1) return;
  for (std::size_t g = 0; g < starts.size(); ++g) {
    const std::size_t to = g + 1 < starts.size() ? starts[g + 1] : toms.size();
    const DrumKitPiece piece =
        g == 0 ? DrumKitPiece::low_tom : g + 1 == starts.size() ? DrumKitPiece::high_tom : DrumKitPiece::mid_tom;
    for (std::size_t i = starts[g]; i < to; ++i) toms[i].piece->piece = piece;
  }
  for (PieceConfidence* p : unpitched) p->piece = DrumKitPiece::low_tom;
}

std::vector<drum_score::DrumScoreEvent> detect_hits(std::span<const float> mono, std::span<const FrameFeatures> frames,
                                                    std::uint32_t sample_rate, float sensitivity,
                                                    const OnsetOptions& options, std::span<const BandProfile> profiles) {
  const std::vector<Candidate> candidates = find_candidates(frames, sample_rate, sensitivity, options);
  std::vector<candidate::Features> measures;
  std::vector<candidate::Probabilities> probabilities;
  std::vector<std::uint64_t> at;
  measures.reserve(candidates.size());
  probabilities.reserve(candidates.size());
  at.reserve(candidates.size());
  for (const Candidate& c : candidates) {
    measures.push_back(candidate::features(frames, c.frame, c.context, sample_rate));
    at.push_back(c.frame);
  }
  candidate::relate_to_song(measures);
  const float song = candidate::song_weight(measures);
  for (std::size_t i = 0; i < candidates.size(); ++i)
    probabilities.push_back(candidate::probabilities(measures[i], candidates[i].context.isolated_stem, song));
  if (profiles.size() == frames.size() && !profiles.empty()) {
    std::vector<likeness::Descriptor> descriptors;
    descriptors.reserve(candidates.size());
    for (const Candidate& c : candidates) descriptors.push_back(likeness::describe(profiles, c.frame, sample_rate));
    probabilities = likeness::smoothed(probabilities, descriptors, at, sample_rate);
  }
  std::vector<std::pair<std::uint64_t, Classification>> classified;
  std::vector<float> pitch;
  classified.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // No drum hit at all: a ringing drum's beating, an echo of the last hit or,
    // in a mix, a pitched note.
    if (probabilities[i].hit < 0.5F) continue;
    const std::uint64_t n = candidates[i].frame;
    const DrumKitPiece tom = classify::tom_for_pitch(classify::tom_pitch(frames, n, sample_rate));
    classified.emplace_back(n, classify::name_pieces(probabilities[i], tom));
    const auto pieces = classified.back().second.pieces();
    const bool has_tom = std::ranges::any_of(pieces, [](const PieceConfidence& p) { return is_tom(p.piece); });
    // Heard until the next candidate, which may be a stroke of another drum.
    const std::size_t until = i + 1 < candidates.size() ? candidates[i + 1].frame * spectrum::kHop : mono.size();
    pitch.push_back(has_tom ? classify::stroke_pitch(mono, onset_sample(mono, n), until, sample_rate) : 0.0F);
  }
  name_toms_by_pitch(classified, pitch);
  return emit_hits(mono, frames, sample_rate, classified, options);
}

std::vector<drum_score::DrumScoreEvent> emit_hits(std::span<const float> mono, std::span<const FrameFeatures> frames,
                                                  std::uint32_t sample_rate,
                                                  std::span<const std::pair<std::uint64_t, Classification>> classified,
                                                  const OnsetOptions& options) {
  std::vector<drum_score::DrumScoreEvent> hits;
  float norm = 0.0F;
  for (const FrameFeatures& f : frames) norm = num::max_ignore_nan(norm, f.time_rms);
  norm = num::max_ignore_nan(norm, kEps);

  const std::uint64_t m = options.min_spacing_ms;
  const auto source = options.isolated_stem ? drum_score::DrumEventSource::drum_stem : drum_score::DrumEventSource::audio;
  std::array<std::optional<std::uint64_t>, drum_score::kPieceCount> last_start{};
  for (const auto& [n, found] : classified) {
    const std::uint64_t t = onset_time_ms(mono, n, sample_rate);
    for (const PieceConfidence& pc : found.pieces()) {
      const auto index = static_cast<std::size_t>(pc.piece);
      const PieceRule& rule = kRules[index];
      if (last_start[index] && num::saturating_sub(t, *last_start[index]) < std::max(m, rule.spacing_ms)) continue;
      last_start[index] = t;

      const FrameFeatures& f = frames[n];
      const float v = std::sqrt((0.65F * rule.velocity_measure(f) + 0.55F * f.time_rms) / norm);
      const auto velocity = num::round_to<std::uint8_t>(num::min_ignore_nan(1.0F, v) * 96.0F + 30.0F);
      drum_score::DrumScoreEvent hit;
      hit.id = base_core::text::fill("detected-{}-{}", t, static_cast<unsigned>(rule.note));
      hit.timestampMs = t;
      hit.durationMs = classify::hit_length_ms(pc.piece, frames, n, sample_rate);
      hit.piece = pc.piece;
      hit.articulation = classify::articulation(pc.piece, velocity, frames, n, sample_rate);
      hit.velocity = velocity;
      hit.confidence = num::clamp_pass_nan(pc.confidence, 0.22F, 0.98F);
      hit.source = source;
      hits.push_back(std::move(hit));
    }
  }
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
    if (a.timestampMs != b.timestampMs) return a.timestampMs < b.timestampMs;
    return a.piece < b.piece;
  });
  return hits;
}

}  // namespace onset_core::events
