#pragma once
// Rhythm spelling: the hits of one bar as notes, stems, beams, flags and rests
// on a five-line percussion staff.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "drum_score/notation.hpp"
#include "drum_score/score.hpp"

namespace engine::domain::layout {
struct MeasureLayout;
}

namespace engine::domain::rhythm {

using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;
using drum_score::DrumScoreEvent;

enum class NoteheadKind : std::uint8_t { normal, cross, diamond };
enum class NoteMark : std::uint8_t { accent, ghost, open, rimshot, side_stick, bell, choke };
enum class RestKind : std::uint8_t { whole, half, quarter, eighth, sixteenth, thirty_second };

struct SpelledNote {
  std::string id;
  std::vector<NoteMark> marks;
  float x = 0.0F;
  float y = 0.0F;
  float confidence = 1.0F;
  bool stem_down = false;
  bool filled = true;
  NoteheadKind head = NoteheadKind::normal;
  DrumArticulation articulation = DrumArticulation::normal;
  DrumKitPiece piece = DrumKitPiece::kick;
  std::int8_t staff_step = 0;
  std::uint8_t velocity = 0;
  bool operator==(const SpelledNote&) const = default;
};

// One per chord (hits of one voice on one slot).
struct SpelledStem {
  std::vector<std::string> hit_ids;  // top note first
  float x = 0.0F;
  float y_start = 0.0F;  // at the noteheads
  float y_end = 0.0F;    // free end, or the beam line when beamed
  bool down = false;
  bool lower_voice = false;
  bool beamed = false;
  std::uint8_t beam_count = 0;
  bool operator==(const SpelledStem&) const = default;
};

struct SpelledBeam {
  float x_start = 0.0F;
  float y_start = 0.0F;
  float x_end = 0.0F;
  float y_end = 0.0F;
  std::uint8_t level = 1;  // 1 is the primary beam
  bool down = false;
  bool operator==(const SpelledBeam&) const = default;
};

struct SpelledFlag {
  float x = 0.0F;
  float y = 0.0F;
  std::uint8_t count = 1;
  bool down = false;
  bool operator==(const SpelledFlag&) const = default;
};

struct SpelledRest {
  float x = 0.0F;
  float y = 0.0F;
  RestKind kind = RestKind::quarter;
  bool whole_measure = false;
  bool operator==(const SpelledRest&) const = default;
};

// Staff position in half-spaces above the bottom line, and the lower voice
// (kick, pedal hat): the PDF engraver's too. Hit tests use the same positions.
using drum_score::notation::is_lower_voice;
using drum_score::notation::staff_step;

// Notehead of a piece before articulation changes it.
NoteheadKind notehead(DrumKitPiece piece);

// Spells the bar's hits (in score order) into the measure's vectors, reading
// its start_ms, end_ms, staff_bottom, content_left and content_right.
void spell_measure(layout::MeasureLayout& measure, std::span<const DrumScoreEvent> hits, std::uint8_t numerator,
                   std::uint8_t denominator, std::uint8_t subdivisions, double grid_step_ms, float staff_spacing);

}  // namespace engine::domain::rhythm
