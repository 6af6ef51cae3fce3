/*
 * Pins the counts, coordinates and operator text that the score engraver produces, from sheet
 * totals down to single flags. The page tests build a score with working_score, derive its counts
 * with sheet_layout, pass both to engrave_page with a zero-based page index, and read the tagged
 * operations back through marked, count_tag and stream_text. Expected values are literal operator
 * text, or shapes drawn again with the glyph functions so that both sides pass through the same
 * number encoder. Coordinates are page points with y growing upward, so moving a margin or
 * reordering the drawing breaks literals in several tests at once. The tests share no state.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engrave_core/glyphs/glyphs.hpp"
#include "engrave_core/percussion/score/engrave.hpp"
#include "pdf_support.hpp"
#include "score_support.hpp"

namespace score = engrave_core::percussion::score;
namespace glyphs = engrave_core::glyphs;
using drum_score::DrumKitPiece;
using drum_score::DrumScore;
using engrave_test::count_occurrences;
using engrave_test::count_tag;
using engrave_test::marked;
using engrave_test::stream_text;
using engrave_test::working_score;

namespace {

// The expected layouts follow from bar_ms = numerator * (60000 / tempo) * 4 / denominator, with
// every count rounded up: four measures to a system, five systems to a page. 42000 ms at 2000 ms a
// bar gives 21 measures, 6 systems and 2 pages.
TEST(EngraveLayout, MeasuresSystemsAndPages) {
  // Durations sit on both sides of a boundary: 8000 ms fills four bars exactly, and 8001 opens a
  // fifth measure and a second system. Zero duration still gives one measure. The 1/128 case has a
  // fractional bar, 187.5 / 32 = 5.859375 ms, so 6 ms already needs two measures.
  const struct {
    std::uint8_t numerator, denominator;
    float tempo;
    std::uint64_t duration;
    score::SheetLayout layout;
  } cases[] = {
      {4, 4, 120, 0, {1, 1, 1, 2000}},        {4, 4, 120, 1, {1, 1, 1, 2000}},      {4, 4, 120, 8000, {4, 1, 1, 2000}},
      {4, 4, 120, 8001, {5, 2, 1, 2000}},     {4, 4, 120, 42000, {21, 6, 2, 2000}},  // 21 measures
      {4, 4, 120, 160000, {80, 20, 4, 2000}},                                        // exactly four full pages
      {4, 4, 120, 160001, {81, 21, 5, 2000}}, {6, 8, 120, 3000, {2, 1, 1, 1500}},   {3, 4, 60, 3001, {2, 1, 1, 3000}},
      {1, 128, 320, 6, {2, 1, 1, 5.859375}},  {4, 4, 20, 12000, {1, 1, 1, 12000}},
  };
  for (const auto& c : cases) {
    const DrumScore s = working_score({}, c.tempo, c.numerator, c.denominator, c.duration);
    EXPECT_EQ(score::sheet_layout(s), c.layout)
        << c.duration << " ms in " << int(c.numerator) << "/" << int(c.denominator) << " at " << c.tempo;
  }
}

TEST(EngraveLayout, CountsNeverWrapToZero) {
  // A metre without beats gives a zero bar: bar_ms 1 and a saturated measure count.
  DrumScore s;
  s.timeSignature = {0, 4};
  s.durationMs = std::numeric_limits<std::uint64_t>::max();
  // Rounding up by adding 3 before dividing by 4 would wrap here: 2^64 - 1 + 3 becomes 2, and 2 /
  // 4 is 0 systems. The expected counts hold only if the ceiling is taken without that overflow.
  const score::SheetLayout layout = score::sheet_layout(s);
  EXPECT_EQ(layout.bar_ms, 1.0);
  EXPECT_EQ(layout.measure_count, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(layout.system_count, std::uint64_t{1} << 62);
  EXPECT_EQ(layout.page_count, 922'337'203'685'477'581U);  // ceil(2^62 / 5)
}

TEST(EngraveLayout, WorkedPlacement) {
  // The hits are listed out of time order on purpose; the placed notes below are expected by time,
  // at 0, 250 and 500 ms.
  const DrumScore s = working_score(
      {{500, DrumKitPiece::snare}, {0, DrumKitPiece::closed_hat}, {250, DrumKitPiece::closed_hat}}, 120, 4, 4, 8000);
  const score::SheetLayout layout = score::sheet_layout(s);
  const glyphs::PageContent page = score::engrave_page(s, layout, 0);

  // Measure 1 ends at 205.75: its right barline.
  EXPECT_EQ(stream_text(marked(page, "MeasureBar", 1)), "q\n0 G\n0.9 w\n205.75 686 m\n205.75 718 l\nS\nQ");

  const auto hits = score::notes_in_measure(s, 0, 2000);
  // A full system runs from x 88 to 559, so each of its four measures is 471 / 4 = 117.75 wide.
  // With 8 pt of padding on both sides, the content starts at 96 and is 101.75 wide.
  const auto notes = score::place_notes(hits, 0, layout, 96, 101.75F, 686);
  ASSERT_EQ(notes.size(), 3U);
  EXPECT_EQ(notes[0].x, 96.0F);
  // x grows linearly with time inside the bar: 250 / 2000 * 101.75 = 12.71875 past 96. The snare
  // at 500 ms lands twice as far, at 121.4375.
  EXPECT_EQ(notes[1].x, 108.71875F);
  EXPECT_EQ(notes[1].y, 722.0F);
  EXPECT_EQ(notes[2].hit.get().piece, DrumKitPiece::snare);
  EXPECT_EQ(notes[2].x, 121.4375F);
  EXPECT_EQ(notes[2].y, 706.0F);
  EXPECT_EQ(notes[2].stem_end_y, 735.0F);
  EXPECT_FALSE(notes[2].stem_down);

  // On the page: the snare's up-stem and the hats' single beam.
  glyphs::PageContent stem;
  glyphs::stroke_line(stem, 121.4375F + 4.2F, 706, 121.4375F + 4.2F, 735, 0, 0.9F);
  // Index 2 is the third up-stem on the page, after those of the two hats. The stem stands 4.2 pt
  // right of the note's x and runs from its y to stem_end_y.
  EXPECT_EQ(stream_text(marked(page, "StemUp", 2)), stream_text(stem));
  EXPECT_EQ(count_tag(page, "Beam"), 1U);
  EXPECT_EQ(stream_text(marked(page, "BeamEighth")), "q\n0 0 0 rg\n100 753 12.71875 2.8 re\nf\nQ");
  // Beat 4 is silent; the beams come after every note of the measure.
  EXPECT_EQ(count_tag(page, "BeatRest"), 2U);
  const std::string text = stream_text(page);
  // Comparing the last stem with the first beam proves the order for the whole measure. The search
  // for "/Beam BMC" includes the operator, so "/BeamEighth BMC" cannot match it.
  EXPECT_LT(text.rfind("/StemUp BMC"), text.find("/Beam BMC"));
}

// A measure's time range includes its start and excludes its end, so a hit at exactly 2000 ms is
// found once, in 2000 to 4000, and is neither lost nor drawn twice.
TEST(EngraveLayout, HitOnTheBarlineStartsTheNextMeasure) {
  const DrumScore s = working_score({{2000, DrumKitPiece::snare}}, 120, 4, 4, 8000);
  EXPECT_TRUE(score::notes_in_measure(s, 0, 2000).empty());
  ASSERT_EQ(score::notes_in_measure(s, 2000, 4000).size(), 1U);
  const glyphs::PageContent page = score::engrave_page(s, score::sheet_layout(s), 0);
  // Measures 1, 3 and 4 have no hits and get one whole-measure rest each.
  EXPECT_EQ(count_tag(page, "MeasureRest"), 3U);
  // Measure 2 starts at 205.75, so its content starts at 213.75.
  glyphs::PageContent stem;
  glyphs::stroke_line(stem, 213.75F + 4.2F, 706, 213.75F + 4.2F, 735, 0, 0.9F);
  EXPECT_EQ(stream_text(marked(page, "StemUp")), stream_text(stem));
}

// A system with fewer than four measures stretches them over its full width, so this single
// measure spans x 88 to 559.
TEST(EngraveLayout, EmptyScoreIsOneFullWidthMeasure) {
  const DrumScore s = working_score({}, 120, 4, 4, 0);
  const score::SheetLayout layout = score::sheet_layout(s);
  ASSERT_EQ(layout.page_count, 1U);
  const glyphs::PageContent page = score::engrave_page(s, layout, 0);
  EXPECT_EQ(count_tag(page, "StaffLine"), 5U);
  EXPECT_EQ(count_tag(page, "PercussionClef"), 1U);
  EXPECT_EQ(count_tag(page, "TimeSignature"), 1U);
  EXPECT_EQ(count_tag(page, "MeasureNumber"), 1U);
  // A measure without hits shows one measure rest in place of a rest per beat.
  EXPECT_EQ(count_tag(page, "BeatRest"), 0U);
  EXPECT_EQ(stream_text(marked(page, "MeasureNumber")), "BT\n/F1 7.5 Tf\n91 729 Td\n(1) Tj\nET");
  // The rest is centred in the measure: the middle is 88 + 471 / 2 = 323.5, and half of its 14 pt
  // width to the left gives 316.5.
  EXPECT_EQ(stream_text(marked(page, "MeasureRest")), "q\n0 0 0 rg\n316.5 699 14 3.5 re\nf\nQ");
  ASSERT_EQ(count_tag(page, "MeasureBar"), 2U);
  EXPECT_EQ(stream_text(marked(page, "MeasureBar", 0)), "q\n0 G\n0.9 w\n88 686 m\n88 718 l\nS\nQ");
  // The closing barline of the score is 1.4 pt wide, against 0.9 for the others. Its index is 1
  // because the opening barline at x 88 is also tagged MeasureBar.
  EXPECT_EQ(stream_text(marked(page, "MeasureBar", 1)), "q\n0 G\n1.4 w\n559 686 m\n559 718 l\nS\nQ");
  EXPECT_EQ(stream_text(marked(page, "Footer")),
            "BT\n/F1 8 Tf\n42 24 Td\n(Tamborix - Drum score) Tj\nET\n"
            "BT\n/F1 8 Tf\n513.24 24 Td\n(Page 1 of 1) Tj\nET");
  // The page opens with the title, outside any marked content, then the tempo line.
  const std::string text = stream_text(page);
  EXPECT_TRUE(
      text.starts_with("BT\n/F2 21 Tf\n42 796 Td\n(Test Groove) Tj\nET\n/Tempo BMC\n"
                       "BT\n/F1 10 Tf\n42 774 Td\n(Tempo: quarter = 120 BPM) Tj\nET\nEMC\n"
                       "/StaffLine BMC\nq\n0 G\n0.7 w\n42 686 m\n559 686 l\nS\nQ\nEMC\n"))
      << text.substr(0, 300);
}

TEST(EngraveLayout, TwentyOneMeasuresOnTwoPages) {
  const DrumScore s = working_score({}, 120, 4, 4, 42000);
  const score::SheetLayout layout = score::sheet_layout(s);
  ASSERT_EQ(layout.page_count, 2U);
  const glyphs::PageContent first = score::engrave_page(s, layout, 0);
  const glyphs::PageContent second = score::engrave_page(s, layout, 1);

  // Five systems of five staff lines each.
  EXPECT_EQ(count_tag(first, "StaffLine"), 25U);
  EXPECT_EQ(count_tag(first, "MeasureNumber"), 20U);
  EXPECT_EQ(count_tag(first, "Tempo"), 1U);
  EXPECT_EQ(count_tag(first, "TimeSignature"), 1U);
  const std::string first_text = stream_text(first);
  EXPECT_TRUE(first_text.starts_with("BT\n/F2 21 Tf\n"));
  // These are the bottom staff lines of the five systems, 126 pt apart from 686 downward.
  for (const char* y : {"686", "560", "434", "308", "182"}) {
    EXPECT_EQ(count_occurrences(first_text, std::string("42 ") + y + " m\n559 " + y + " l"), 1U) << y;
  }
  // Every barline of page 1 is thin: the final one is on page 2.
  EXPECT_EQ(count_occurrences(first_text, "1.4 w"), 0U);

  EXPECT_EQ(count_tag(second, "StaffLine"), 5U);
  EXPECT_EQ(count_tag(second, "PercussionClef"), 1U);
  EXPECT_EQ(count_tag(second, "Tempo"), 0U);
  EXPECT_EQ(count_tag(second, "TimeSignature"), 0U);
  // Later pages repeat the title at 12 pt instead of 21 and go straight to the staff, with no
  // tempo line between.
  EXPECT_TRUE(stream_text(second).starts_with("BT\n/F2 12 Tf\n42 796 Td\n(Test Groove) Tj\nET\n/StaffLine BMC\n"));
  EXPECT_EQ(stream_text(marked(second, "MeasureNumber")), "BT\n/F1 7.5 Tf\n91 729 Td\n(21) Tj\nET");
  // Measure 21 is alone in its system, so its rest sits at the same x as in a score of one
  // measure.
  EXPECT_EQ(stream_text(marked(second, "MeasureRest")), "q\n0 0 0 rg\n316.5 699 14 3.5 re\nf\nQ");
  EXPECT_EQ(stream_text(marked(second, "MeasureBar", 1)), "q\n0 G\n1.4 w\n559 686 m\n559 718 l\nS\nQ");
  EXPECT_NE(stream_text(marked(second, "Footer")).find("(Page 2 of 2) Tj"), std::string::npos);
}

TEST(EngraveLayout, BeatRestsAndFlagsOfTheLowerVoice) {
  // One measure over the full width: content from 96, 455 pt wide.
  const DrumScore kicks = working_score({{0, DrumKitPiece::kick}, {1000, DrumKitPiece::kick}}, 120, 4, 4, 2000);
  glyphs::PageContent page = score::engrave_page(kicks, score::sheet_layout(kicks), 0);
  ASSERT_EQ(count_tag(page, "BeatRest"), 2U);
  EXPECT_EQ(count_tag(page, "Beam"), 0U);
  EXPECT_EQ(count_tag(page, "Flag"), 0U);  // half notes: gaps of 1000 ms
  glyphs::PageContent rests;
  // A beat rest is centred in its beat's share of the whole measure width, not of the padded
  // content. Beat 2 is centred at 1.5 / 4 and beat 4 at 3.5 / 4 of 471 pt from x 88.
  glyphs::draw_beat_rest(rests, 88.0F + 1.5F / 4.0F * 471.0F, 686);
  glyphs::draw_beat_rest(rests, 88.0F + 3.5F / 4.0F * 471.0F, 686);
  EXPECT_EQ(stream_text(marked(page, "BeatRest", 0)) + "\n" + stream_text(marked(page, "BeatRest", 1)),
            stream_text(marked(rests, "BeatRest", 0)) + "\n" + stream_text(marked(rests, "BeatRest", 1)));
  // Rests come before the notes of the measure.
  const std::string text = stream_text(page);
  EXPECT_LT(text.rfind("/BeatRest BMC"), text.find("/NoteheadNormal BMC"));

  // The kick's value runs to the pedal hat (300 ms: one flag), not to the
  // snare of the other voice; the last kick's runs to the measure end (200 ms: two).
  const DrumScore mixed = working_score(
      {{0, DrumKitPiece::kick}, {100, DrumKitPiece::snare}, {300, DrumKitPiece::pedal_hat}, {1800, DrumKitPiece::kick}},
      120, 4, 4, 2000);
  page = score::engrave_page(mixed, score::sheet_layout(mixed), 0);
  EXPECT_EQ(count_tag(page, "BeatRest"), 2U);  // beats 2 and 3
  // The pedal hat lasts 1500 ms, up to the last kick, and the snare 1900 ms, up to the measure
  // end. Neither takes a flag, so the three belong to the kicks.
  ASSERT_EQ(count_tag(page, "Flag"), 3U);
  // Lower-voice stems hang on the left of the note: the first kick's x of 96 less 4.2 gives 91.8,
  // and the stem ends at y 663.
  EXPECT_TRUE(stream_text(marked(page, "Flag", 0)).find("\n91.8 663 m\n") != std::string::npos);
  // The last kick is at 1800 / 2000 = 0.9 of the content width.
  const float xs = 96.0F + 0.9F * 455.0F - 4.2F;
  for (const float e : {663.0F, 668.0F}) {  // the second flag 5 pt up the stem
    glyphs::PageContent start;
    // Encoding a lone move operator gives the flag's start exactly as the page writes it, without
    // spelling out how the float is formatted.
    start.operations = {{"m", {engrave_core::pdf::Real{xs}, engrave_core::pdf::Real{e}}}};
    EXPECT_NE(stream_text(marked(page, "Flag", e == 663.0F ? 1 : 2)).find(stream_text(start)), std::string::npos);
  }
}

TEST(EngraveLayout, SixEightHasSixBeatRests) {
  // Beats follow the denominator: a 6/8 bar of 1500 ms has six beats of 250 ms, and the hit at 0
  // fills only the first.
  const DrumScore s = working_score({{0, DrumKitPiece::snare}}, 120, 6, 8, 1500);
  const glyphs::PageContent page = score::engrave_page(s, score::sheet_layout(s), 0);
  EXPECT_EQ(count_tag(page, "BeatRest"), 5U);
  EXPECT_NE(stream_text(marked(page, "TimeSignature")).find("(6) Tj"), std::string::npos);
}

TEST(EngraveLayout, TempoLineRoundsHalvesToEven) {
  // 106.5 must go down and 107.5 up, which tells half-to-even from plain half-up rounding (107 and
  // 108). Out-of-range 500 is shown as 320, and NaN as 120.
  const struct {
    float tempo;
    const char* text;
  } cases[] = {
      {106.5F, "(Tempo: quarter = 106 BPM)"}, {107.5F, "(Tempo: quarter = 108 BPM)"},
      {120.0F, "(Tempo: quarter = 120 BPM)"}, {99.7F, "(Tempo: quarter = 100 BPM)"},
      {500.0F, "(Tempo: quarter = 320 BPM)"}, {std::numeric_limits<float>::quiet_NaN(), "(Tempo: quarter = 120 BPM)"},
  };
  for (const auto& c : cases) {
    const DrumScore s = working_score({}, c.tempo);
    const glyphs::PageContent page = score::engrave_page(s, score::sheet_layout(s), 0);
    EXPECT_EQ(stream_text(marked(page, "Tempo")), std::string("BT\n/F1 10 Tf\n42 774 Td\n") + c.text + " Tj\nET")
        << c.tempo;
  }
}

TEST(EngraveLayout, TitleFallsBackWhenNothingShowable) {
  const struct {
    const char* title;
    const char* shown;
  } cases[] = {
      {"", "(Untitled Drum Score)"},           {" \t ", "(Untitled Drum Score)"}, {"!!! ---", "(Untitled Drum Score)"},
      {"Caf\xC3\xA9 (live", "(Caf? \\(live)"}, {"Fill\tOne", "(Fill One)"},
  };
  for (const auto& c : cases) {
    DrumScore s = working_score({});
    // Replaces the title that working_score sets, "Test Groove" in the other tests.
    s.title = c.title;
    const glyphs::PageContent page = score::engrave_page(s, score::sheet_layout(s), 0);
    // The title is the first text on the page, so everything before the first " Tj" is its font,
    // position and string. The expected strings include the PDF parentheses and escapes.
    EXPECT_EQ(stream_text(page).substr(0, stream_text(page).find(" Tj")),
              std::string("BT\n/F2 21 Tf\n42 796 Td\n") + c.shown);
  }
}

}  // namespace
