#include "engine/analysis/grid_fit.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <span>
#include <vector>

#include "base_core/num.hpp"
#include "bpm_core/grid.hpp"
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
// Below this length of the mean phasor the hits near a hit sit on no common
// grid, and the song's phase stands for it.
constexpr double kLeastCoherence = 0.35;

double wrap(double a) { return std::remainder(a, kTwoPi); }  // into -pi..pi

// The phase of the grid at each hit (hits in time order), following a tempo
// that wanders or differs a little from the score's: the hits of the few
// seconds around it vote, on the local tempo near the score's at which they
// agree best.
std::vector<double> local_phases(std::span<const double> times, std::span<const double> weights, double grid,
                                 double song_phase) {
  std::vector<double> out(times.size(), song_phase);
  std::vector<double> w;
  std::size_t lo = 0, hi = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    while (times[lo] < times[i] - kReachMs) ++lo;
    while (hi < times.size() && times[hi] <= times[i] + kReachMs) ++hi;
    w.clear();
    for (std::size_t j = lo; j < hi; ++j) {
      const double dt = (times[j] - times[i]) / kSpreadMs;
      w.push_back(weights[j] * std::exp(-0.5 * dt * dt));
    }
    const auto p = bpm_core::grid::best_phasor(times.subspan(lo, hi - lo), w, times[i], 1.0 / grid,
                                                  bpm_core::grid::kDriftAndError);
    if (p.coherence >= kLeastCoherence) out[i] = p.phase;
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
  std::vector<double> times, weights;
  times.reserve(order.size());
  weights.reserve(order.size());
  double x = 0.0, y = 0.0;
  for (const std::size_t i : order) {
    const auto& e = score.events[i];
    const double t = static_cast<double>(e.timestampMs);
    const double a = std::fmod(t, grid) / grid * kTwoPi;
    const double w = (e.piece == DrumKitPiece::kick || e.piece == DrumKitPiece::snare) ? 2.0 : 1.0;
    x += w * std::cos(a);
    y += w * std::sin(a);
    times.push_back(t);
    weights.push_back(w);
  }
  const std::vector<double> phases = local_phases(times, weights, grid, std::atan2(y, x));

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
