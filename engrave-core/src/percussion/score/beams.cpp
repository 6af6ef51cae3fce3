/*
 * Sorts the upper-voice notes of one measure into quarter beats and joins a beat's notes under a
 * beam when they differ enough in time and position. The caller's placed notes are changed in
 * place, taking a shared stem end and the beamed flag, and the returned spans follow beat order.
 * Notes must therefore be placed before this runs and drawn after it.
 */
#include "engrave_core/percussion/score/beams.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "base_core/num.hpp"

namespace engrave_core::percussion::score::beams {

std::vector<BeamSpan> group_beams(std::vector<PlacedNote>& notes, double measure_start, double quarter_ms) {
  // Quarter-note beats of the tempo, whatever the metre, upper voice only: unlike the screen, this beams raw starts.
  std::map<std::uint64_t, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const drum_score::DrumScoreEvent& hit = notes[i].hit.get();
    if (is_lower_voice(hit.piece)) continue;
    // At 120 BPM a quarter is 500 ms, so a hit 750 ms into the measure falls in beat 1.
    const double beat = std::floor(std::max((static_cast<double>(hit.timestampMs) - measure_start) / quarter_ms, 0.0));
    groups[base_core::num::saturating_cast<std::uint64_t>(beat)].push_back(i);
  }

  std::vector<BeamSpan> spans;
  for (auto& [beat, members] : groups) {
    std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
      const auto& ha = notes[a].hit.get();
      const auto& hb = notes[b].hit.get();
      if (ha.timestampMs != hb.timestampMs) return ha.timestampMs < hb.timestampMs;
      return ha.piece < hb.piece;
    });
    std::vector<std::uint64_t> starts;
    float min_x = std::numeric_limits<float>::max();
    float max_x = std::numeric_limits<float>::lowest();
    float max_y = std::numeric_limits<float>::lowest();
    for (const std::size_t i : members) {
      const std::uint64_t t = notes[i].hit.get().timestampMs;
      // Equal starts are adjacent after the sort, so a chord counts once; counted twice, it would
      // make the smallest gap 0.
      if (starts.empty() || starts.back() != t) starts.push_back(t);
      min_x = std::min(min_x, notes[i].x);
      max_x = std::max(max_x, notes[i].x);
      max_y = std::max(max_y, notes[i].y);
    }
    // A chord alone, or notes drawn on top of each other, keep their flags.
    if (starts.size() < 2 || max_x - min_x < 2.0F) continue;

    const float beam_y = max_y + 31.0F;
    for (const std::size_t i : members) {
      notes[i].stem_end_y = beam_y;
      notes[i].beamed = true;
    }
    std::uint64_t min_gap = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t k = 1; k < starts.size(); ++k) min_gap = std::min(min_gap, starts[k] - starts[k - 1]);
    // With a 500 ms quarter the limit is 150 ms: a gap of 125 gives two bars, 250 gives one.
    const std::uint8_t count = static_cast<double>(min_gap) <= 0.3 * quarter_ms ? 2 : 1;
    spans.push_back(BeamSpan{min_x + 4.0F, max_x + 4.0F, beam_y, count});
  }
  return spans;
}

}  // namespace engrave_core::percussion::score::beams
