/*
 * Builds a DrumScore from a short list of hits, so that a test states little more than times and
 * pieces. make_score keeps the values and the order as given, valid or not; working_score passes
 * the same score through normalize.
 */
#pragma once
// Test helpers: small working scores.

#include <cstdint>
#include <string>
#include <vector>

#include "drum_score/score.hpp"

namespace engrave_test {

// An aggregate whose last member has a default, so {0, DrumKitPiece::kick} is a complete hit at 0
// ms.
struct Hit {
  std::uint64_t t;
  drum_score::DrumKitPiece piece;
  drum_score::DrumArticulation articulation = drum_score::DrumArticulation::normal;
};

inline drum_score::DrumScore make_score(const std::vector<Hit>& hits, float tempo = 120, std::uint8_t numerator = 4,
                                        std::uint8_t denominator = 4, std::uint64_t duration_ms = 0) {
  drum_score::DrumScore s;
  s.title = "Test Groove";
  s.tempoBpm = tempo;
  s.timeSignature = {numerator, denominator};
  s.durationMs = duration_ms;
  // Ids follow the list order, h0, h1 and so on, even when the hits are not in time order.
  int id = 0;
  for (const Hit& h : hits) {
    drum_score::DrumScoreEvent e;
    e.id = "h" + std::to_string(id++);
    e.timestampMs = h.t;
    e.piece = h.piece;
    e.articulation = h.articulation;
    s.events.push_back(e);
  }
  return s;
}

// The same, normalised as the engraver's working copy is.
inline drum_score::DrumScore working_score(const std::vector<Hit>& hits, float tempo = 120, std::uint8_t numerator = 4,
                                           std::uint8_t denominator = 4, std::uint64_t duration_ms = 0) {
  drum_score::DrumScore s = make_score(hits, tempo, numerator, denominator, duration_ms);
  drum_score::normalize(s);
  return s;
}

}  // namespace engrave_test
