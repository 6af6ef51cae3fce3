#pragma once
// Tempo of a song: an autocorrelated energy-rise envelope of the audio, and a
// histogram of the intervals between detected hit starts.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drum_score/score.hpp"
#include "pcm_core/audio_buffer.hpp"

namespace bpm_core {

struct TempoParams {
  std::uint64_t frame_size = 1024;
  std::uint64_t hop_size = 512;
  float min_bpm = 60.0F;
  float max_bpm = 200.0F;
};

struct TempoEstimate {
  float bpm = 0.0F;
  float confidence = 0.0F;  // 0..1
  bool operator==(const TempoEstimate&) const = default;
};

struct BpmError {
  enum class Kind : std::uint8_t { Message, NoTempo };

  Kind kind = Kind::NoTempo;
  std::string text;  // Message only

  static BpmError message(std::string text);
  static BpmError no_tempo();

  // The message text; empty for NoTempo, which has none.
  const std::string& to_string() const { return text; }
  bool operator==(const BpmError&) const = default;
};

namespace detect {

std::expected<TempoEstimate, BpmError> estimate_tempo(const pcm_core::AudioBuffer& audio, const TempoParams& params);

}  // namespace detect

namespace tempo {

// What the hit-start histogram found: the winning candidate and the best score.
struct HistogramTempo {
  float bpm = 120.0F;
  float score = 0.0F;
  bool operator==(const HistogramTempo&) const = default;
};

struct TempoDecision {
  bool found = false;
  float bpm = 0.0F;  // meaningless when not found
  bool operator==(const TempoDecision&) const = default;
};

// Starts of the kick and snare hits (of all hits when fewer than 4), sorted,
// keeping a start only when it is more than 30 ms after the last kept one.
std::vector<std::uint64_t> onset_times(std::span<const drum_score::DrumScoreEvent> hits);

// Scores 65.0, 65.5, ..., 185.0 BPM against the intervals to the next four
// starts; none with fewer than 4 starts.
std::optional<HistogramTempo> interval_histogram(std::span<const std::uint64_t> times);

// Chooses between the envelope estimate and the histogram.
TempoDecision decide(const std::optional<TempoEstimate>& estimate, const std::optional<HistogramTempo>& histogram);

// How clearly the loud snares fall two beats apart at `bpm` and not one:
// the loudness-weighted share of snares with a snare two beats later (within
// 8 % of a beat) less the share with one a beat later, 0..1; 0 with fewer
// than four snares.
double backbeat_share(std::span<const drum_score::DrumScoreEvent> hits, double bpm);

// How well the hits sit on a grid of sixteenths at `bpm`: the length of the
// mean unit phasor of their starts on that grid, kick and snare counting
// twice (the weights of the grid fit that quantises them), 0..1.
double grid_coherence(std::span<const drum_score::DrumScoreEvent> hits, double bpm);

// The same, hits in time order, over successive 3-second windows each on
// its own grid, of its own phase and a local tempo within a few per cent of
// `bpm`: the tempo may wander. With the mean deviation of those local grids
// (weighted by their coherence), which a drift leaves near 0 and a tempo a
// few per cent off does not.
struct LocalFit {
  double coherence = 0.0;
  double deviation = 0.0;
  bool operator==(const LocalFit&) const = default;
};
LocalFit local_fit(std::span<const drum_score::DrumScoreEvent> hits, double bpm);
double local_coherence(std::span<const drum_score::DrumScoreEvent> hits, double bpm);

// The tempo within ±4 % of `bpm` whose sixteenth grid the hits fit best, found
// to a small fraction of the width of that peak, so that the grid stays on the
// hits over the whole song (its first ten minutes); and its coherence. `bpm`
// itself when no grid holds over the song (a peak below 0.5: the tempo
// wanders), when the best lies at the edge of the sweep, or when the hits span
// fewer than 64 sixteenths.
struct GridTempo {
  double bpm = 0.0;
  double coherence = 0.0;
  bool operator==(const GridTempo&) const = default;
};
GridTempo refine_on_grid(std::span<const drum_score::DrumScoreEvent> hits, double bpm);

// How far the hits lie from a sixteenth grid at `bpm`, in ms: the weighted
// median distance (kick and snare counting twice), each successive 3-second
// window on its own local grid (phase, and a tempo within a few per cent),
// fitted again with the hits far off it counting little. Hits off every grid
// leave it as it is.
double timing_noise(std::span<const drum_score::DrumScoreEvent> hits, double bpm);

// How strongly the snares (the loud ones most) recur every `beats` beats at
// `bpm` rather than only every two or three times that: their windowed
// coherence at that period less the larger at those, -1..1; 0 with fewer than
// four snares.
double snare_recurrence(std::span<const drum_score::DrumScoreEvent> hits, double bpm, double beats);

// The metrical check after `decide`: of the decided tempo and its relatives
// (x2, x1/2, x3/2, x2/3, x4/3, x3/4), each moved to the mean tempo of its
// local grids (and dropped when they all run at the edge of a drift), those
// whose sixteenth grid sees (window by window) hardly more timing noise in
// the hits than the best of those at most twice as fine qualify, the noise
// read as the median distance from the grid, and a coarser grid only while
// its coherence keeps up with the finer ones. The only qualifying
// tempo with a backbeat wins; else the only one at which the snares recur
// every two beats, else every three. Without that word of the snares the
// decided tempo stands if its grid is tight by the phasor length, or the
// tight relative nearest to it, and of that and its tight double or half the
// one nearer 115 BPM; precisely refined. A 4:3 or 3:2 relative leaves
// sixteenths off its grid and a backbeat three beats apart. Without enough
// hits, or when no tempo fits, the decision stands.
TempoDecision fit_to_hits(std::span<const drum_score::DrumScoreEvent> hits, TempoDecision decided);

// The same; and when the hits fit no grid of the decided tempo's family, that
// of the histogram's tempo (when its score is strong) is tried.
TempoDecision fit_to_hits(std::span<const drum_score::DrumScoreEvent> hits, TempoDecision decided,
                          const std::optional<HistogramTempo>& histogram);

// The whole tempo step of the drum analysis on mono audio and its hits.
TempoDecision tempo_for_hits(const pcm_core::AudioBuffer& mono, std::span<const drum_score::DrumScoreEvent> hits);

}  // namespace tempo
}  // namespace bpm_core
