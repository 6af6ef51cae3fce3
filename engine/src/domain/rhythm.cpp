/*
 * Turns the drum hits of one bar into notation ready to draw: notes, stems, beams, flags and
 * rests. spell_measure rounds each hit to a slot of the bar's grid, and build_chords gathers the
 * hits of one voice that share a slot and gives each chord a length and a stem. beam_voice then
 * joins neighbouring stems, which must happen before flags are written, because only chords left
 * unbeamed get one. The upper and lower voices run separately through the same steps, except that
 * rest_voice serves the upper voice alone.
 */
#include "engine/domain/rhythm.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "base_core/num.hpp"
#include "drum_score/notation.hpp"
#include "engine/domain/layout.hpp"

namespace engine::domain::rhythm {
namespace {

namespace num = base_core::num;

// Notehead before articulation changes it, indexed by the piece's code.
constexpr std::array<NoteheadKind, drum_score::kPieceCount> kHeadTable = {{
    NoteheadKind::normal,  // kick
    NoteheadKind::normal,  // snare
    NoteheadKind::cross,   // closed_hat
    NoteheadKind::cross,   // open_hat
    NoteheadKind::cross,   // pedal_hat
    NoteheadKind::cross,   // ride
    NoteheadKind::cross,   // crash
    NoteheadKind::normal,  // low_tom
    NoteheadKind::normal,  // mid_tom
    NoteheadKind::normal,  // high_tom
}};

// The bell changes the head only on a ride; on any other piece it keeps the table's head. Side
// stick and choke give a cross on every piece, so a side stick on the snare is a cross although
// the table says normal.
NoteheadKind head_for(const DrumScoreEvent& hit) {
  if (hit.piece == DrumKitPiece::ride && hit.articulation == DrumArticulation::bell) return NoteheadKind::diamond;
  if (hit.articulation == DrumArticulation::side_stick || hit.articulation == DrumArticulation::choke) {
    return NoteheadKind::cross;
  }
  return notehead(hit.piece);
}

// A value outside the enumeration drops out of the switch and gets no mark, the same as normal.
std::optional<NoteMark> mark_for(DrumArticulation a) {
  switch (a) {
    case DrumArticulation::normal:
      return std::nullopt;
    case DrumArticulation::ghost:
      return NoteMark::ghost;
    case DrumArticulation::accent:
      return NoteMark::accent;
    case DrumArticulation::rimshot:
      return NoteMark::rimshot;
    case DrumArticulation::side_stick:
      return NoteMark::side_stick;
    case DrumArticulation::bell:
      return NoteMark::bell;
    case DrumArticulation::choke:
      return NoteMark::choke;
  }
  return std::nullopt;
}

// The limits lie a little below the nominal lengths of 1, 0.5 and 0.25 beats, so rounding does not
// move a value into the next class. One slot of four per beat is 0.25 and gets two beams.
std::uint8_t beam_count_for(double beats) {
  if (beats >= 0.85) return 0;
  if (beats >= 0.42) return 1;
  if (beats >= 0.2) return 2;
  return 3;
}

// rest_voice passes 4, 2 or 1 beats, which give a whole, half and quarter rest.
RestKind rest_kind_for(double beats) {
  if (beats >= 3.5) return RestKind::whole;
  if (beats >= 1.75) return RestKind::half;
  return RestKind::quarter;
}

// The hits of one voice on one slot. build_chords fills it in, beam_voice changes only the stem,
// and spell_measure finally moves the notes and the stem out.
struct Chord {
  std::uint32_t slot = 0;
  std::uint32_t d = 1;  // length in slots
  std::vector<SpelledNote> notes;
  SpelledStem stem;
};

// Grid and geometry of the bar, shared by the helpers below. They divide by n, b and g, so none of
// these may be zero; spell_measure keeps each at 1 or more.
struct Bar {
  std::uint32_t n = 1;  // slots in the bar
  std::uint32_t b = 1;  // slots per beat
  std::uint32_t g = 1;  // slots per beam group
  // Distance between two staff lines; one staff step is half of it.
  float s = 0.0F;
  float left = 0.0F;
  float width = 1.0F;
  float staff_bottom = 0.0F;

  // Takes fractions so that a rest can sit between slots. With n 16, left 100 and width 320, slot
  // 4 is at 180.
  float x_at(double slot) const { return left + static_cast<float>(slot / static_cast<double>(n)) * width; }
};

// Chords of one voice in ascending slot order, each keeping its hits in score order.
std::vector<Chord> build_chords(const Bar& bar, std::span<const DrumScoreEvent> hits,
                                std::span<const std::uint32_t> slots, bool lower) {
  // Holds indices, not hits, because hits and slots are parallel: slots[i] is the slot of hits[i],
  // and both must have the same length.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (is_lower_voice(hits[i].piece) == lower) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return slots[a] < slots[b]; });

  std::vector<Chord> chords;
  for (std::size_t i = 0; i < order.size();) {
    std::size_t end = i;
    while (end < order.size() && slots[order[end]] == slots[order[i]]) ++end;
    Chord chord;
    chord.slot = slots[order[i]];
    std::vector<const DrumScoreEvent*> chord_hits;
    for (std::size_t k = i; k < end; ++k) chord_hits.push_back(&hits[order[k]]);
    // Highest staff step first, so the notes of a chord run from top to bottom; pieces on the same
    // step keep their score order.
    std::stable_sort(chord_hits.begin(), chord_hits.end(), [](const DrumScoreEvent* a, const DrumScoreEvent* b) {
      return staff_step(a->piece) > staff_step(b->piece);
    });
    const float x = bar.x_at(chord.slot);
    for (const DrumScoreEvent* hit : chord_hits) {
      SpelledNote note;
      note.id = hit->id;
      // An open hat can carry two marks, and the open mark comes before the one for its
      // articulation.
      if (hit->piece == DrumKitPiece::open_hat) note.marks.push_back(NoteMark::open);
      if (const auto mark = mark_for(hit->articulation)) note.marks.push_back(*mark);
      note.x = x;
      const std::int8_t step = staff_step(hit->piece);
      // Step 8 with a spacing of 10 and the bottom line at 200 gives 200 - 40 = 160.
      note.y = bar.staff_bottom - static_cast<float>(step) * 0.5F * bar.s;
      note.confidence = hit->confidence;
      note.stem_down = lower;
      note.filled = true;
      note.head = head_for(*hit);
      note.articulation = hit->articulation;
      note.piece = hit->piece;
      note.staff_step = step;
      note.velocity = hit->velocity;
      chord.stem.hit_ids.push_back(hit->id);
      chord.notes.push_back(std::move(note));
    }
    chords.push_back(std::move(chord));
    i = end;
  }

  for (std::size_t i = 0; i < chords.size(); ++i) {
    Chord& chord = chords[i];
    const std::uint32_t next = i + 1 < chords.size() ? chords[i + 1].slot : bar.n;
    // A chord lasts until the next one or the bar end, but at most one beat.
    const std::uint32_t gap = std::clamp<std::uint32_t>(next - chord.slot, 1, bar.b);
    // Halves the beat until it fits the gap: with four slots per beat and a gap of 3, 4 becomes 2.
    // Rounding down this way, a chord never runs into the next.
    std::uint32_t d = bar.b;
    while (d > gap) d /= 2;
    chord.d = std::max<std::uint32_t>(d, 1);

    float y_min = chord.notes.front().y;
    float y_max = y_min;
    for (const SpelledNote& note : chord.notes) {
      y_min = std::min(y_min, note.y);
      y_max = std::max(y_max, note.y);
    }
    SpelledStem& stem = chord.stem;
    const float x = chord.notes.front().x;
    // Lower stems hang on the left of the head and upper stems rise on the right. Each starts at
    // the note farthest from its tip, so it passes through the whole chord and extends 3.35 spaces
    // beyond the last note.
    if (lower) {
      stem.x = x - 0.48F * bar.s;
      stem.y_start = y_min;
      stem.y_end = y_max + 3.35F * bar.s;
    } else {
      stem.x = x + 0.48F * bar.s;
      stem.y_start = y_max;
      stem.y_end = y_min - 3.35F * bar.s;
    }
    stem.down = lower;
    stem.lower_voice = lower;
    stem.beamed = false;
    stem.beam_count = beam_count_for(static_cast<double>(chord.d) / static_cast<double>(bar.b));
  }
  return chords;
}

// Beams runs of two or more chords and appends the lines to beams. A chord left alone keeps its
// own stem length and beamed false, which later earns it a flag.
void beam_voice(const Bar& bar, std::vector<Chord>& chords, bool down, std::vector<SpelledBeam>& beams) {
  std::size_t j = 0;
  while (j < chords.size()) {
    if (chords[j].stem.beam_count == 0) {
      ++j;
      continue;
    }
    std::size_t end = j + 1;
    // A run ends at a chord of a full beat, at the border of a beam group or at a gap in time.
    // With g 4, slots 3 and 4 lie in groups 0 and 1 and are never joined.
    while (end < chords.size() && chords[end].stem.beam_count > 0 &&
           chords[end].slot / bar.g == chords[j].slot / bar.g &&
           chords[end].slot == chords[end - 1].slot + chords[end - 1].d) {
      ++end;
    }
    if (end - j >= 2) {
      // The tip farthest from the notes sets the height for the whole run, so the level beam does
      // not cut into any chord.
      float e = chords[j].stem.y_end;
      std::uint8_t max_count = 0;
      for (std::size_t k = j; k < end; ++k) {
        e = down ? std::max(e, chords[k].stem.y_end) : std::min(e, chords[k].stem.y_end);
        max_count = std::max(max_count, chords[k].stem.beam_count);
      }
      for (std::size_t k = j; k < end; ++k) {
        chords[k].stem.y_end = e;
        chords[k].stem.beamed = true;
      }
      beams.push_back({chords[j].stem.x, e, chords[end - 1].stem.x, e, 1, down});

      // The lower limits keep beams distinct on a small staff: at a spacing of 8 the gap would be
      // 3.36 and is raised to 4.
      const float gap = std::max(0.42F * bar.s, 4.0F);
      const float stub = std::max(0.72F * bar.s, 6.5F);
      for (std::uint8_t m = 2; m <= max_count; ++m) {
        const float offset = static_cast<float>(m - 1) * gap;
        // Further beams stack from the stem tips back towards the heads.
        const float y = down ? e - offset : e + offset;
        std::size_t k = j;
        while (k < end) {
          if (chords[k].stem.beam_count < m) {
            ++k;
            continue;
          }
          std::size_t stretch_end = k + 1;
          while (stretch_end < end && chords[stretch_end].stem.beam_count >= m) ++stretch_end;
          const float x = chords[k].stem.x;
          // A chord with no neighbour at this level gets a stub that stays within the run: to the
          // left on the last chord, to the right elsewhere. Chords on slots 0, 1 and 3, with
          // another on 4 and four slots per beat, have 2, 1 and 2 beams, so the second level is a
          // stub at each end.
          if (stretch_end - k >= 2) {
            beams.push_back({x, y, chords[stretch_end - 1].stem.x, y, m, down});
          } else if (k == end - 1) {
            beams.push_back({x - stub, y, x, y, m, down});
          } else {
            beams.push_back({x, y, x + stub, y, m, down});
          }
          k = stretch_end;
        }
      }
    }
    j = end;
  }
}

// Rests on whole empty beats of the upper voice.
void rest_voice(const Bar& bar, const std::vector<Chord>& chords, std::vector<SpelledRest>& rests) {
  std::vector<bool> occupied(bar.n, false);
  for (const Chord& chord : chords) {
    const std::uint32_t stop = std::min(chord.slot + chord.d, bar.n);
    for (std::uint32_t k = chord.slot; k < stop; ++k) occupied[k] = true;
  }
  // Slots after the last whole beat get no rest: 7/8 with four slots per beat has 14 slots and 3
  // such beats.
  const std::uint32_t beats = bar.n / bar.b;
  auto beat_empty = [&](std::uint32_t beat) {
    for (std::uint32_t k = beat * bar.b; k < (beat + 1) * bar.b; ++k) {
      if (occupied[k]) return false;
    }
    return true;
  };
  std::uint32_t beat = 0;
  while (beat < beats) {
    if (!beat_empty(beat)) {
      ++beat;
      continue;
    }
    std::uint32_t run_end = beat + 1;
    while (run_end < beats && beat_empty(run_end)) ++run_end;
    while (beat < run_end) {
      // Takes the longest rest of 4, 2 or 1 beats that fits the run and starts on a multiple of
      // its own length. If beats 1 to 3 are empty, counted from 0, beat 1 gets a quarter rest and
      // beat 2 a half rest.
      std::uint32_t len = 4;
      while (len > 1 && (len > run_end - beat || beat % len != 0)) len /= 2;
      const double start = static_cast<double>(beat) * bar.b;
      const double length = static_cast<double>(len) * bar.b;
      rests.push_back({bar.x_at(start + length / 2.0), bar.staff_bottom - 2.0F * bar.s,
                       rest_kind_for(static_cast<double>(len)), false});
      beat += len;
    }
  }
}

}  // namespace

NoteheadKind notehead(DrumKitPiece piece) {
  const auto code = static_cast<std::size_t>(piece);
  // A code outside the enumeration reads as a snare rather than out of bounds.
  return kHeadTable[code < kHeadTable.size() ? code : 1];
}

// Appends to the lists of the measure without clearing them, so a measure should be spelled once.
// Its content edges, staff bottom and start and end times must be set beforehand.
void spell_measure(layout::MeasureLayout& measure, std::span<const DrumScoreEvent> hits, std::uint8_t numerator,
                   std::uint8_t denominator, std::uint8_t subdivisions, double grid_step_ms, float staff_spacing) {
  Bar bar;
  bar.b = std::max<std::uint32_t>(subdivisions, 1);
  // Length in quarter notes: 6/8 is 3, which makes 12 slots with four per beat.
  const double beats =
      static_cast<double>(numerator) * 4.0 / static_cast<double>(std::max<std::uint8_t>(denominator, 1));
  bar.n = std::max(num::round_to<std::uint32_t>(beats * bar.b), 1U);
  // Metre beats for both voices, as the screen beams grid-spelled values; the PDF beams raw starts per tempo quarter.
  const bool compound = numerator % 3 == 0 && numerator >= 4 && denominator == 8;
  // In compound metre a group is a dotted quarter, so 6/8 with four slots per beat groups by 6.
  // 3/8 is not compound here, as its numerator is below 4.
  bar.g = compound ? std::max(num::round_to<std::uint32_t>(1.5 * bar.b), 1U) : bar.b;
  bar.s = staff_spacing;
  bar.left = measure.content_left;
  bar.width = num::max_ignore_nan(measure.content_right - measure.content_left, 1.0F);
  bar.staff_bottom = measure.staff_bottom;

  const double span_ms = num::max_ignore_nan(measure.end_ms - measure.start_ms, 0.0);
  // Has to be the length of one slot as counted by bar.n, or hits land on the wrong slots. With a
  // step of 125, a hit 380 ms into the bar gives 3.04 and goes to slot 3.
  const double step = num::max_ignore_nan(grid_step_ms, 1.0);
  std::vector<std::uint32_t> slots(hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const double offset = num::max_ignore_nan(static_cast<double>(hits[i].timestampMs) - measure.start_ms, 0.0);
    // Only the start counts; a start past the bar end lands on the last slot.
    slots[i] = std::min(num::round_to<std::uint32_t>(std::min(span_ms, offset) / step), bar.n - 1);
  }

  std::vector<Chord> upper = build_chords(bar, hits, slots, false);
  std::vector<Chord> lower = build_chords(bar, hits, slots, true);

  // A bar with no hits gets one centred whole rest, whatever its metre, and nothing else.
  if (upper.empty() && lower.empty()) {
    measure.rests.push_back({(measure.content_left + measure.content_right) / 2.0F,
                             measure.staff_bottom - 3.0F * staff_spacing, RestKind::whole, true});
    return;
  }

  beam_voice(bar, upper, false, measure.beams);
  beam_voice(bar, lower, true, measure.beams);
  // A bar with hits only in the lower voice shows no rests at all.
  if (!upper.empty()) rest_voice(bar, upper, measure.rests);

  for (std::vector<Chord>* voice : {&upper, &lower}) {
    for (Chord& chord : *voice) {
      for (SpelledNote& note : chord.notes) measure.notes.push_back(std::move(note));
      // Read from the stem before it is moved away below.
      if (chord.stem.beam_count > 0 && !chord.stem.beamed) {
        measure.flags.push_back({chord.stem.x, chord.stem.y_end, chord.stem.beam_count, chord.stem.down});
      }
      measure.stems.push_back(std::move(chord.stem));
    }
  }
}

}  // namespace engine::domain::rhythm
