#include "bpm_core/grid.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bpm_core::grid {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kHitsForTheWholeRange = 16.0;

// The phasor at (1 + d) x frequency: each hit's phase from the centre is
// turned by d grid cycles per cycle.
Phasor phasor_at(std::span<const double> times, std::span<const double> weights, double centre, double frequency,
                 double d) {
  double x = 0.0, y = 0.0, total = 0.0;
  for (std::size_t j = 0; j < times.size(); ++j) {
    const double a = angle(times[j], centre, frequency, d);
    x += weights[j] * std::cos(a);
    y += weights[j] * std::sin(a);
    total += weights[j];
  }
  if (!(total > 0.0)) return {};
  return {std::atan2(y, x), std::hypot(x, y) / total, d};
}

}  // namespace

double angle(double t, double centre, double frequency, double deviation) {
  return kTwoPi * frequency * ((1.0 + deviation) * (t - centre) + centre);
}

Phasor best_phasor(std::span<const double> times, std::span<const double> weights, double centre, double frequency,
                   double most) {
  Phasor best = phasor_at(times, weights, centre, frequency, 0.0);
  // Hits on no grid line up by chance on one of enough deviations: a few
  // hits get little freedom, many the whole range (the same for any grid, as
  // a drift is a share of the tempo).
  double total = 0.0, squares = 0.0;
  for (const double w : weights) {
    total += w;
    squares += w * w;
  }
  if (!(total > 0.0) || !(squares > 0.0)) return best;
  const double hits = total * total / squares;  // effectively
  const double range = most * std::min(1.0, hits / kHitsForTheWholeRange);
  const double coarse_step = range / 6.0, fine_step = coarse_step / 4.0;
  const auto consider = [&](double d) {
    const Phasor p = phasor_at(times, weights, centre, frequency, d);
    if (p.coherence > best.coherence) best = p;
  };
  for (int k = -6; k <= 6; ++k)
    if (k != 0) consider(coarse_step * k);
  const double coarse = best.deviation;
  for (int k = -3; k <= 3; ++k)
    if (k != 0) consider(coarse + fine_step * k);
  return best;
}

}  // namespace bpm_core::grid
