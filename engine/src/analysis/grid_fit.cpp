#include "engine/analysis/grid_fit.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "base_core/num.hpp"
#include "drum_score/quantize.hpp"

namespace engine::analysis {
namespace {

namespace num = base_core::num;
using drum_score::DrumKitPiece;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Hits this far apart (one standard deviation of a Gaussian weight) still
// speak for each other's phase; the weight is cut at three of them.
constexpr double kSpreadMs = 1000.0;
constexpr double kReachMs = 3.0 * kSpreadMs;
// How far the local tempo may lie from the score's: a few per cent of
// drift, and as much again of error in the song's tempo.
constexpr double kMostDeviation = 0.06;
constexpr double kCoarseStep = 0.01, kFineStep = 0.0025;
// Below this length of the mean phasor the hits near a hit sit on no common
// grid, and the song's phase stands for it.
constexpr double kLeastCoherence = 0.35;

double wrap(double a) { return std::remainder(a, kTwoPi); }  // into -pi..pi

struct Hit {
  double t;      // start, ms
  double angle;  // phase on the grid, radians
  double weight;
};

struct Phasor {
  double phase = 0.0;
  double coherence = 0.0;  // length of the weighted mean phasor, 0..1
};

// The phase at the centre of a window of hits whose grid runs at (1 + d)
// times the score's tempo: the phases are turned back by d grid steps per
// step of time from the centre before they are averaged.
Phasor mean_phasor(const std::vector<Hit>& hits, std::size_t lo, std::size_t hi, double centre, double grid,
                   double d) {
  double x = 0.0, y = 0.0, total = 0.0;
  for (std::size_t j = lo; j < hi; ++j) {
    const double dt = hits[j].t - centre;
    const double w = hits[j].weight * std::exp(-0.5 * (dt / kSpreadMs) * (dt / kSpreadMs));
    const double a = hits[j].angle - kTwoPi * d * dt / grid;
    x += w * std::cos(a);
    y += w * std::sin(a);
    total += w;
  }
  return {std::atan2(y, x), total > 0.0 ? std::hypot(x, y) / total : 0.0};
}

// The phase of the grid at each hit (in time order), following a tempo that
// wanders or differs a little from the score's: the hits of the few seconds
// around it vote, on the local tempo near the score's at which they agree
// best.
std::vector<double> local_phases(const std::vector<Hit>& hits, double grid, double song_phase) {
  std::vector<double> out(hits.size(), song_phase);
  std::size_t lo = 0, hi = 0;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    while (hits[lo].t < hits[i].t - kReachMs) ++lo;
    while (hi < hits.size() && hits[hi].t <= hits[i].t + kReachMs) ++hi;
    Phasor best;
    double best_d = 0.0;
    const auto consider = [&](double d) {
      const Phasor p = mean_phasor(hits, lo, hi, hits[i].t, grid, d);
      if (p.coherence > best.coherence) {
        best = p;
        best_d = d;
      }
    };
    for (double d = -kMostDeviation; d <= kMostDeviation + 1e-9; d += kCoarseStep) consider(d);
    const double coarse = best_d;
    for (double d = coarse - kCoarseStep + kFineStep; d < coarse + kCoarseStep - 1e-9; d += kFineStep) consider(d);
    if (best.coherence >= kLeastCoherence) out[i] = best.phase;
  }
  return out;
}

// The grid's offset in ms for a phase, 0 when within 6 ms of a line.
double offset_of(double phase, double grid) {
  double offset = wrap(phase) / kTwoPi * grid;
  if (offset < 0.0) offset += grid;
  if (offset < 6.0 || grid - offset < 6.0) offset = 0.0;
  return offset;
}

}  // namespace

std::expected<drum_score::DrumScore, std::string> fit_and_quantize(const drum_score::DrumScore& score,
                                                                   std::uint8_t subdivisions, float strength) {
  if (subdivisions < 1 || subdivisions > 16)
    return std::unexpected(std::string("quantization subdivisions must be between 1 and 16"));
  float s = num::is_finite(strength) ? std::max(strength, 0.0F) : 1.0F;
  if (s > 1.0F) s = 1.0F;
  if (s == 0.0F || score.events.empty()) return drum_score::quantize(score, subdivisions, s);

  const double grid = 60000.0 / drum_score::timing_tempo(score.tempoBpm) / static_cast<double>(subdivisions);
  // Kick and snare weigh double; the song's phase is their weighted mean.
  std::vector<std::size_t> order(score.events.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return score.events[a].timestampMs < score.events[b].timestampMs;
  });
  std::vector<Hit> hits;
  hits.reserve(order.size());
  double x = 0.0, y = 0.0;
  for (const std::size_t i : order) {
    const auto& e = score.events[i];
    const double t = static_cast<double>(e.timestampMs);
    const double a = std::fmod(t, grid) / grid * kTwoPi;
    const double w = (e.piece == DrumKitPiece::kick || e.piece == DrumKitPiece::snare) ? 2.0 : 1.0;
    x += w * std::cos(a);
    y += w * std::sin(a);
    hits.push_back({t, a, w});
  }
  const std::vector<double> phases = local_phases(hits, grid, std::atan2(y, x));

  drum_score::DrumScore out = score;
  const double sd = static_cast<double>(s);
  for (std::size_t k = 0; k < order.size(); ++k) {
    auto& e = out.events[order[k]];
    const double offset = offset_of(phases[k], grid);
    const double start = static_cast<double>(e.timestampMs);
    const double target = std::max(std::round((start - offset) / grid) * grid + offset, 0.0);
    e.timestampMs = num::saturating_cast<std::uint64_t>(std::max(std::round((target - start) * sd + start), 0.0));
    const double length = static_cast<double>(e.durationMs);
    const double target_length = std::max(std::round(length / grid), 1.0) * grid;
    e.durationMs =
        num::saturating_cast<std::uint64_t>(std::max(std::round((target_length - length) * sd + length), 1.0));
  }
  drum_score::normalize(out);
  return out;
}

}  // namespace engine::analysis
