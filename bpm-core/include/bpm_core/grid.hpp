#pragma once
// How well hits sit on a grid that may run a little faster or slower than
// the one asked for: a tempo that drifts, or one a few per cent off, still
// shows as a grid over a few seconds.

#include <span>

namespace bpm_core::grid {

// How far a local grid may run from the one asked for: the few per cent a
// drummer drifts; and as much again where the tempo itself may be that far
// off (the score's, against which hits are quantised).
inline constexpr double kDrift = 0.035;
inline constexpr double kDriftAndError = 0.06;

struct Phasor {
  double phase = 0.0;      // of the grid at the centre, radians, from time 0
  double coherence = 0.0;  // length of the weighted mean unit phasor, 0..1
  double deviation = 0.0;  // the local grid runs at (1 + deviation) x the frequency
};

// The angle of time `t` (ms) on a grid of `frequency` cycles per ms from time
// 0 that runs at (1 + deviation) times that frequency around `centre`.
double angle(double t, double centre, double frequency, double deviation);

// The weighted mean phasor of hits (times in ms, weights >= 0) on a grid of
// `frequency` cycles per ms around `centre`, at the local frequency at which
// it is longest: within ±`most` for 16 hits or more, within a share of it
// for fewer (searched in sixths of the range, then in quarters of that
// around the best); a zero phasor when the weights sum to 0.
Phasor best_phasor(std::span<const double> times, std::span<const double> weights, double centre, double frequency,
                   double most);

}  // namespace bpm_core::grid
