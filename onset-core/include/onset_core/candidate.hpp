#pragma once
// What a candidate onset frame looks like, in measures that do not depend on
// the kit's tuning or the recording's level, and the decisions taken on them:
// whether it is a drum hit at all, and which kit pieces sound in it. The
// decisions are logistic models fitted on sampled kits (bench/fit_classifier.py).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "onset_core/features.hpp"

namespace onset_core {

// Song-wide references a candidate is measured against: high percentiles of
// the candidates' attack level and of the three detection curves' peaks.
struct SongLevels {
  float level = 1.0F, flux_kick = 1.0F, flux_mid = 1.0F, flux_hat = 1.0F;
  bool operator==(const SongLevels&) const = default;
};

struct OnsetContext;

namespace candidate {

inline constexpr std::size_t kFeatureCount = 60;
using Features = std::array<float, kFeatureCount>;

// Column names of `features`, for the fitting tool.
extern const std::array<std::string_view, kFeatureCount> kFeatureNames;

// Windows are counted in frames at 44.1 kHz (the rate the decisions were
// fitted at) and cover the same time at any other rate.
// Summed peak of the six band energies over frames n..n+2.
float attack_level(std::span<const FrameFeatures> frames, std::size_t n, std::uint32_t sample_rate);
// Largest value of a detection curve over frames n-1..n+2.
float curve_peak(std::span<const FrameFeatures> frames, std::size_t n, float FrameFeatures::*curve,
                 std::uint32_t sample_rate);

// The references over a song's candidate frames (all frames must exist).
SongLevels song_levels(std::span<const FrameFeatures> frames, std::span<const std::uint64_t> candidates,
                       std::uint32_t sample_rate);

Features features(std::span<const FrameFeatures> frames, std::size_t n, const OnsetContext& context,
                  std::uint32_t sample_rate);

// Probabilities 0..1 that the candidate is a hit, that a kick sounds in it,
// and of which shell (snare, tom) and which metal (hi-hat or cymbal) sounds
// in it; what a group's probabilities leave is that of none.
struct Probabilities {
  float hit = 0;
  float kick = 0;
  float snare = 0, tom = 0;
  float closed_hat = 0, open_hat = 0, pedal_hat = 0, ride = 0, crash = 0;
};
Probabilities probabilities(const Features& x, bool isolated_stem);

// How much likelier the pieces of one stroke sound together than their groups
// would by chance, as a log, from the hits the decisions were fitted on: kick
// 0 or 1; shell 0 none, 1 snare, 2 tom; metal 0 none, then closed, open and
// pedal hat, ride, crash. -kNever for what is never named (nothing at all, a
// kick with a tom).
inline constexpr float kNever = 1e30F;
float together_log(std::size_t kick, std::size_t shell, std::size_t metal);

}  // namespace candidate
}  // namespace onset_core
