#pragma once
// Finding drum hits in the frame features and turning them into score events.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "drum_score/score.hpp"
#include "onset_core/classify.hpp"
#include "onset_core/features.hpp"

namespace onset_core {

struct OnsetOptions {
  std::uint64_t min_spacing_ms = 34;
  float sensitivity = 0.62F;   // repaired by the analysis
  bool isolated_stem = false;  // lowers the detection thresholds; hits become drum_stem hits
};

struct OnsetPeak {
  std::uint64_t frame = 0;
  float value = 0;
  float confidence = 0;  // 0.28..0.98
  bool operator==(const OnsetPeak&) const = default;
};

// A frame where one of the detection curves peaks, with what the classifier
// needs to know of those peaks and of the song.
struct Candidate {
  std::uint64_t frame = 0;
  OnsetContext context;
};

namespace events {

// The candidate frames of the three curves' peaks, merged, in frame order.
std::vector<Candidate> find_candidates(std::span<const FrameFeatures> frames, std::uint32_t sample_rate,
                                       float sensitivity, const OnsetOptions& options);

// Names the toms of a song by how their strokes group into drums: the
// lowest drum the low tom, the highest the high tom, any between the mid tom.
// Rewrites the pieces of `classified` (frame, classification) in place;
// `spectra` holds each one's low spectrum (classify::stroke_spectrum);
// `isolated_stem`: the drums sound alone, with no accompaniment under them.
void name_toms_by_sound(std::span<std::pair<std::uint64_t, Classification>> classified,
                        std::span<const classify::StrokeSpectrum> spectra, bool isolated_stem);

// Names the metal of a stroke by what the strokes around it are played on:
// the hands keep time on one cymbal, and the hi-hat is opened and closed
// among its own strokes. A ride between two hi-hat strokes is on the hi-hat
// too: closed or open, whichever it sounds more like, where it sounds no more
// like a ride than like either hi-hat stroke; else the open hat where it
// sounds at least a quarter as much like one as like a ride (an open hat's
// ring is much like a ride's), else it stays the ride. An open hat between
// two ride strokes is the ride, a ride between them carries the foot's hat
// where it sounds at least half likely a closed hi-hat, and a closed hat
// between them is the foot's chick under the ride, where its decisions give
// the foot at least a fifth of the stick's likelihood (with the ride where
// that is likelier than no stick on metal). A closed hat between two open
// ones is the foot closing the hat, on the same terms, and a drum struck
// between them without metal gets the foot's hat. So is a closed hat struck
// with a drum the foot's where drums and no metal are played between it and
// the metal strokes before and after it, each at least half as far again as the
// song's hi-hat strokes usually are apart (the hands on the drums, the foot
// keeping time). A stroke with the foot's hat keeps its names.
// `probabilities` are those of `classified`, one for one; each stroke's
// neighbours are the nearest strokes with metal 30..700 ms before and after
// it, as named before any is renamed.
void name_metal_by_neighbours(std::span<std::pair<std::uint64_t, Classification>> classified,
                              std::span<const candidate::Probabilities> probabilities, std::uint32_t sample_rate);

// The hits of classified candidates (frame, classification) in frame order:
// each piece re-triggers only after its spacing; velocity, articulation,
// length, start and id of every hit; sorted by start, then piece.
std::vector<drum_score::DrumScoreEvent> emit_hits(std::span<const float> mono, std::span<const FrameFeatures> frames,
                                                  std::uint32_t sample_rate,
                                                  std::span<const std::pair<std::uint64_t, Classification>> classified,
                                                  const OnsetOptions& options);

// A song's candidates, their measures (own and relative to the song) and the
// decisions on each, one for one; with the frames' band profiles the
// decisions are smoothed over the strokes that sound alike.
struct Decided {
  std::vector<Candidate> candidates;
  std::vector<candidate::Features> measures;
  std::vector<candidate::Probabilities> probabilities;
};
Decided decide_candidates(std::span<const float> mono, std::span<const FrameFeatures> frames, std::uint32_t sample_rate,
                          float sensitivity, const OnsetOptions& options, std::span<const BandProfile> profiles = {});

// The hits named from a song's decided candidates, as detect_hits gives them.
std::vector<drum_score::DrumScoreEvent> hits_of(std::span<const float> mono, std::span<const FrameFeatures> frames,
                                                std::uint32_t sample_rate, const OnsetOptions& options,
                                                const Decided& decided);

// Hits sorted by start, then piece. `sensitivity` is the repaired one. With
// the frames' band profiles, strokes that sound alike are decided together
// (onset_core/likeness.hpp).
std::vector<drum_score::DrumScoreEvent> detect_hits(std::span<const float> mono, std::span<const FrameFeatures> frames,
                                                    std::uint32_t sample_rate, float sensitivity,
                                                    const OnsetOptions& options,
                                                    std::span<const BandProfile> profiles = {});

// Peaks of a detection curve in frame order.
std::vector<OnsetPeak> pick_peaks(std::span<const float> curve, std::uint32_t sample_rate, std::uint64_t spacing_ms,
                                  float sensitivity, float threshold_factor, float floor_factor,
                                  float least_floor = 0.014F);

// Start of the hit found at frame n: the first sample reaching 18 % of the
// frame's peak, as that sample and in whole ms.
std::size_t onset_sample(std::span<const float> mono, std::size_t n);
std::uint64_t onset_time_ms(std::span<const float> mono, std::size_t n, std::uint32_t sample_rate);

}  // namespace events
}  // namespace onset_core
