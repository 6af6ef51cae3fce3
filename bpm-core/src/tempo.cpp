#include "bpm_core/tempo.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "base_core/alloc.hpp"
#include "base_core/num.hpp"
#include "base_core/text.hpp"
#include "bpm_core/grid.hpp"

namespace bpm_core {
namespace {

constexpr float kEps = 1.1920929e-7F;

namespace num = base_core::num;

float abs_diff(float a, float b) { return std::fabs(a - b); }

// A histogram score from which the hit intervals are believed.
constexpr float kStrongHistogram = 2.2F;

}  // namespace

BpmError BpmError::message(std::string text) { return BpmError{Kind::Message, std::move(text)}; }
BpmError BpmError::no_tempo() { return BpmError{Kind::NoTempo, {}}; }

namespace detect {

std::expected<TempoEstimate, BpmError> estimate_tempo(const pcm_core::AudioBuffer& audio, const TempoParams& params) {
  if (audio.sample_rate == 0) return std::unexpected(BpmError::message("sample rate must be greater than zero"));
  if (!num::is_finite(params.min_bpm) || params.min_bpm >= params.max_bpm || params.min_bpm <= 0.0F ||
      !num::is_finite(params.max_bpm))
    return std::unexpected(BpmError::message("BPM range is invalid"));
  if (params.frame_size == 0 || params.hop_size == 0)
    return std::unexpected(BpmError::message("frame_size and hop_size must be positive"));

  // A mono buffer would only be copied by the mix-down; read it in place.
  pcm_core::AudioBuffer mixed;
  const std::vector<float>* samples = &audio.samples;
  if (audio.layout.kind != pcm_core::ChannelLayout::Kind::Mono) {
    if (!base_core::alloc::attempt([&] { mixed = pcm_core::audio_buffer::to_mono(audio); })) {
      return std::unexpected(BpmError::message(base_core::text::fill(
          "audio allocation failed for {} ({} bytes requested)", "tempo mix-down",
          num::saturating_mul(audio.frames(), sizeof(float)))));
    }
    samples = &mixed.samples;
  }
  const std::uint64_t n = samples->size();
  const std::uint64_t frame = params.frame_size;
  const std::uint64_t hop = params.hop_size;
  if (n < frame) return std::unexpected(BpmError::message("audio is shorter than one analysis frame"));

  const std::uint64_t count = (n - frame) / hop + 1;
  std::vector<float> env;
  if (!base_core::alloc::resize(env, count)) {
    return std::unexpected(BpmError::message(base_core::text::fill(
        "audio allocation failed for {} ({} bytes requested)", "tempo envelope",
        num::saturating_mul(count, sizeof(float)))));
  }
  const float* x = samples->data();
  const auto frame_f = static_cast<float>(frame);
  float previous = 0.0F;
  for (std::uint64_t k = 0; k < count; ++k) {
    const float* s = x + k * hop;
    float sum = 0.0F;
    for (std::uint64_t i = 0; i < frame; ++i) sum += s[i] * s[i];
    const float rms = std::sqrt(sum / frame_f);
    env[k] = num::max_ignore_nan(rms - previous, 0.0F);
    previous = rms;
  }

  const float fr = static_cast<float>(audio.sample_rate) / static_cast<float>(hop);
  const std::uint64_t min_lag = std::max<std::uint64_t>(num::round_to<std::uint64_t>(60.0F * fr / params.max_bpm), 1);
  std::uint64_t max_lag = std::max(num::round_to<std::uint64_t>(60.0F * fr / params.min_bpm), min_lag);
  max_lag = std::min(max_lag, count - 1);
  if (max_lag < min_lag) return std::unexpected(BpmError::message("audio is too short for the requested BPM range"));

  float best_ac = 0.0F;
  std::uint64_t best_lag = 0;
  float total = 0.0F;
  for (std::uint64_t lag = min_lag; lag <= max_lag; ++lag) {
    float ac = 0.0F;
    for (std::uint64_t j = 0; j + lag < count; ++j) ac += env[j] * env[j + lag];
    if (ac > best_ac) {
      best_ac = ac;
      best_lag = lag;
    }
    total += ac;
  }
  if (!(best_ac > kEps) || !(total > kEps)) return std::unexpected(BpmError::no_tempo());

  const float bpm = 60.0F / num::max_ignore_nan(static_cast<float>(best_lag) / fr, kEps);
  const float mean_ac = total / static_cast<float>(max_lag - min_lag + 1);
  const float confidence = num::min_ignore_nan(1.0F, best_ac / num::max_ignore_nan(mean_ac, kEps) * 0.125F);
  return TempoEstimate{bpm, confidence};
}

}  // namespace detect

namespace tempo {

std::vector<std::uint64_t> onset_times(std::span<const drum_score::DrumScoreEvent> hits) {
  using drum_score::DrumKitPiece;
  std::vector<std::uint64_t> times;
  for (const auto& h : hits)
    if (h.piece == DrumKitPiece::kick || h.piece == DrumKitPiece::snare) times.push_back(h.timestampMs);
  if (times.size() < 4) {
    times.clear();
    for (const auto& h : hits) times.push_back(h.timestampMs);
  }
  std::sort(times.begin(), times.end());
  std::vector<std::uint64_t> thinned;
  for (const std::uint64_t t : times)
    if (thinned.empty() || t - thinned.back() > 30) thinned.push_back(t);
  return thinned;
}

std::optional<HistogramTempo> interval_histogram(std::span<const std::uint64_t> times) {
  if (times.size() < 4) return std::nullopt;
  HistogramTempo best{120.0F, 0.0F};
  for (int step = 0; step <= 240; ++step) {
    const float bpm = 65.0F + 0.5F * static_cast<float>(step);
    const float beat = 60000.0F / bpm;
    float s = 0.0F;
    for (std::size_t i = 0; i < times.size(); ++i) {
      for (std::size_t j = i + 1; j <= i + 4 && j < times.size(); ++j) {
        const std::uint64_t d = times[j] - times[i];
        if (d < 160 || d > 2600) continue;
        const float ratio = static_cast<float>(d) / beat;
        const float k = std::round(ratio);
        const float off = ratio - k;
        if (k < 1.0F || k > 4.0F || !(std::fabs(off) < 0.08F)) continue;
        const float w = (std::fabs(k - 1.0F) < 0.1F || std::fabs(k - 2.0F) < 0.1F) ? 1.0F : 0.55F;
        s += std::exp(-(off * off) / 0.0012F) * w;
      }
    }
    const float q = (bpm - 115.0F) / 45.0F;
    const float weighted = s * (1.0F + 0.08F * std::exp(-(q * q)));
    if (weighted > best.score) best = HistogramTempo{bpm, weighted};
  }
  return best;
}

TempoDecision decide(const std::optional<TempoEstimate>& estimate, const std::optional<HistogramTempo>& histogram) {
  const bool strong = histogram.has_value() && histogram->score >= kStrongHistogram;
  if (!estimate) return strong ? TempoDecision{true, histogram->bpm} : TempoDecision{false, 0.0F};
  const float a = estimate->bpm;
  if (!strong) return {true, a};
  const float h = histogram->bpm;
  // An octave error of the envelope gives way to the hit intervals.
  if (abs_diff(2.0F * a, h) <= 4.0F || abs_diff(a / 2.0F, h) <= 4.0F) return {true, h};
  if (abs_diff(a, h) <= 4.0F) return {true, (a + h) / 2.0F};
  if (estimate->confidence >= 0.45F) return {true, a};
  return {true, h};
}

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

double grid_weight(const drum_score::DrumScoreEvent& h) {
  using drum_score::DrumKitPiece;
  return h.piece == DrumKitPiece::kick || h.piece == DrumKitPiece::snare ? 2.0 : 1.0;
}

// Sixteenths per ms at `bpm`.
double grid_frequency(double bpm) { return bpm * 4.0 / 60000.0; }

double coherence_at(std::span<const drum_score::DrumScoreEvent> hits, double frequency, double origin) {
  double re = 0.0, im = 0.0, total = 0.0;
  for (const auto& h : hits) {
    const double w = grid_weight(h);
    const double a = kTwoPi * (static_cast<double>(h.timestampMs) - origin) * frequency;
    re += w * std::cos(a);
    im += w * std::sin(a);
    total += w;
  }
  return total > 0.0 ? std::hypot(re, im) / total : 0.0;
}

// Calls `use(times, weights)` for successive windows of `window_ms` from each
// window's first hit, over the hits that pass `take`, weighted by `weight`;
// windows whose weights sum to 0 are left out.
template <typename Take, typename Weight, typename Use>
void each_window(std::span<const drum_score::DrumScoreEvent> hits, double window_ms, Take take, Weight weight,
                 Use use) {
  std::vector<double> times, weights;
  std::size_t i = 0;
  while (i < hits.size()) {
    const double start = static_cast<double>(hits[i].timestampMs);
    times.clear();
    weights.clear();
    double total = 0.0;
    for (; i < hits.size() && static_cast<double>(hits[i].timestampMs) < start + window_ms; ++i) {
      if (!take(hits[i])) continue;
      times.push_back(static_cast<double>(hits[i].timestampMs));
      weights.push_back(weight(hits[i]));
      total += weights.back();
    }
    if (total > 0.0) use(std::span<const double>(times), std::span<const double>(weights), total);
  }
}

// Each window's phasor on its best local grid near `frequency` cycles per ms
// (a drifting tempo keeps its grid window by window): the summed lengths
// over the summed weights, and the mean deviation of the local grids,
// weighted alike.
template <typename Take, typename Weight>
LocalFit windowed_fit(std::span<const drum_score::DrumScoreEvent> hits, double frequency, double window_ms, Take take,
                      Weight weight, double most) {
  double total = 0.0, sum = 0.0, deviation = 0.0;
  each_window(hits, window_ms, take, weight,
              [&](std::span<const double> times, std::span<const double> weights, double w) {
                const grid::Phasor p =
                    grid::best_phasor(times, weights, 0.5 * (times.front() + times.back()), frequency, most);
                sum += w * p.coherence;
                deviation += w * p.coherence * p.deviation;
                total += w;
              });
  if (!(total > 0.0)) return {};
  return {sum / total, sum > 0.0 ? deviation / sum : 0.0};
}

// The same on steady windows: the snares' periods are compared with each
// other, and a drift leaves their proportions.
template <typename Take, typename Weight>
double windowed_coherence(std::span<const drum_score::DrumScoreEvent> hits, double frequency, double window_ms,
                          Take take, Weight weight) {
  return windowed_fit(hits, frequency, window_ms, take, weight, 0.0).coherence;
}

}  // namespace

double backbeat_share(std::span<const drum_score::DrumScoreEvent> hits, double bpm) {
  struct Snare {
    double ms, weight;
  };
  std::vector<Snare> snares;
  // Loudness to the fourth power: the accents carry the measure without a
  // threshold between them and the ghost notes, whose measured loudness
  // overlaps theirs where a kick or a hat sounds with a ghost.
  for (const auto& h : hits)
    if (h.piece == drum_score::DrumKitPiece::snare) {
      const double v = static_cast<double>(h.velocity) / 127.0;
      snares.push_back({static_cast<double>(h.timestampMs), v * v * v * v});
    }
  if (snares.size() < 4 || !(bpm > 0.0) || !std::isfinite(bpm)) return 0.0;
  std::ranges::sort(snares, {}, &Snare::ms);
  const double beat = 60000.0 / bpm;
  const double tolerance = std::max(0.08 * beat, 25.0);
  // How much of the snares' weight finds a snare `lag` later, weighted alike.
  const auto partnered = [&](double lag) {
    double matched = 0.0, total = 0.0;
    for (const Snare& s : snares) {
      if (s.ms + lag > snares.back().ms + tolerance) break;
      double partner = 0.0;
      auto it = std::ranges::lower_bound(snares, s.ms + lag - tolerance, {}, &Snare::ms);
      for (; it != snares.end() && it->ms <= s.ms + lag + tolerance; ++it) partner = std::max(partner, it->weight);
      matched += s.weight * partner;
      total += s.weight * s.weight;
    }
    return total > 0.0 ? matched / total : 0.0;
  };
  // A backbeat recurs every two beats and not every beat.
  return std::clamp(partnered(2.0 * beat) - partnered(beat), 0.0, 1.0);
}

LocalFit local_fit(std::span<const drum_score::DrumScoreEvent> hits, double bpm) {
  constexpr double kWindowMs = 3000.0;
  return windowed_fit(
      hits, grid_frequency(bpm), kWindowMs, [](const drum_score::DrumScoreEvent&) { return true; }, grid_weight,
      grid::kDrift);
}

double local_coherence(std::span<const drum_score::DrumScoreEvent> hits, double bpm) {
  return local_fit(hits, bpm).coherence;
}

double grid_coherence(std::span<const drum_score::DrumScoreEvent> hits, double bpm) {
  return coherence_at(hits, grid_frequency(bpm), 0.0);
}

GridTempo refine_on_grid(std::span<const drum_score::DrumScoreEvent> hits, double bpm) {
  if (hits.empty() || !(bpm > 0.0) || !std::isfinite(bpm)) return {bpm, 0.0};
  std::uint64_t first = hits.front().timestampMs, last = first;
  for (const auto& h : hits) {
    first = std::min(first, h.timestampMs);
    last = std::max(last, h.timestampMs);
  }
  // The sweep costs hits x steps, both growing with the song: the first ten
  // minutes fix a tempo to well under a millisecond of drift per minute.
  constexpr std::uint64_t kLongestMs = 600000;
  std::vector<drum_score::DrumScoreEvent> head;
  if (last - first > kLongestMs) {
    for (const auto& h : hits)
      if (h.timestampMs - first <= kLongestMs) head.push_back(h);
    hits = head;
    last = first + kLongestMs;
  }
  const double origin = static_cast<double>(first);
  const double f0 = grid_frequency(bpm);
  // The coherence peak is about 1 / span wide in frequency; four samples a
  // width find it, and a parabola through the best three places it.
  const double span = static_cast<double>(last - first);
  // Fewer than 64 sixteenths say too little to refine a tempo by.
  if (span * f0 < 64.0) return {bpm, coherence_at(hits, f0, origin)};
  // The sweep reaches 4 % either side: the decided tempo may be an average
  // of two estimates a few BPM apart.
  const double step = 0.25 / span;
  const auto half = static_cast<std::size_t>(std::clamp(std::ceil(0.04 * f0 / step), 1.0, 8192.0));
  const double lowest = f0 - static_cast<double>(half) * step;

  // Phasors advanced one frequency step at a time by a fixed rotation each.
  std::vector<std::complex<double>> z(hits.size()), turn(hits.size());
  std::vector<double> weight(hits.size());
  double total = 0.0;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const double t = static_cast<double>(hits[i].timestampMs) - origin;
    z[i] = std::polar(1.0, kTwoPi * t * lowest);
    turn[i] = std::polar(1.0, kTwoPi * t * step);
    weight[i] = grid_weight(hits[i]);
    total += weight[i];
  }
  std::vector<double> c(2 * half + 1);
  for (std::size_t k = 0; k < c.size(); ++k) {
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < z.size(); ++i) {
      sum += weight[i] * z[i];
      z[i] *= turn[i];
    }
    c[k] = std::abs(sum) / total;
  }
  const auto best = static_cast<std::size_t>(std::max_element(c.begin(), c.end()) - c.begin());
  double position = static_cast<double>(best);
  if (best > 0 && best + 1 < c.size()) {
    const double curve = c[best - 1] - 2.0 * c[best] + c[best + 1];
    if (curve < 0.0) position += std::clamp(0.5 * (c[best - 1] - c[best + 1]) / curve, -0.5, 0.5);
  }
  // No grid holds over a song whose tempo wanders: its best peak is chance;
  // nor is a best at the edge of the sweep a peak.
  if (c[best] < 0.5 || best == 0 || best + 1 == c.size()) return {bpm, coherence_at(hits, f0, origin)};
  const double frequency = lowest + position * step;
  double refined = frequency * 60000.0 / 4.0;
  double coherence = coherence_at(hits, frequency, origin);
  // A whole BPM that keeps the grid within 10 ms of the refined one over the
  // song is what the song was most likely made at.
  const double whole = std::round(refined);
  if (whole > 0.0 && std::fabs(whole - refined) / refined * span <= 10.0) {
    refined = whole;
    coherence = coherence_at(hits, grid_frequency(whole), origin);
  }
  return {refined, coherence};
}

double timing_noise(std::span<const drum_score::DrumScoreEvent> hits, double bpm) {
  constexpr double kWindowMs = 3000.0;
  if (hits.empty() || !(bpm > 0.0) || !std::isfinite(bpm)) return 0.0;
  const double frequency = grid_frequency(bpm);
  const double grid = 1.0 / frequency;
  std::vector<std::pair<double, double>> off;  // distance from the grid, weight
  std::vector<double> robust;
  each_window(
      hits, kWindowMs, [](const drum_score::DrumScoreEvent&) { return true; }, grid_weight,
      [&](std::span<const double> times, std::span<const double> weights, double) {
        // Each window on its own local grid, as the grid fit quantises; fitted
        // again with the hits off it (false hits, flams) counting for little,
        // so that they do not pull the grid away from the rest.
        const double centre = 0.5 * (times.front() + times.back());
        const auto offset = [&](const grid::Phasor& p, std::size_t j) {
          return std::remainder(grid::angle(times[j], centre, frequency, p.deviation) - p.phase, kTwoPi);
        };
        grid::Phasor p = grid::best_phasor(times, weights, centre, frequency, grid::kDrift);
        robust.resize(times.size());
        for (std::size_t j = 0; j < times.size(); ++j) robust[j] = weights[j] * 0.5 * (1.0 + std::cos(offset(p, j)));
        p = grid::best_phasor(times, robust, centre, frequency, grid::kDrift);
        for (std::size_t j = 0; j < times.size(); ++j)
          off.emplace_back(std::fabs(offset(p, j)) / kTwoPi * grid, weights[j]);
      });
  std::ranges::sort(off);
  double total = 0.0;
  for (const auto& o : off) total += o.second;
  double below = 0.0;
  for (const auto& o : off) {
    below += o.second;
    if (below >= 0.5 * total) return o.first;
  }
  return off.back().first;
}

double snare_recurrence(std::span<const drum_score::DrumScoreEvent> hits, double bpm, double beats) {
  if (!(bpm > 0.0) || !std::isfinite(bpm) || !(beats > 0.0)) return 0.0;
  const auto snare = [](const drum_score::DrumScoreEvent& h) { return h.piece == drum_score::DrumKitPiece::snare; };
  std::size_t count = 0;
  for (const auto& h : hits)
    if (snare(h)) ++count;
  if (count < 4) return 0.0;
  // Loud snares count most: ghost notes between the accents blur the period.
  const auto loudness = [](const drum_score::DrumScoreEvent& h) {
    const double v = static_cast<double>(h.velocity);
    return v * v;
  };
  const double period = 60000.0 / bpm * beats;
  // A period that divides the true one shows the same coherence: the snares
  // must not recur only every two or three of it. Each window holds four of
  // the longest period: a shorter one shows any longer period as coherent.
  const double window = 12.0 * period;
  return windowed_coherence(hits, 1.0 / period, window, snare, loudness) -
         std::max(windowed_coherence(hits, 0.5 / period, window, snare, loudness),
                  windowed_coherence(hits, 1.0 / 3.0 / period, window, snare, loudness));
}

namespace {

// The check of `fit_to_hits`; none when the hits are too few or fit no grid
// of the decided tempo and its relatives.
std::optional<TempoDecision> fit_family(std::span<const drum_score::DrumScoreEvent> hits, TempoDecision decided) {
  // Too few hits say nothing about the metre; a fit this weak is no grid.
  constexpr std::size_t kMinHits = 8;
  constexpr double kMinCoherence = 0.5;
  constexpr double kQualifies = 1.25;  // times the least timing noise
  constexpr double kRecurs = 0.25;     // a snare period that stands out
  constexpr double kClear = 0.15;      // or one this much clearer than any other
  constexpr double kFiner = 0.05;      // coherence a finer grid may show beyond a coarser fitting one
  constexpr double kMostMeanDeviation = 0.03;  // local grids running this far off on the whole: another tempo
  constexpr double kSteady = 0.005;            // a mean local deviation within this leaves the tempo
  constexpr double kFinestPeer = 2.05;         // a grid's noise is compared with grids up to this much finer
  if (!decided.found || hits.size() < kMinHits || !(decided.bpm > 0.0F) || !std::isfinite(decided.bpm))
    return std::nullopt;
  // An envelope may lock onto three beats (a dotted half) as well as two.
  static constexpr std::array<double, 9> kRatios = {1.0, 2.0, 0.5, 1.5, 2.0 / 3.0, 4.0 / 3.0, 0.75, 3.0, 1.0 / 3.0};
  std::array<GridTempo, kRatios.size()> fits{};
  for (std::size_t k = 0; k < kRatios.size(); ++k) {
    const double bpm = static_cast<double>(decided.bpm) * kRatios[k];
    if (k > 0 && (bpm < 40.0 || bpm > 260.0)) continue;
    fits[k] = refine_on_grid(hits, bpm);
    // Judged window by window: over a whole song whose tempo wanders, a
    // coarser grid always looks better. A drift wanders both ways: where the
    // local grids run faster or slower on the whole, the tempo is theirs
    // (a tempo that found no grid over the whole song gets its mean), and
    // local grids that all run at the edge of the drift belong to another
    // tempo.
    LocalFit local = local_fit(hits, fits[k].bpm);
    if (std::fabs(local.deviation) > kMostMeanDeviation) {
      fits[k].coherence = 0.0;
      continue;
    }
    if (std::fabs(local.deviation) > kSteady) {
      fits[k].bpm *= 1.0 + local.deviation;
      local = local_fit(hits, fits[k].bpm);
    }
    fits[k].coherence = local.coherence;
  }
  // Below a coherence of 0.5 the phases have wrapped: no grid.
  const auto fits_at_all = [&](std::size_t k) { return fits[k].coherence >= kMinCoherence; };
  // Timing noise of the hits as a grid sees it in two ways. The phasor
  // length: jitter of sigma ms leaves a coherence of
  // exp(-(2 pi sigma / grid)^2 / 2), but a share of hits off every grid (false
  // hits, flams) reads as noise in proportion to the grid, so the double of a
  // tempo always looks tighter. The median distance from the grid is blind to
  // those few.
  const auto spread = [&](std::size_t k) {
    const double grid = 60000.0 / fits[k].bpm / 4.0;
    return grid / (2.0 * std::numbers::pi) * std::sqrt(-2.0 * std::log(std::clamp(fits[k].coherence, 1e-9, 1.0)));
  };
  std::array<double, kRatios.size()> median{};
  for (std::size_t k = 0; k < kRatios.size(); ++k)
    if (fits_at_all(k)) median[k] = timing_noise(hits, fits[k].bpm);
  // The median forgives a grid that leaves a few hits between its steps; but
  // a grid the hits fit shows at least the coherence of any finer one, the
  // same offsets being a smaller share of its step.
  const auto coarse_misfit = [&](std::size_t k) {
    for (std::size_t j = 0; j < kRatios.size(); ++j)
      if (fits_at_all(j) && fits[j].bpm > fits[k].bpm && fits[j].coherence > fits[k].coherence + kFiner) return true;
    return false;
  };
  // The least median noise is that of a grid the hits fit: a coarse misfit
  // may measure less by leaving hits between its steps. A grid is held to
  // the least of those at most twice as fine: one three times finer lies
  // nearer hits off every grid by its fineness alone.
  double least_spread = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < kRatios.size(); ++k)
    if (fits_at_all(k)) least_spread = std::min(least_spread, spread(k));
  if (!std::isfinite(least_spread)) return std::nullopt;  // no grid fits at all
  const auto least_median = [&](std::size_t k) {
    double least = std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < kRatios.size(); ++j)
      if (fits_at_all(j) && !coarse_misfit(j) && fits[j].bpm <= kFinestPeer * fits[k].bpm)
        least = std::min(least, median[j]);
    return least;
  };
  const auto near_least = [&](double noise, double least) {
    return noise <= std::max(kQualifies * least, least + 1.0);
  };
  // Grids the snares may choose among; without their word, the phasor's
  // grids, which lean to the finer of two, keep the decision as it was.
  const auto qualifies = [&](std::size_t k) {
    return fits_at_all(k) && !coarse_misfit(k) && near_least(median[k], least_median(k));
  };
  const auto tight = [&](std::size_t k) { return fits_at_all(k) && near_least(spread(k), least_spread); };
  // A backbeat names the beat: the only qualifying tempo at which the
  // accented snares fall two beats apart wins (eighths alone fit a tempo, its
  // double or half and even 3:2 of it).
  constexpr std::size_t kNone = kRatios.size(), kMany = kRatios.size() + 1;
  std::size_t backbeat = kNone;
  for (std::size_t k = 0; k < kRatios.size(); ++k)
    if (qualifies(k) && backbeat_share(hits, fits[k].bpm) >= 0.5) backbeat = backbeat == kNone ? k : kMany;
  if (backbeat < kNone) return TempoDecision{true, static_cast<float>(fits[backbeat].bpm)};
  // Without a clean run of accents, where the snares recur names the beat: every
  // two beats (a backbeat), else every three (a bar of 6/8 in quarters).
  // A weaker period still names the beat when it stands clear of every other
  // grid's.
  for (const double beats : {2.0, 3.0}) {
    std::size_t recurs = kNone, best = kNone;
    std::array<double, kRatios.size()> r{};
    for (std::size_t k = 0; k < kRatios.size(); ++k) {
      if (!qualifies(k)) continue;
      r[k] = snare_recurrence(hits, fits[k].bpm, beats);
      if (r[k] >= kRecurs) recurs = recurs == kNone ? k : kMany;
      if (best == kNone || r[k] > r[best]) best = k;
    }
    if (recurs < kNone) return TempoDecision{true, static_cast<float>(fits[recurs].bpm)};
    if (recurs == kNone && best < kNone && r[best] >= kClear) {
      bool clear = true;
      for (std::size_t k = 0; k < kRatios.size(); ++k)
        if (k != best && qualifies(k) && r[k] > r[best] - kClear) clear = false;
      if (clear) return TempoDecision{true, static_cast<float>(fits[best].bpm)};
    }
  }
  // Otherwise the decided tempo stands if its grid is tight, else the tight
  // relative nearest to it; and of that and its tight double or half,
  // the one nearer 115 BPM, the interval histogram's own preference.
  std::size_t base = 0;
  if (!tight(0)) {
    base = kNone;
    for (std::size_t k = 1; k < kRatios.size(); ++k)
      if (tight(k) && (base == kNone || std::fabs(std::log(kRatios[k])) < std::fabs(std::log(kRatios[base]))))
        base = k;
  }
  const auto distance = [](double bpm) { return std::fabs(std::log(bpm / 115.0)); };
  std::size_t chosen = base;
  for (std::size_t k = 0; k < kRatios.size(); ++k) {
    const double octave = kRatios[k] / kRatios[base];
    const bool related = std::fabs(octave - 2.0) < 1e-9 || std::fabs(octave - 0.5) < 1e-9;
    if (related && tight(k) && distance(fits[k].bpm) < distance(fits[chosen].bpm)) chosen = k;
  }
  return TempoDecision{true, static_cast<float>(fits[chosen].bpm)};
}

}  // namespace

TempoDecision fit_to_hits(std::span<const drum_score::DrumScoreEvent> hits, TempoDecision decided) {
  return fit_family(hits, decided).value_or(decided);
}

TempoDecision fit_to_hits(std::span<const drum_score::DrumScoreEvent> hits, TempoDecision decided,
                          const std::optional<HistogramTempo>& histogram) {
  if (auto fitted = fit_family(hits, decided)) return *fitted;
  // The envelope may lock onto a period no simple ratio from the beat (five
  // sixteenths, say); the hit intervals' own tempo is the other seed.
  if (decided.found && histogram && histogram->score >= kStrongHistogram)
    if (auto fitted = fit_family(hits, {true, histogram->bpm})) return *fitted;
  return decided;
}

TempoDecision tempo_for_hits(const pcm_core::AudioBuffer& mono, std::span<const drum_score::DrumScoreEvent> hits) {
  std::optional<TempoEstimate> estimate;
  if (auto e = detect::estimate_tempo(mono, TempoParams{1024, 512, 60.0F, 200.0F})) estimate = *e;
  std::optional<HistogramTempo> histogram;
  // The histogram is a hint; without memory for it the envelope decides.
  base_core::alloc::attempt([&] { histogram = interval_histogram(onset_times(hits)); });
  const TempoDecision decided = decide(estimate, histogram);
  TempoDecision fitted = decided;  // the refinement is a hint too
  base_core::alloc::attempt([&] { fitted = fit_to_hits(hits, decided, histogram); });
  return fitted;
}

}  // namespace tempo
}  // namespace bpm_core
