/*
 * Draws the symbols of the drum sheet by appending PDF operations to a page, which are painted in
 * the order they are appended. Symbols sit inside named marked content, so each begin call needs
 * its end call on the same path. For a placed hit, draw_note combines the pieces: head,
 * articulation marks, stem, and then flags unless the note is beamed. Beam bars come separately
 * from draw_beam, which works on spans that the grouping step has already computed. The functions
 * hold no state of their own, and y grows upwards as in PDF user space.
 */
#include "engrave_core/glyphs/glyphs.hpp"

#include <algorithm>
#include <string>

namespace engrave_core::glyphs {
namespace {

using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;

// Slightly less than the 4.7 half-width of the oval head, so the stem overlaps its edge instead of
// standing beside it.
constexpr float kStemOffset = 4.2F;

// Flag i starts 5 units further from the stem end towards the notehead, the same step that
// draw_beam uses between bars. With an up-stem ending at 100, flag 0 starts at 100 and flag 1 at
// 95; with a down-stem ending at 40 they start at 40 and 45.
void draw_flag(PageContent& page, float xs, float stem_end_y, int i, bool stem_down) {
  begin_marked_content(page, "Flag");
  page.operations.push_back({"q", {}});
  page.operations.push_back({"G", {pdf::Real{0.0F}}});
  page.operations.push_back({"w", {pdf::Real{1.2F}}});
  const float shift = 5.0F * static_cast<float>(i);
  if (!stem_down) {
    // Hangs down to the right of an up-stem.
    const float e = stem_end_y - shift;
    page.operations.push_back({"m", {pdf::Real{xs}, pdf::Real{e}}});
    page.operations.push_back({"c",
                               {pdf::Real{xs + 7.0F}, pdf::Real{e - 2.0F}, pdf::Real{xs + 7.0F}, pdf::Real{e - 8.0F},
                                pdf::Real{xs + 3.0F}, pdf::Real{e - 11.0F}}});
  } else {
    // Rises to the left of a down-stem.
    const float e = stem_end_y + shift;
    page.operations.push_back({"m", {pdf::Real{xs}, pdf::Real{e}}});
    page.operations.push_back({"c",
                               {pdf::Real{xs - 7.0F}, pdf::Real{e + 2.0F}, pdf::Real{xs - 7.0F}, pdf::Real{e + 8.0F},
                                pdf::Real{xs - 3.0F}, pdf::Real{e + 11.0F}}});
  }
  page.operations.push_back({"S", {}});
  page.operations.push_back({"Q", {}});
  end_marked_content(page);
}

// The piece is asked first: the listed hats and cymbals get a cross whatever the articulation.
// Other pieces get one just for rimshot, side stick or choke, so a ghost or accented hit on them
// keeps the oval head.
bool has_cross_notehead(DrumKitPiece piece, DrumArticulation articulation) {
  switch (piece) {
    case DrumKitPiece::closed_hat:
    case DrumKitPiece::open_hat:
    case DrumKitPiece::pedal_hat:
    case DrumKitPiece::ride:
    case DrumKitPiece::crash: return true;
    // The default also catches pieces added later, so a new cymbal gets an oval head until it is
    // listed above.
    default: break;
  }
  return articulation == DrumArticulation::rimshot || articulation == DrumArticulation::side_stick ||
         articulation == DrumArticulation::choke;
}

}  // namespace

void draw_percussion_clef(PageContent& page, float b) {
  begin_marked_content(page, "PercussionClef");
  // Both bars have fixed x positions, so the clef stands at the same place on every system; only
  // its height follows b.
  stroke_line(page, 56.0F, b + 6.4F, 56.0F, b + 25.6F, 0.0F, 2.8F);
  stroke_line(page, 62.0F, b + 6.4F, 62.0F, b + 25.6F, 0.0F, 1.8F);
  end_marked_content(page);
}

void draw_time_signature(PageContent& page, std::uint8_t numerator, std::uint8_t denominator, float b) {
  // std::to_string promotes the 8-bit value to int; streamed as it is, it would come out as a
  // character.
  const std::string top = std::to_string(numerator);
  const std::string bottom = std::to_string(denominator);
  begin_marked_content(page, "TimeSignature");
  // Centres the digits on x = 69 by moving left half the estimated width. "4" is taken as 6.24
  // wide and starts at 65.88; "12" is taken as 12.48 wide and starts at 62.76.
  show_text(page, top, "F2", static_cast<float>(69.0 - 0.5 * text_width_estimate(top, 12.0F)), b + 19.2F, 12.0F);
  show_text(page, bottom, "F2", static_cast<float>(69.0 - 0.5 * text_width_estimate(bottom, 12.0F)), b + 5.2F, 12.0F);
  end_marked_content(page);
}

// The number is printed as passed, so counting from one is up to the caller.
void draw_measure_number(PageContent& page, std::uint64_t number, float x_left, float b) {
  begin_marked_content(page, "MeasureNumber");
  show_text(page, std::to_string(number), "F1", x_left + 3.0F, b + 43.0F, 7.5F);
  end_marked_content(page);
}

void draw_measure_rest(PageContent& page, float x_centre, float b) {
  begin_marked_content(page, "MeasureRest");
  // fill_rect takes the lower left corner, so half of the 14 unit width is subtracted to centre
  // the block.
  fill_rect(page, x_centre - 7.0F, b + 13.0F, 14.0F, 3.5F);
  end_marked_content(page);
}

void draw_beat_rest(PageContent& page, float x, float b) {
  begin_marked_content(page, "BeatRest");
  page.operations.push_back({"q", {}});
  page.operations.push_back({"G", {pdf::Real{0.0F}}});
  page.operations.push_back({"w", {pdf::Real{1.5F}}});
  page.operations.push_back({"m", {pdf::Real{x + 1.0F}, pdf::Real{b + 25.0F}}});
  page.operations.push_back({"l", {pdf::Real{x - 3.0F}, pdf::Real{b + 19.0F}}});
  page.operations.push_back({"l", {pdf::Real{x + 2.5F}, pdf::Real{b + 15.0F}}});
  page.operations.push_back({"l", {pdf::Real{x - 2.0F}, pdf::Real{b + 8.0F}}});
  page.operations.push_back({"S", {}});
  page.operations.push_back({"Q", {}});
  end_marked_content(page);
}

// Adds no tag of its own; draw_note puts the NoteheadX tag around both strokes.
void draw_cross_notehead(PageContent& page, float x, float y) {
  stroke_line(page, x - 4.0F, y - 4.0F, x + 4.0F, y + 4.0F, 0.0F, 1.4F);
  stroke_line(page, x - 4.0F, y + 4.0F, x + 4.0F, y - 4.0F, 0.0F, 1.4F);
}

void draw_ghost_parentheses(PageContent& page, float x, float y) {
  begin_marked_content(page, "GhostParentheses");
  // Text is placed by its baseline and left edge, so y is lowered to centre the parentheses on the
  // head, and the x offsets leave the 4.7 half-width of an oval head free.
  show_text(page, "(", "F1", x - 8.2F, y - 3.2F, 9.0F);
  show_text(page, ")", "F1", x + 5.2F, y - 3.2F, 9.0F);
  end_marked_content(page);
}

void draw_accent(PageContent& page, float x, float y) {
  begin_marked_content(page, "Accent");
  // The two strokes meet at the right tip (x + 4.5, y) and are 4 units apart at the left, which
  // gives a wedge open to the left.
  stroke_line(page, x - 4.5F, y + 2.0F, x + 4.5F, y, 0.0F, 1.0F);
  stroke_line(page, x + 4.5F, y, x - 4.5F, y - 2.0F, 0.0F, 1.0F);
  end_marked_content(page);
}

void draw_open_hat_marker(PageContent& page, float x, float y) {
  begin_marked_content(page, "OpenHatMarker");
  draw_ellipse(page, false, x, y, 3.0F, 3.0F, 0.9F);
  end_marked_content(page);
}

void draw_beam(PageContent& page, const percussion::score::beams::BeamSpan& span) {
  begin_marked_content(page, "Beam");
  // Nested inside the general Beam tag, hence the two end calls below. A count above 2 also gets
  // the sixteenth tag.
  begin_marked_content(page, span.beam_count < 2 ? "BeamEighth" : "BeamSixteenth");
  // With y = 100 and two bars, the lower edges are at 100 and 95; each bar is 2.8 high, which
  // leaves a gap of 2.2.
  for (std::uint8_t k = 0; k < span.beam_count; ++k) {
    // Further bars step towards the noteheads.
    fill_rect(page, span.x_start, span.y - 5.0F * static_cast<float>(k), span.x_end - span.x_start, 2.8F);
  }
  end_marked_content(page);
  end_marked_content(page);
}

// Derives the note value from the time gap as a share of a quarter. At 500 ms per quarter, a gap
// of 125 ms gives 0.25 and two flags, 250 ms gives 0.5 and one, 500 ms gives 1 and none. The
// limits lie between the exact note values, so slightly uneven timing still lands on the right
// one. The lower bound of 1 ms keeps a zero tempo value from dividing by zero.
int flag_count(std::uint64_t gap_ms, double quarter_ms) {
  const double r = static_cast<double>(gap_ms) / std::max(quarter_ms, 1.0);
  if (r <= 0.4) return 2;
  if (r <= 0.8) return 1;
  return 0;
}

// The note refers to its hit in the working score, which has to outlive this call. The gap and
// quarter length matter just for the flags of an unbeamed note.
void draw_note(PageContent& page, const percussion::score::PlacedNote& note, std::uint64_t gap_ms, double quarter_ms) {
  const drum_score::DrumScoreEvent& hit = note.hit.get();
  const float x = note.x;
  const float y = note.y;
  if (has_cross_notehead(hit.piece, hit.articulation)) {
    begin_marked_content(page, "NoteheadX");
    draw_cross_notehead(page, x, y);
  } else {
    begin_marked_content(page, "NoteheadNormal");
    draw_ellipse(page, true, x, y, 4.7F, 3.25F, 0.0F);
  }
  end_marked_content(page);

  if (hit.articulation == DrumArticulation::ghost) draw_ghost_parentheses(page, x, y);
  if (hit.articulation == DrumArticulation::accent) draw_accent(page, x, y + 12.0F);
  // Depends on the piece and not on the articulation, so it can appear together with one of the
  // articulation marks.
  if (hit.piece == DrumKitPiece::open_hat) draw_open_hat_marker(page, x, y + 12.0F);
  if (hit.articulation == DrumArticulation::choke) {
    begin_marked_content(page, "Choke");
    show_text(page, "+", "F2", x - 3.0F, y + 9.0F, 8.0F);
    end_marked_content(page);
  }
  if (hit.articulation == DrumArticulation::bell) {
    begin_marked_content(page, "Bell");
    show_text(page, "b", "F2", x - 2.0F, y + 9.0F, 6.5F);
    end_marked_content(page);
  }

  // Up-stems stand right of the head and down-stems left: for x = 100, at 104.2 and 95.8.
  const float xs = note.stem_down ? x - kStemOffset : x + kStemOffset;
  begin_marked_content(page, note.stem_down ? "StemDown" : "StemUp");
  // Grouping moves stem_end_y onto the beam, so it has to run before the notes are drawn or the
  // stems would miss the bars.
  stroke_line(page, xs, y, xs, note.stem_end_y, 0.0F, 0.9F);
  end_marked_content(page);

  // The bars of draw_beam already show the value of a beamed note; flags would show it twice.
  if (note.beamed) return;
  const int flags = flag_count(gap_ms, quarter_ms);
  for (int i = 0; i < flags; ++i) draw_flag(page, xs, note.stem_end_y, i, note.stem_down);
}

}  // namespace engrave_core::glyphs
