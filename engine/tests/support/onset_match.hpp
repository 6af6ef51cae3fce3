#pragma once
// Scores detected drum hits against true ones: one-to-one greedy matching of
// starts within a tolerance, nearest pairs first.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "drum_score/score.hpp"

namespace drum_render {

struct MatchedPair {
  std::size_t truth;
  std::size_t detected;
};

// With `same_piece` only pairs of one kit piece are candidates; otherwise pieces
// are ignored, except that at equal distances a pair of the same piece goes
// first, so that simultaneous hits pair sensibly.
inline std::vector<MatchedPair> match_onsets(const std::vector<drum_score::DrumScoreEvent>& truth,
                                             const std::vector<drum_score::DrumScoreEvent>& detected,
                                             std::int64_t tolerance_ms, bool same_piece) {
  struct Candidate {
    std::int64_t distance;
    bool other_piece;
    std::size_t truth;
    std::size_t detected;
  };
  std::vector<Candidate> candidates;
  for (std::size_t t = 0; t < truth.size(); ++t) {
    for (std::size_t d = 0; d < detected.size(); ++d) {
      const auto a = static_cast<std::int64_t>(truth[t].timestampMs);
      const auto b = static_cast<std::int64_t>(detected[d].timestampMs);
      const std::int64_t distance = a > b ? a - b : b - a;
      const bool other = truth[t].piece != detected[d].piece;
      if (distance > tolerance_ms || (same_piece && other)) continue;
      candidates.push_back({distance, other, t, d});
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
    if (x.distance != y.distance) return x.distance < y.distance;
    if (x.other_piece != y.other_piece) return !x.other_piece;
    if (x.truth != y.truth) return x.truth < y.truth;
    return x.detected < y.detected;
  });
  std::vector<bool> truth_used(truth.size()), detected_used(detected.size());
  std::vector<MatchedPair> pairs;
  for (const auto& c : candidates) {
    if (truth_used[c.truth] || detected_used[c.detected]) continue;
    truth_used[c.truth] = detected_used[c.detected] = true;
    pairs.push_back({c.truth, c.detected});
  }
  return pairs;
}

struct OnsetCounts {
  std::uint64_t truth = 0, detected = 0, matched = 0;
  OnsetCounts& operator+=(const OnsetCounts& o) {
    truth += o.truth;
    detected += o.detected;
    matched += o.matched;
    return *this;
  }
  double precision() const { return detected ? static_cast<double>(matched) / static_cast<double>(detected) : 0.0; }
  double recall() const { return truth ? static_cast<double>(matched) / static_cast<double>(truth) : 0.0; }
  double f() const {
    const double p = precision(), r = recall();
    return p + r > 0 ? 2 * p * r / (p + r) : 0.0;
  }
};

inline OnsetCounts count_onsets(const std::vector<drum_score::DrumScoreEvent>& truth,
                                const std::vector<drum_score::DrumScoreEvent>& detected, std::int64_t tolerance_ms,
                                bool same_piece) {
  return {truth.size(), detected.size(), match_onsets(truth, detected, tolerance_ms, same_piece).size()};
}

// One event per stroke: hits within `window_ms` of a stroke's first hit (the
// pieces of one stroke, played a few ms apart) join it. An onset detector
// that names no pieces can only be judged on strokes.
inline std::vector<drum_score::DrumScoreEvent> strokes(std::vector<drum_score::DrumScoreEvent> events,
                                                       std::uint64_t window_ms = 30) {
  std::stable_sort(events.begin(), events.end(),
                   [](const auto& a, const auto& b) { return a.timestampMs < b.timestampMs; });
  std::vector<drum_score::DrumScoreEvent> out;
  for (auto& e : events)
    if (out.empty() || e.timestampMs > out.back().timestampMs + window_ms) out.push_back(std::move(e));
  return out;
}

// Pieces ignored, on the strokes of either side.
inline OnsetCounts count_strokes(const std::vector<drum_score::DrumScoreEvent>& truth,
                                 const std::vector<drum_score::DrumScoreEvent>& detected, std::int64_t tolerance_ms) {
  return count_onsets(strokes(truth), strokes(detected), tolerance_ms, false);
}

}  // namespace drum_render
