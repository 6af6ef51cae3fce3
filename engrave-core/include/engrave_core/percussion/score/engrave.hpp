#pragma once
// The drum-sheet engraver: a score in, the bytes of an A4 PDF drum sheet out.
// Pages hold up to five systems of up to four measures each.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "drum_score/notation.hpp"
#include "drum_score/score.hpp"
#include "engrave_core/glyphs/page_content.hpp"
#include "engrave_core/percussion/score/beams.hpp"
#include "engrave_core/percussion/score/placed_note.hpp"

namespace engrave_core::percussion::score {

// Always the most a system holds: the A4 width is fixed, where the screen fits fewer to a narrow window.
inline constexpr std::uint64_t kMeasuresPerSystem = drum_score::notation::kMaxMeasuresPerSystem;
inline constexpr std::uint64_t kSystemsPerPage = 5;

struct SheetLayout {
  std::uint64_t measure_count = 1;  // at least 1
  std::uint64_t system_count = 1;
  std::uint64_t page_count = 1;
  double bar_ms = 1.0;  // at least 1
  bool operator==(const SheetLayout&) const = default;
};

// The PDF bytes, or why there are none. The score is read only; the sheet is
// drawn from a normalised copy, and a copy longer than drum_score::kMaxScoreMs
// is refused rather than engraved.
std::expected<std::vector<std::uint8_t>, std::string> engrave_drum_sheet(const drum_score::DrumScore& score);

// Measures, systems and pages of a working (normalised) score.
SheetLayout sheet_layout(const drum_score::DrumScore& working);

glyphs::PageContent engrave_page(const drum_score::DrumScore& working, const SheetLayout& layout,
                                 std::uint64_t page_index);

// Appends the measure's rests, notes and beams.
void engrave_measure(glyphs::PageContent& page, const drum_score::DrumScore& working, const SheetLayout& layout,
                     std::uint64_t measure_index, float x_left, float x_right, float b);

// The hits with measure_start <= start < measure_end, in score order.
std::span<const drum_score::DrumScoreEvent> notes_in_measure(const drum_score::DrumScore& working, double measure_start,
                                                             double measure_end);

std::vector<PlacedNote> place_notes(std::span<const drum_score::DrumScoreEvent> hits, double measure_start,
                                    const SheetLayout& layout, float content_left, float content_width, float b);

// Notehead centre offset above the bottom staff line: the piece's staff step in half line spacings.
float staff_offset(drum_score::DrumKitPiece piece);

}  // namespace engrave_core::percussion::score
