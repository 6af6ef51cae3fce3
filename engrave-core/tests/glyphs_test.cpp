/*
 * Checks the drawing helpers by comparing the exact PDF operators they append to a page. Simple
 * shapes and text come first, then staff symbols, and last whole notes, whose parts are picked out
 * by their marked-content tags. Positions are in points with y growing upwards, so a larger y is
 * higher on the page. Since the text is compared literally, a change in operator order, number
 * format or coordinates fails a test even if the page would look the same.
 */
#include "engrave_core/glyphs/glyphs.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "pdf_support.hpp"

namespace glyphs = engrave_core::glyphs;
using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;
using drum_score::DrumScoreEvent;
using engrave_core::percussion::score::PlacedNote;
using engrave_core::percussion::score::beams::BeamSpan;
using engrave_test::stream_text;

namespace {

std::vector<std::string> tags(const glyphs::PageContent& page) {
  std::vector<std::string> out;
  for (const auto& op : page.operations) {
    // Opening tags are taken in stream order, so the result also shows the order in which parts
    // were drawn. A BMC whose operand is not a name makes std::get throw and fails the test.
    if (op.op == "BMC") out.push_back(std::get<engrave_core::pdf::Name>(op.operands[0].value).value);
  }
  return out;
}

// Uses the same stem lengths as the sheet's note placement, 27 down and 29 up, so notes can be
// drawn here without a score or layout.
PlacedNote note_at(const DrumScoreEvent& hit, float x, float y) {
  const bool down = hit.piece == DrumKitPiece::kick || hit.piece == DrumKitPiece::pedal_hat;
  return PlacedNote{hit, x, y, down ? y - 27.0F : y + 29.0F, down, false};
}

TEST(EngraveGlyphs, Primitives) {
  glyphs::PageContent page;
  glyphs::stroke_line(page, 42, 686, 559, 686, 0, 0.7F);
  // The surrounding q and Q save and restore the graphics state, so the colour and line width do
  // not carry over to later drawing.
  EXPECT_EQ(stream_text(page), "q\n0 G\n0.7 w\n42 686 m\n559 686 l\nS\nQ");

  page = {};
  glyphs::fill_rect(page, 1, 2, 3, 4.5F);
  EXPECT_EQ(stream_text(page), "q\n0 0 0 rg\n1 2 3 4.5 re\nf\nQ");

  page = {};
  glyphs::show_text(page, "Hi (", "F1", 42, 24, 8);
  // Parentheses delimit PDF strings, so an unmatched one in the text has to be escaped.
  EXPECT_EQ(stream_text(page), "BT\n/F1 8 Tf\n42 24 Td\n(Hi \\() Tj\nET");

  page = {};
  glyphs::begin_marked_content(page, "Tempo");
  glyphs::end_marked_content(page);
  EXPECT_EQ(stream_text(page), "/Tempo BMC\nEMC");
}

TEST(EngraveGlyphs, EllipseOfFourBezierQuarters) {
  glyphs::PageContent page;
  // Each quarter is one curve whose control points lie 0.5522848 of a radius along the tangents,
  // the usual Bezier approximation of a circle.
  glyphs::draw_ellipse(page, false, 0, 0, 1, 1, 0.9F);
  EXPECT_EQ(stream_text(page),
            "q\n0 G\n0.9 w\n1 0 m\n"
            "1 0.5522848 0.5522848 1 0 1 c\n"
            "-0.5522848 1 -1 0.5522848 -1 0 c\n"
            "-1 -0.5522848 -0.5522848 -1 0 -1 c\n"
            "0.5522848 -1 1 -0.5522848 1 0 c\nS\nQ");
  page = {};
  glyphs::draw_ellipse(page, true, 10, 20, 2, 1, 5);  // width ignored when filled
  // Each axis scales with its own radius: 10 + 2 * 0.5522848 gives 11.104569 across, and 20 + 1 *
  // 0.5522848 gives 20.552284 up.
  EXPECT_EQ(stream_text(page),
            "q\n0 0 0 rg\n12 20 m\n"
            "12 20.552284 11.104569 21 10 21 c\n"
            "8.895431 21 8 20.552284 8 20 c\n"
            "8 19.447716 8.895431 19 10 19 c\n"
            "11.104569 19 12 19.447716 12 20 c\nf\nQ");
}

TEST(EngraveGlyphs, TextWidthCountsCharactersNotBytes) {
  // Each character counts as 0.52 of the font size: 11 * 8 * 0.52 is 45.76.
  EXPECT_DOUBLE_EQ(glyphs::text_width_estimate("Page 1 of 1", 8), 45.76);
  EXPECT_EQ(*engrave_core::pdf::format_real(static_cast<float>(559.0 - glyphs::text_width_estimate("Page 1 of 1", 8))),
            "513.24");
  // The literal is split because a hex escape takes in every hex digit after it, and b would be
  // read as part of the last byte.
  EXPECT_DOUBLE_EQ(glyphs::text_width_estimate("a\xC3\xA9"
                                               "b",
                                               10),
                   15.6);  // 3 characters in 4 bytes
  // One character of four bytes, so 10 * 0.52.
  EXPECT_DOUBLE_EQ(glyphs::text_width_estimate("\xF0\x9F\x8E\xB5", 10), 5.2);
  EXPECT_DOUBLE_EQ(glyphs::text_width_estimate("\xFF\xFE", 10), 10.4);  // each bad byte is one character
  EXPECT_EQ(glyphs::text_width_estimate("", 10), 0.0);
}

TEST(EngraveGlyphs, StaffFurniture) {
  const struct {
    // Lambdas without captures convert to plain function pointers, which lets helpers with
    // different parameters share one table.
    void (*draw)(glyphs::PageContent&);
    // In the time signature both numbers are centred on x 69: 12 is 12.48 wide and starts at
    // 62.76, while 8 is 6.24 wide and starts at 65.88.
    std::string_view text;
  } cases[] = {
      {[](glyphs::PageContent& p) { glyphs::draw_time_signature(p, 12, 8, 686); },
       "/TimeSignature BMC\nBT\n/F2 12 Tf\n62.76 705.2 Td\n(12) Tj\nET\nBT\n/F2 12 Tf\n65.88 691.2 Td\n(8) "
       "Tj\nET\nEMC"},
      {[](glyphs::PageContent& p) { glyphs::draw_percussion_clef(p, 686); },
       "/PercussionClef BMC\nq\n0 G\n2.8 w\n56 692.4 m\n56 711.6 l\nS\nQ\nq\n0 G\n1.8 w\n62 692.4 m\n62 711.6 "
       "l\nS\nQ\nEMC"},
      {[](glyphs::PageContent& p) { glyphs::draw_measure_number(p, 12, 88, 686); },
       "/MeasureNumber BMC\nBT\n/F1 7.5 Tf\n91 729 Td\n(12) Tj\nET\nEMC"},
      {[](glyphs::PageContent& p) { glyphs::draw_measure_rest(p, 323.5F, 686); },
       "/MeasureRest BMC\nq\n0 0 0 rg\n316.5 699 14 3.5 re\nf\nQ\nEMC"},
      {[](glyphs::PageContent& p) { glyphs::draw_beat_rest(p, 100, 686); },
       "/BeatRest BMC\nq\n0 G\n1.5 w\n101 711 m\n97 705 l\n102.5 701 l\n98 694 l\nS\nQ\nEMC"},
      {[](glyphs::PageContent& p) { glyphs::draw_ghost_parentheses(p, 100, 706); },
       "/GhostParentheses BMC\nBT\n/F1 9 Tf\n91.8 702.8 Td\n(\\() Tj\nET\nBT\n/F1 9 Tf\n105.2 702.8 Td\n(\\)) "
       "Tj\nET\nEMC"},
      {[](glyphs::PageContent& p) { glyphs::draw_accent(p, 100, 718); },
       "/Accent BMC\nq\n0 G\n1 w\n95.5 720 m\n104.5 718 l\nS\nQ\nq\n0 G\n1 w\n104.5 718 m\n95.5 716 l\nS\nQ\nEMC"},
      {[](glyphs::PageContent& p) { glyphs::draw_cross_notehead(p, 100, 722); },
       "q\n0 G\n1.4 w\n96 718 m\n104 726 l\nS\nQ\nq\n0 G\n1.4 w\n96 726 m\n104 718 l\nS\nQ"},
      {[](glyphs::PageContent& p) {
         // The second bar lies 5 pt below the first, towards the noteheads, and both are as wide
         // as the span, 112.71875 - 100.
         glyphs::draw_beam(p, BeamSpan{100, 112.71875F, 753, 2});
       },
       "/Beam BMC\n/BeamSixteenth BMC\nq\n0 0 0 rg\n100 753 12.71875 2.8 re\nf\nQ\n"
       "q\n0 0 0 rg\n100 748 12.71875 2.8 re\nf\nQ\nEMC\nEMC"},
      {[](glyphs::PageContent& p) {
         glyphs::draw_beam(p, BeamSpan{100, 112.71875F, 753, 1});
       },
       "/Beam BMC\n/BeamEighth BMC\nq\n0 0 0 rg\n100 753 12.71875 2.8 re\nf\nQ\nEMC\nEMC"},
  };
  for (const auto& c : cases) {
    // A fresh page for each case, since the helpers append to what is already there.
    glyphs::PageContent page;
    c.draw(page);
    EXPECT_EQ(stream_text(page), c.text);
  }
}

TEST(EngraveGlyphs, OpenHatMarkerIsAThinCircle) {
  glyphs::PageContent page;
  glyphs::draw_open_hat_marker(page, 100, 734);
  glyphs::PageContent circle;
  glyphs::draw_ellipse(circle, false, 100, 734, 3, 3, 0.9F);
  // Comparing with the ellipse helper's own output ties the marker to its centre, radius and line
  // width, not to the curve numbers checked earlier.
  EXPECT_EQ(stream_text(page), "/OpenHatMarker BMC\n" + stream_text(circle) + "\nEMC");
}

TEST(EngraveGlyphs, NoteMarksByPieceAndArticulation) {
  const struct {
    DrumKitPiece piece;
    DrumArticulation articulation;
    // Listed in drawing order: notehead, articulation mark, open-hat circle, stem. Choke, rimshot
    // and side stick turn a snare's oval head into a cross, while ghost and accent keep it; a bell
    // leaves the head to the piece, oval for a tom and cross for a ride.
    std::vector<std::string> tags;
  } cases[] = {
      {DrumKitPiece::snare, DrumArticulation::normal, {"NoteheadNormal", "StemUp"}},
      {DrumKitPiece::snare, DrumArticulation::ghost, {"NoteheadNormal", "GhostParentheses", "StemUp"}},
      {DrumKitPiece::snare, DrumArticulation::accent, {"NoteheadNormal", "Accent", "StemUp"}},
      {DrumKitPiece::snare, DrumArticulation::choke, {"NoteheadX", "Choke", "StemUp"}},
      {DrumKitPiece::snare, DrumArticulation::rimshot, {"NoteheadX", "StemUp"}},
      {DrumKitPiece::snare, DrumArticulation::side_stick, {"NoteheadX", "StemUp"}},
      {DrumKitPiece::low_tom, DrumArticulation::bell, {"NoteheadNormal", "Bell", "StemUp"}},
      {DrumKitPiece::ride, DrumArticulation::bell, {"NoteheadX", "Bell", "StemUp"}},
      {DrumKitPiece::ride, DrumArticulation::ghost, {"NoteheadX", "GhostParentheses", "StemUp"}},
      {DrumKitPiece::open_hat, DrumArticulation::normal, {"NoteheadX", "OpenHatMarker", "StemUp"}},
      {DrumKitPiece::open_hat, DrumArticulation::accent, {"NoteheadX", "Accent", "OpenHatMarker", "StemUp"}},
      {DrumKitPiece::crash, DrumArticulation::choke, {"NoteheadX", "Choke", "StemUp"}},
      {DrumKitPiece::closed_hat, DrumArticulation::normal, {"NoteheadX", "StemUp"}},
      {DrumKitPiece::kick, DrumArticulation::normal, {"NoteheadNormal", "StemDown"}},
      {DrumKitPiece::pedal_hat, DrumArticulation::normal, {"NoteheadX", "StemDown"}},
  };
  for (const auto& c : cases) {
    DrumScoreEvent hit;
    hit.piece = c.piece;
    hit.articulation = c.articulation;
    glyphs::PageContent page;
    // The gap is two whole quarters, so the tag lists contain only marks that come from the piece
    // and articulation.
    glyphs::draw_note(page, note_at(hit, 100, 706), 1000, 500);  // a long gap: no flags
    EXPECT_EQ(tags(page), c.tags) << drum_score::name_of(c.piece) << " " << drum_score::name_of(c.articulation);
  }
}

TEST(EngraveGlyphs, MarksSitAboveTheNotehead) {
  DrumScoreEvent hit;
  hit.piece = DrumKitPiece::snare;
  hit.articulation = DrumArticulation::choke;
  glyphs::PageContent page;
  glyphs::draw_note(page, note_at(hit, 100, 706), 1000, 500);
  // The mark's baseline is 9 pt above the notehead centre, and its x is shifted left by 3 pt to
  // centre the plus; the narrower b below shifts by 2.
  EXPECT_EQ(stream_text(engrave_test::marked(page, "Choke")), "BT\n/F2 8 Tf\n97 715 Td\n(+) Tj\nET");
  hit.articulation = DrumArticulation::bell;
  page = {};
  glyphs::draw_note(page, note_at(hit, 100, 706), 1000, 500);
  EXPECT_EQ(stream_text(engrave_test::marked(page, "Bell")), "BT\n/F2 6.5 Tf\n98 715 Td\n(b) Tj\nET");
  glyphs::PageContent oval;
  // The head is filled, so the line width of 0 has no effect.
  glyphs::draw_ellipse(oval, true, 100, 706, 4.7F, 3.25F, 0);
  EXPECT_EQ(stream_text(engrave_test::marked(page, "NoteheadNormal")), stream_text(oval));
}

TEST(EngraveGlyphs, FlagCountFromTheGap) {
  const struct {
    // Each limit belongs to the shorter value, so one millisecond more drops a flag. A gap of 0
    // counts as the shortest value and gets two.
    std::uint64_t gap;
    double quarter;
    int flags;
  } cases[] = {
      {0, 500, 2},   {125, 500, 2}, {200, 500, 2},                 // exactly 0.4 of a quarter: two
      {201, 500, 1}, {250, 500, 1}, {400, 500, 1},                 // exactly 0.8: one
      {401, 500, 0}, {500, 500, 0}, {2000, 500, 0}, {1, 0.25, 0},  // quarters below 1 ms count as 1 ms
  };
  for (const auto& c : cases) EXPECT_EQ(glyphs::flag_count(c.gap, c.quarter), c.flags) << c.gap << "/" << c.quarter;
}

TEST(EngraveGlyphs, StemAndFlagsUpAndDown) {
  DrumScoreEvent snare;
  snare.piece = DrumKitPiece::snare;
  glyphs::PageContent page;
  // A gap of 100 in a quarter of 500 is 0.2, short enough for two flags.
  glyphs::draw_note(page, note_at(snare, 100, 706), 100, 500);
  // An upward stem stands 4.2 pt to the right of the notehead centre and runs from its height to
  // the stored stem end.
  EXPECT_EQ(stream_text(engrave_test::marked(page, "StemUp")), "q\n0 G\n0.9 w\n104.2 706 m\n104.2 735 l\nS\nQ");
  ASSERT_EQ(engrave_test::count_tag(page, "Flag"), 2U);
  EXPECT_EQ(stream_text(engrave_test::marked(page, "Flag", 0)),
            "q\n0 G\n1.2 w\n104.2 735 m\n111.2 733 111.2 727 107.2 724 c\nS\nQ");
  // The same curve moved 5 pt down, from the stem end towards the head.
  EXPECT_EQ(stream_text(engrave_test::marked(page, "Flag", 1)),
            "q\n0 G\n1.2 w\n104.2 730 m\n111.2 728 111.2 722 107.2 719 c\nS\nQ");

  DrumScoreEvent kick;
  kick.piece = DrumKitPiece::kick;
  page = {};
  // A gap of 300 is 0.6 of a quarter, between the two limits, so there is one flag.
  glyphs::draw_note(page, note_at(kick, 100, 690), 300, 500);
  // A downward stem is on the left, at 100 - 4.2, and ends 27 pt below the head.
  EXPECT_EQ(stream_text(engrave_test::marked(page, "StemDown")), "q\n0 G\n0.9 w\n95.8 690 m\n95.8 663 l\nS\nQ");
  ASSERT_EQ(engrave_test::count_tag(page, "Flag"), 1U);
  // The flag mirrors the upward one: it bends to the left and rises from the stem end back towards
  // the head.
  EXPECT_EQ(stream_text(engrave_test::marked(page, "Flag", 0)),
            "q\n0 G\n1.2 w\n95.8 663 m\n88.8 665 88.8 671 92.8 674 c\nS\nQ");
}

TEST(EngraveGlyphs, BeamedNotesNeverGetFlags) {
  DrumScoreEvent hat;
  hat.piece = DrumKitPiece::closed_hat;
  PlacedNote note = note_at(hat, 96, 722);
  // The two fields that grouping sets on a beamed note, given by hand here.
  note.beamed = true;
  note.stem_end_y = 753;
  glyphs::PageContent page;
  // A gap of 0 would give an unbeamed note two flags, so their absence is due to the beamed flag
  // alone.
  glyphs::draw_note(page, note, 0, 500);
  EXPECT_EQ(engrave_test::count_tag(page, "Flag"), 0U);
  // The stem follows the stored end up to the beam at 753, beyond the default 751.
  EXPECT_EQ(stream_text(engrave_test::marked(page, "StemUp")), "q\n0 G\n0.9 w\n100.2 722 m\n100.2 753 l\nS\nQ");
}

}  // namespace
