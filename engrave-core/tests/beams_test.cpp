/*
 * Checks beam grouping by running small scores through the real layout, hit lookup and note
 * placement before grouping, so the expected coordinates depend on all four steps. The cases cover
 * which notes join a beam, how many bars it has, where it sits, and what happens to stems inside
 * and outside it. Most use 120 BPM, where a quarter is 500 ms and the two-bar limit is a gap of
 * 150 ms.
 */
#include "engrave_core/percussion/score/beams.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "engrave_core/percussion/score/engrave.hpp"
#include "score_support.hpp"

namespace score = engrave_core::percussion::score;
using drum_score::DrumKitPiece;
using drum_score::DrumScore;
using engrave_test::Hit;
using engrave_test::working_score;
using score::beams::BeamSpan;

namespace {

// Groups the first measure's notes on the first system, 4 measures wide.
struct Grouped {
  std::vector<score::PlacedNote> notes;
  std::vector<BeamSpan> spans;
};

// The defaults match the sheet: content starts at 96 after the 8 pt inset and the lowest staff
// line is at 686. Tests narrow the content width to bring notes closer together without changing
// their times.
Grouped group(const DrumScore& working, float content_width = 101.75F) {
  const score::SheetLayout layout = score::sheet_layout(working);
  const auto hits = score::notes_in_measure(working, 0, layout.bar_ms);
  Grouped g;
  g.notes = score::place_notes(hits, 0, layout, 96, content_width, 686);
  g.spans = score::beams::group_beams(g.notes, 0, 60000.0 / working.tempoBpm);
  return g;
}

TEST(EngraveBeams, WorkedExampleOneEighthBeam) {
  const DrumScore s =
      working_score({{0, DrumKitPiece::closed_hat}, {250, DrumKitPiece::closed_hat}, {500, DrumKitPiece::snare}});
  const Grouped g = group(s);
  ASSERT_EQ(g.spans.size(), 1U);
  // The hats sit at x 96 and 108.71875, the second being 250/2000 of 101.75 further on, and the
  // beam adds 4 to both. Its height is the hat's 722 plus 31, and the 250 ms gap is over 150, so
  // there is one bar.
  EXPECT_EQ(g.spans[0], (BeamSpan{100.0F, 112.71875F, 753.0F, 1}));
  ASSERT_EQ(g.notes.size(), 3U);
  EXPECT_TRUE(g.notes[0].beamed);
  EXPECT_TRUE(g.notes[1].beamed);
  EXPECT_EQ(g.notes[0].stem_end_y, 753.0F);
  EXPECT_EQ(g.notes[1].stem_end_y, 753.0F);
  // The snare is alone in its beat: unbeamed, its stem unchanged.
  EXPECT_FALSE(g.notes[2].beamed);
  // The snare's own height of 706 plus the default 29 for an upward stem.
  EXPECT_EQ(g.notes[2].stem_end_y, 735.0F);
}

TEST(EngraveBeams, BarCountAndGrouping) {
  using P = DrumKitPiece;
  const struct {
    const char* what;
    std::vector<Hit> hits;
    // Tempo alone can change the grouping: hits at 0 and 500 share a quarter of 1000 ms at 60 BPM
    // but fall into separate quarters at 120.
    float tempo;
    std::vector<std::uint8_t> bars;  // beam_count per span, in order
  } cases[] = {
      {"chord alone", {{0, P::closed_hat}, {0, P::snare}}, 120, {}},
      {"single note", {{0, P::closed_hat}}, 120, {}},
      {"two eighths", {{0, P::closed_hat}, {250, P::closed_hat}}, 120, {1}},
      {"four sixteenths",
       {{0, P::closed_hat}, {125, P::closed_hat}, {250, P::closed_hat}, {375, P::closed_hat}},
       120,
       {2}},
      {"smallest gap exactly 0.3 quarter", {{0, P::closed_hat}, {150, P::snare}, {400, P::closed_hat}}, 120, {2}},
      {"smallest gap just above 0.3", {{0, P::closed_hat}, {151, P::closed_hat}}, 120, {1}},
      {"chord then a note", {{0, P::closed_hat}, {0, P::snare}, {250, P::closed_hat}}, 120, {1}},
      {"kicks never beamed", {{0, P::kick}, {250, P::kick}, {125, P::pedal_hat}}, 120, {}},
      {"one group per quarter",
       {{0, P::ride}, {250, P::ride}, {500, P::ride}, {625, P::ride}, {750, P::ride}},
       120,
       {1, 2}},
      {"empty beat between groups", {{0, P::ride}, {250, P::ride}, {1500, P::ride}, {1750, P::ride}}, 120, {1, 1}},
      {"slower tempo, longer quarter", {{0, P::closed_hat}, {500, P::closed_hat}}, 60, {1}},
      {"faster tempo splits the pair", {{0, P::closed_hat}, {500, P::closed_hat}}, 120, {}},
  };
  for (const auto& c : cases) {
    const Grouped g = group(working_score(c.hits, c.tempo));
    std::vector<std::uint8_t> bars;
    // Comparing the whole list checks the number of groups and their order as well as each bar
    // count.
    for (const BeamSpan& s : g.spans) bars.push_back(s.beam_count);
    EXPECT_EQ(bars, c.bars) << c.what;
    for (const auto& n : g.notes) {
      // Holds for each case, including those where upper-voice notes are beamed.
      if (n.stem_down) {
        EXPECT_FALSE(n.beamed) << c.what;
      }
    }
  }
}

TEST(EngraveBeams, LowerVoiceKeepsItsStemBesideABeam) {
  const DrumScore s =
      working_score({{0, DrumKitPiece::kick}, {0, DrumKitPiece::closed_hat}, {250, DrumKitPiece::snare}});
  const Grouped g = group(s);
  ASSERT_EQ(g.spans.size(), 1U);
  ASSERT_EQ(g.notes.size(), 3U);
  // The kick shares its start with the hat, so being first in the list does not bring it into the
  // hat's group.
  EXPECT_EQ(g.notes[0].hit.get().piece, DrumKitPiece::kick);
  EXPECT_FALSE(g.notes[0].beamed);
  EXPECT_EQ(g.notes[0].stem_end_y, 690.0F - 27.0F);
  // The beam sits 31 pt above the highest notehead of the group (the hat).
  EXPECT_EQ(g.spans[0].y, 722.0F + 31.0F);
  // The lower snare's stem is lengthened from its default end of 735 to meet the beam set by the
  // hat.
  EXPECT_EQ(g.notes[2].stem_end_y, 753.0F);
}

TEST(EngraveBeams, NotesCloserThanTwoPointsStayFlagged) {
  const DrumScore s = working_score({{0, DrumKitPiece::closed_hat}, {250, DrumKitPiece::closed_hat}});
  // An eighth of the content width apart: 1 pt at width 8, exactly 2 pt at width 16.
  EXPECT_TRUE(group(s, 8).spans.empty());
  // A refused group must leave its notes untouched as well as return no span; otherwise they would
  // lose their flags and have no beam.
  EXPECT_FALSE(group(s, 8).notes[0].beamed);
  EXPECT_EQ(group(s, 16).spans.size(), 1U);
}

TEST(EngraveBeams, SixEightBeamsPerQuarter) {
  using P = DrumKitPiece;
  const DrumScore s = working_score({{0, P::closed_hat},
                                     {250, P::closed_hat},
                                     {500, P::closed_hat},
                                     {750, P::closed_hat},
                                     {1000, P::closed_hat},
                                     {1250, P::closed_hat}},
                                    120, 6, 8);
  const Grouped g = group(s);
  // Quarters of 500 ms pair the six eighths as 0 and 250, 500 and 750, 1000 and 1250, giving three
  // pairs instead of two groups of three.
  ASSERT_EQ(g.spans.size(), 3U);
  for (const BeamSpan& span : g.spans) EXPECT_EQ(span.beam_count, 1);
  // Spans run from left to right without touching, so neighbouring beams cannot merge into one.
  EXPECT_LT(g.spans[0].x_end, g.spans[1].x_start);
  EXPECT_LT(g.spans[1].x_end, g.spans[2].x_start);
}

}  // namespace
