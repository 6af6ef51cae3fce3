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

// The candidate's own measures, then those of them that describe its sound
// again, relative to the song's typical stroke (`relate_to_song`): kits and
// recordings differ in brightness, ring and room far more than one kit's
// pieces differ from each other.
inline constexpr std::size_t kOwnCount = 65;
inline constexpr std::size_t kRelativeCount = 59;
inline constexpr std::size_t kFeatureCount = kOwnCount + kRelativeCount;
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

// The candidate's own measures; the relative ones are 0 (a typical stroke).
Features features(std::span<const FrameFeatures> frames, std::size_t n, const OnsetContext& context,
                  std::uint32_t sample_rate);

// Fills the relative measures of a song's candidates (in time order): each
// own measure less its median over the 24 nearest candidates where the hi-hat
// curve peaks (the song's time-keeping strokes; all candidates when there
// are none).
void relate_to_song(std::span<Features> song);

// How much the decisions may lean on the song's typical stroke, 0..0.7: n / (n
// + 8) of its n candidates where the hi-hat curve peaks, at most 0.7.
float song_weight(std::span<const Features> song);

// Probabilities 0..1 that the candidate is a hit, that a kick sounds in it,
// which shell (snare, tom) and which metal a stick plays (hi-hat or cymbal)
// sound in it, and that the foot closes the hi-hat in it (`pedal_hat`, which
// sounds under any other metal: a ride, a crash); what a group's
// probabilities leave is that of none.
struct Probabilities {
  float hit = 0;
  float kick = 0;
  float snare = 0, tom = 0;
  float closed_hat = 0, open_hat = 0, pedal_hat = 0, ride = 0, crash = 0;
};
// `song` (song_weight) weighs the decisions that read the relative measures
// against those made on the own measures alone; 0 for a stroke heard alone.
Probabilities probabilities(const Features& x, bool isolated_stem, float song = 0.0F);
// Whether a mix's candidate is a hit, read also against the song's typical
// stroke. Only where a drummer plays around it: in a passage without drums
// the typical stroke is the accompaniment's own note.
float relative_hit(const Features& x);

// How much likelier the pieces a stick or the kick plays in one stroke sound
// together than their groups would by chance, as a log, from the hits the
// decisions were fitted on: kick 0 or 1; shell 0 none, 1 snare, 2 tom; metal
// 0 none, then closed and open hat, ride, crash. -kNever for what is never
// named (nothing at all, a kick with a tom).
inline constexpr float kNever = 1e30F;
float together_log(std::size_t kick, std::size_t shell, std::size_t metal);

}  // namespace candidate
}  // namespace onset_core
