#pragma once
// Beam grouping of the upper voice, one group per quarter-note beat.

#include <cstdint>
#include <vector>

#include "engrave_core/percussion/score/placed_note.hpp"

namespace engrave_core::percussion::score::beams {

struct BeamSpan {
  float x_start = 0.0F;
  float x_end = 0.0F;
  float y = 0.0F;  // lower edge of the outermost bar, on the stem ends
  std::uint8_t beam_count = 1;
  bool operator==(const BeamSpan&) const = default;
};

// Beams each quarter-note group of upper-voice notes with at least two
// distinct starts spread over 2 pt or more; marks those notes beamed and
// moves their stem ends to the beam. Spans come in ascending beat order.
std::vector<BeamSpan> group_beams(std::vector<PlacedNote>& notes, double measure_start, double quarter_ms);

}  // namespace engrave_core::percussion::score::beams
