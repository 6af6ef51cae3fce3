#pragma once
// Every glyph of the drum sheet, each wrapped in marked content named after it.

#include <cstdint>

#include "engrave_core/glyphs/page_content.hpp"
#include "engrave_core/percussion/score/beams.hpp"
#include "engrave_core/percussion/score/placed_note.hpp"

namespace engrave_core::glyphs {

// b is the y of the staff's bottom line throughout.
void draw_percussion_clef(PageContent& page, float b);
void draw_time_signature(PageContent& page, std::uint8_t numerator, std::uint8_t denominator, float b);
void draw_measure_number(PageContent& page, std::uint64_t number, float x_left, float b);
void draw_measure_rest(PageContent& page, float x_centre, float b);
void draw_beat_rest(PageContent& page, float x, float b);
void draw_cross_notehead(PageContent& page, float x, float y);
void draw_ghost_parentheses(PageContent& page, float x, float y);
void draw_accent(PageContent& page, float x, float y);
void draw_open_hat_marker(PageContent& page, float x, float y);
void draw_beam(PageContent& page, const percussion::score::beams::BeamSpan& span);

// 2 flags up to 0.4 of a quarter, 1 up to 0.8, else none.
int flag_count(std::uint64_t gap_ms, double quarter_ms);

// Notehead, articulation marks, stem and (when not beamed) the flags of the
// note's value gap in whole milliseconds.
void draw_note(PageContent& page, const percussion::score::PlacedNote& note, std::uint64_t gap_ms, double quarter_ms);

}  // namespace engrave_core::glyphs
