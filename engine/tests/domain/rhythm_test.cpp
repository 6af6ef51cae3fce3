/*
 * Checks how rhythm::spell_measure turns timed drum hits into the notes, stems, beams, flags and
 * rests of one bar. The caller fills in the bar's times and horizontal and vertical bounds first,
 * and spell_measure then snaps hits to a grid of slots and writes its results into the same
 * MeasureLayout. A slot's x is content_left + slot / slot count × width, and y grows downwards, so
 * a higher staff step has a smaller y. Upper-voice results come before lower-voice ones in the
 * stems and notes, and many checks index by that order. Most tests use one fixture bar, so the
 * expected coordinates can be worked out by hand.
 */
#include "engine/domain/rhythm.hpp"

#include "base_core/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/domain/layout.hpp"

namespace rhythm = engine::domain::rhythm;
using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;
using drum_score::DrumScoreEvent;
using engine::domain::layout::MeasureLayout;
using rhythm::NoteheadKind;
using rhythm::NoteMark;
using rhythm::RestKind;
using rhythm::SpelledBeam;
using rhythm::SpelledFlag;

namespace {

// Velocity, confidence and the other fields keep their defaults. Tests that care about them set
// them afterwards.
DrumScoreEvent hit(std::string id, std::uint64_t ms, DrumKitPiece piece,
                   DrumArticulation articulation = DrumArticulation::normal) {
  DrumScoreEvent e;
  e.id = std::move(id);
  e.timestampMs = ms;
  e.piece = piece;
  e.articulation = articulation;
  return e;
}

// Compares member by member because coordinates such as x + 7.2 are sums of floats, which may
// differ in the last bits. EXPECT_FLOAT_EQ allows for that.
void expect_beam(const SpelledBeam& actual, const SpelledBeam& expected) {
  EXPECT_FLOAT_EQ(actual.x_start, expected.x_start);
  EXPECT_FLOAT_EQ(actual.y_start, expected.y_start);
  EXPECT_FLOAT_EQ(actual.x_end, expected.x_end);
  EXPECT_FLOAT_EQ(actual.y_end, expected.y_end);
  EXPECT_EQ(actual.level, expected.level);
  EXPECT_EQ(actual.down, expected.down);
}

// A 4/4 bar at 120 BPM: 2000 ms, content 100..500, bottom staff line at 200,
// staff spacing 10.
class RhythmBar : public ::testing::Test {
 protected:
  // The bounds must be set before spell_measure runs, since positions are computed from them. step
  // is the length of a slot in milliseconds, 125 for four subdivisions. end_ms doesn't follow from
  // the time signature, so a caller with another metre must pass a matching length, as the 6/8
  // test does with 1500.
  MeasureLayout spell(const std::vector<DrumScoreEvent>& hits, std::uint8_t subdivisions, std::uint8_t numerator = 4,
                      std::uint8_t denominator = 4, double end_ms = 2000.0) {
    MeasureLayout m;
    m.start_ms = 0.0;
    m.end_ms = end_ms;
    m.staff_bottom = 200.0F;
    m.content_left = 100.0F;
    m.content_right = 500.0F;
    const double step = 500.0 / subdivisions;
    rhythm::spell_measure(m, hits, numerator, denominator, subdivisions, step, 10.0F);
    return m;
  }
  // Hits on slots of a 500 ms beat split into `subdivisions`.
  static std::uint64_t at(std::uint32_t slot, std::uint8_t subdivisions) {
    // Timestamps are whole milliseconds, so triplet hits sit slightly off the grid: slot 1 of 3 is
    // 166.67 ms and becomes 167. The speller has to snap it back to slot 1.
    return static_cast<std::uint64_t>(std::llround(slot * 500.0 / subdivisions));
  }
};

TEST_F(RhythmBar, WorkedEighthGroove) {
  std::vector<DrumScoreEvent> hits;
  for (std::uint32_t slot = 0; slot < 8; ++slot) {
    // The kick is added before the hat and the snare after it, so the input order differs from the
    // output order checked below.
    if (slot == 0 || slot == 4) hits.push_back(hit(base_core::text::fill("k{}", slot), at(slot, 2), DrumKitPiece::kick));
    hits.push_back(hit(base_core::text::fill("h{}", slot), at(slot, 2), DrumKitPiece::closed_hat));
    if (slot == 2 || slot == 6) hits.push_back(hit(base_core::text::fill("s{}", slot), at(slot, 2), DrumKitPiece::snare));
  }
  const MeasureLayout m = spell(hits, 2);

  // Eight upper stems, because a snare shares the stem of the hat on its slot, plus two kick stems
  // in the lower voice. The twelve notes are eight hats, two snares and two kicks.
  ASSERT_EQ(m.stems.size(), 10U);
  ASSERT_EQ(m.notes.size(), 12U);
  EXPECT_TRUE(m.rests.empty());
  EXPECT_TRUE(m.flags.empty());

  std::vector<std::string> ids;
  for (const auto& n : m.notes) ids.push_back(n.id);
  // The whole upper voice comes first, in time order and top note first within a chord. The kicks
  // follow, although they sound on slots 0 and 4.
  EXPECT_EQ(ids, (std::vector<std::string>{"h0", "h1", "h2", "s2", "h3", "h4", "h5", "h6", "s6", "h7", "k0", "k4"}));

  for (std::uint32_t slot = 0; slot < 8; ++slot) {
    const auto& stem = m.stems[slot];
    const float x = 100.0F + 50.0F * static_cast<float>(slot);
    const bool with_snare = slot == 2 || slot == 6;
    // Upward stems stand 4.8 right of the note's centre, and downward stems 4.8 left of it.
    EXPECT_FLOAT_EQ(stem.x, x + 4.8F) << slot;
    // A stem starts at the notehead furthest from its tip. The hat is on step 9, so y = 200 - 9 ×
    // 5 = 155, and the snare on step 5 gives 175. The tip is measured from the nearest head
    // instead, 155 - 33.5 = 121.5, so all eight tips line up.
    EXPECT_FLOAT_EQ(stem.y_start, with_snare ? 175.0F : 155.0F) << slot;
    EXPECT_FLOAT_EQ(stem.y_end, 121.5F) << slot;
    EXPECT_FALSE(stem.down);
    EXPECT_TRUE(stem.beamed);
    EXPECT_EQ(stem.beam_count, 1);
    EXPECT_EQ(stem.hit_ids.size(), with_snare ? 2U : 1U);
  }
  EXPECT_EQ(m.stems[2].hit_ids, (std::vector<std::string>{"h2", "s2"}));
  EXPECT_FLOAT_EQ(m.notes[2].y, 155.0F);
  EXPECT_FLOAT_EQ(m.notes[3].y, 175.0F);

  ASSERT_EQ(m.beams.size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) {
    const SpelledBeam& beam = m.beams[i];
    EXPECT_EQ(beam.level, 1);
    EXPECT_FALSE(beam.down);
    EXPECT_FLOAT_EQ(beam.x_start, m.stems[2 * i].x);
    EXPECT_FLOAT_EQ(beam.x_end, m.stems[2 * i + 1].x);
    EXPECT_FLOAT_EQ(beam.y_start, 121.5F);
    EXPECT_FLOAT_EQ(beam.y_end, 121.5F);
  }

  // The kicks are two beats apart within their own voice, so they get neither beam nor flag
  // although hats sound between them. From y = 195 the stem goes down 33.5 to 228.5.
  for (std::size_t i : {8U, 9U}) {
    const auto& kick = m.stems[i];
    const float x = i == 8 ? 100.0F : 300.0F;
    EXPECT_FLOAT_EQ(kick.x, x - 4.8F);
    EXPECT_FLOAT_EQ(kick.y_start, 195.0F);
    EXPECT_FLOAT_EQ(kick.y_end, 228.5F);
    EXPECT_TRUE(kick.down);
    EXPECT_TRUE(kick.lower_voice);
    EXPECT_FALSE(kick.beamed);
    EXPECT_EQ(kick.beam_count, 0);
  }
  EXPECT_TRUE(m.notes[10].stem_down);
  EXPECT_FLOAT_EQ(m.notes[10].y, 195.0F);
}

// A bar without hits gets a rest centred between the content edges, (100 + 500) / 2 = 300, not one
// placed by beat. Its y of 170 also differs from the 180 of rests that fill part of a bar.
TEST_F(RhythmBar, EmptyBarIsOneCentredWholeRest) {
  const MeasureLayout m = spell({}, 4);
  ASSERT_EQ(m.rests.size(), 1U);
  EXPECT_EQ(m.rests[0], (rhythm::SpelledRest{300.0F, 170.0F, RestKind::whole, true}));
  EXPECT_TRUE(m.notes.empty());
  EXPECT_TRUE(m.stems.empty());
  EXPECT_TRUE(m.beams.empty());
  EXPECT_TRUE(m.flags.empty());
}

// A third of a beat is shorter than an eighth, which lasts half a beat, so each note carries two
// beams. Four beats with two beams each make eight, stored beat by beat with the primary beam
// first.
TEST_F(RhythmBar, EighthTripletsCarryTwoBeamsPerGroupOfThree) {
  std::vector<DrumScoreEvent> hits;
  for (std::uint32_t slot = 0; slot < 12; ++slot) hits.push_back(hit("h", at(slot, 3), DrumKitPiece::closed_hat));
  const MeasureLayout m = spell(hits, 3);

  ASSERT_EQ(m.stems.size(), 12U);
  for (const auto& stem : m.stems) {
    EXPECT_EQ(stem.beam_count, 2);
    EXPECT_TRUE(stem.beamed);
  }
  ASSERT_EQ(m.beams.size(), 8U);
  for (std::size_t group = 0; group < 4; ++group) {
    const SpelledBeam& primary = m.beams[2 * group];
    const SpelledBeam& secondary = m.beams[2 * group + 1];
    EXPECT_EQ(primary.level, 1);
    EXPECT_EQ(secondary.level, 2);
    EXPECT_FLOAT_EQ(primary.x_start, m.stems[3 * group].x);
    EXPECT_FLOAT_EQ(primary.x_end, m.stems[3 * group + 2].x);
    EXPECT_FLOAT_EQ(secondary.x_start, primary.x_start);
    EXPECT_FLOAT_EQ(secondary.x_end, primary.x_end);
    EXPECT_FLOAT_EQ(primary.y_start, 121.5F);
    EXPECT_FLOAT_EQ(secondary.y_start, 121.5F + 4.2F);  // towards the noteheads
  }
  EXPECT_TRUE(m.flags.empty());
}

TEST_F(RhythmBar, SixteenthsOfOneBeatShareTwoBeams) {
  // The last beat of the bar, so the fourth sixteenth ends where the bar does.
  std::vector<DrumScoreEvent> hits;
  // Slots 12 to 15 of 16 are the fourth beat.
  for (std::uint32_t slot = 12; slot < 16; ++slot) hits.push_back(hit("h", at(slot, 4), DrumKitPiece::closed_hat));
  const MeasureLayout m = spell(hits, 4);

  ASSERT_EQ(m.stems.size(), 4U);
  for (const auto& stem : m.stems) EXPECT_EQ(stem.beam_count, 2);
  ASSERT_EQ(m.beams.size(), 2U);
  for (std::uint8_t level : {std::uint8_t{1}, std::uint8_t{2}}) {
    const SpelledBeam& beam = m.beams[level - 1U];
    EXPECT_EQ(beam.level, level);
    EXPECT_FLOAT_EQ(beam.x_start, m.stems.front().x);
    EXPECT_FLOAT_EQ(beam.x_end, m.stems.back().x);
  }
  // Beats 1 to 3 are empty: a half rest on beats 1-2 and a quarter on beat 3.
  ASSERT_EQ(m.rests.size(), 2U);
  EXPECT_EQ(m.rests[0].kind, RestKind::half);
  // The half rest covers slots 0 to 8, so its centre is slot 4 and x = 200. The quarter covers
  // slots 8 to 12, with its centre at slot 10 and x = 350.
  EXPECT_FLOAT_EQ(m.rests[0].x, 100.0F + 4.0F / 16.0F * 400.0F);
  EXPECT_EQ(m.rests[1].kind, RestKind::quarter);
  EXPECT_FLOAT_EQ(m.rests[1].x, 100.0F + 10.0F / 16.0F * 400.0F);
}

// Neighbouring eighths are joined within a beat but not across two, so four in a row give two
// beams and not one.
TEST_F(RhythmBar, BeamsStopAtBeatBoundaries) {
  // Four eighths on beats 1 and 2, then a quarter on beat 3 so the fourth
  // eighth is not the last note of the voice.
  std::vector<DrumScoreEvent> hits;
  for (std::uint32_t slot = 0; slot < 5; ++slot) hits.push_back(hit("s", at(slot, 2), DrumKitPiece::snare));
  const MeasureLayout m = spell(hits, 2);

  ASSERT_EQ(m.beams.size(), 2U);
  EXPECT_FLOAT_EQ(m.beams[0].x_start, m.stems[0].x);
  EXPECT_FLOAT_EQ(m.beams[0].x_end, m.stems[1].x);
  EXPECT_FLOAT_EQ(m.beams[1].x_start, m.stems[2].x);
  EXPECT_FLOAT_EQ(m.beams[1].x_end, m.stems[3].x);
  EXPECT_FALSE(m.stems[4].beamed);
  EXPECT_EQ(m.stems[4].beam_count, 0);
  // Beat 4 stays empty.
  ASSERT_EQ(m.rests.size(), 1U);
  EXPECT_EQ(m.rests[0].kind, RestKind::quarter);
  // Beat 4 is slots 6 to 8 of 8. Its centre is slot 7, which gives x = 450.
  EXPECT_FLOAT_EQ(m.rests[0].x, 100.0F + 7.0F / 8.0F * 400.0F);
}

TEST_F(RhythmBar, SixEightEighthsBeamInDottedQuarterGroups) {
  std::vector<DrumScoreEvent> hits;
  // 6/8 is three quarter notes long, so four subdivisions make 12 slots, and every second slot is
  // an eighth. Groups are 6 slots wide here. Grouping by quarter beats would give three pairs
  // instead of two groups of three.
  for (std::uint32_t slot = 0; slot < 12; slot += 2) hits.push_back(hit("h", at(slot, 4), DrumKitPiece::closed_hat));
  const MeasureLayout m = spell(hits, 4, 6, 8, 1500.0);

  ASSERT_EQ(m.stems.size(), 6U);
  for (const auto& stem : m.stems) EXPECT_EQ(stem.beam_count, 1);
  ASSERT_EQ(m.beams.size(), 2U);
  EXPECT_FLOAT_EQ(m.beams[0].x_start, m.stems[0].x);
  EXPECT_FLOAT_EQ(m.beams[0].x_end, m.stems[2].x);
  EXPECT_FLOAT_EQ(m.beams[1].x_start, m.stems[3].x);
  EXPECT_FLOAT_EQ(m.beams[1].x_end, m.stems[5].x);
  // n = 12 slots: the chord on slot 6 sits in the middle of the bar.
  EXPECT_FLOAT_EQ(m.notes[3].x, 300.0F);
}

// A note's value comes from the distance to the next note of its voice. "a" lasts three slots and
// gets one flag, "b" lasts one slot and gets two, and "c" starts a new beat with none. "a" and "b"
// share a beat but aren't joined, whereas the next test joins notes that last one and two slots.
TEST_F(RhythmBar, UnjoinedShortNotesGetFlags) {
  // First and fourth sixteenth of beat 1, then beat 2.
  const MeasureLayout m = spell({hit("a", at(0, 4), DrumKitPiece::snare), hit("b", at(3, 4), DrumKitPiece::snare),
                                 hit("c", at(4, 4), DrumKitPiece::snare)},
                                4);
  ASSERT_EQ(m.stems.size(), 3U);
  EXPECT_EQ(m.stems[0].beam_count, 1);
  EXPECT_EQ(m.stems[1].beam_count, 2);
  EXPECT_EQ(m.stems[2].beam_count, 0);
  EXPECT_TRUE(m.beams.empty());
  ASSERT_EQ(m.flags.size(), 2U);
  EXPECT_EQ(m.flags[0], (SpelledFlag{m.stems[0].x, m.stems[0].y_end, 1, false}));
  EXPECT_EQ(m.flags[1], (SpelledFlag{m.stems[1].x, m.stems[1].y_end, 2, false}));
  // The gap on slot 2 is part of a filled beat: only beats 3-4 get a rest.
  ASSERT_EQ(m.rests.size(), 1U);
  EXPECT_EQ(m.rests[0].kind, RestKind::half);
}

TEST_F(RhythmBar, MixedValuesGetStubsPointingInward) {
  // Sixteenth, eighth, sixteenth, then beat 2.
  const MeasureLayout m = spell({hit("a", at(0, 4), DrumKitPiece::snare), hit("b", at(1, 4), DrumKitPiece::snare),
                                 hit("c", at(3, 4), DrumKitPiece::snare), hit("d", at(4, 4), DrumKitPiece::snare)},
                                4);
  ASSERT_EQ(m.stems.size(), 4U);
  const float x0 = m.stems[0].x;
  const float x2 = m.stems[2].x;
  // The tip is at 175 - 33.5 = 141.5, and the second beam at 145.7 is nearer the noteheads because
  // y grows downwards.
  const float e = 175.0F - 33.5F;
  const float y2 = e + 4.2F;
  ASSERT_EQ(m.beams.size(), 3U);
  expect_beam(m.beams[0], {x0, e, x2, e, 1, false});
  expect_beam(m.beams[1], {x0, y2, x0 + 7.2F, y2, 2, false});
  expect_beam(m.beams[2], {x2 - 7.2F, y2, x2, y2, 2, false});
  EXPECT_TRUE(m.flags.empty());
  EXPECT_FALSE(m.stems[3].beamed);
}

TEST_F(RhythmBar, LowerVoiceBeamsHangBelowAndStackUpwards) {
  // Kicks and a pedal hat on the last beat's sixteenths; the pedal hat lengthens one stem.
  const MeasureLayout m = spell({hit("k0", at(12, 4), DrumKitPiece::kick), hit("p", at(13, 4), DrumKitPiece::pedal_hat),
                                 hit("k2", at(14, 4), DrumKitPiece::kick), hit("k3", at(15, 4), DrumKitPiece::kick)},
                                4);
  ASSERT_EQ(m.stems.size(), 4U);
  // The pedal hat is on step -1, so y = 205, lower than the kick's 195. The beam is placed by the
  // lowest head, and the kicks' stems reach down to the same 238.5.
  const float e = 205.0F + 33.5F;
  for (const auto& stem : m.stems) {
    EXPECT_TRUE(stem.down);
    EXPECT_TRUE(stem.beamed);
    EXPECT_FLOAT_EQ(stem.y_end, e);
  }
  EXPECT_FLOAT_EQ(m.stems[0].x, 400.0F - 4.8F);
  ASSERT_EQ(m.beams.size(), 2U);
  EXPECT_TRUE(m.beams[0].down);
  EXPECT_FLOAT_EQ(m.beams[0].y_start, e);
  // In the lower voice the noteheads are above the beam, so the second beam is offset by -4.2
  // instead of +4.2.
  EXPECT_FLOAT_EQ(m.beams[1].y_start, e - 4.2F);
  // Only the upper voice gets rests, and it has none.
  EXPECT_TRUE(m.rests.empty());
}

// 0, 500 and 1000 ms fall on slots 0, 4 and 8. Hits are split by voice first and then grouped by
// slot: three chords in the upper voice and two in the lower, so lower-voice stems start at index
// 3.
TEST_F(RhythmBar, VoicesAndChords) {
  const MeasureLayout m = spell(
      {hit("k", 0, DrumKitPiece::kick), hit("h", 0, DrumKitPiece::closed_hat), hit("s1", 500, DrumKitPiece::snare),
       hit("s2", 500, DrumKitPiece::snare), hit("sn", 1000, DrumKitPiece::snare), hit("cr", 1000, DrumKitPiece::crash),
       hit("kk", 1000, DrumKitPiece::kick), hit("ph", 1000, DrumKitPiece::pedal_hat)},
      4);
  ASSERT_EQ(m.stems.size(), 5U);
  // Hat and kick on one slot: one chord per voice.
  EXPECT_FLOAT_EQ(m.stems[0].x, 104.8F);
  EXPECT_FALSE(m.stems[0].down);
  EXPECT_FLOAT_EQ(m.stems[3].x, 95.2F);
  EXPECT_TRUE(m.stems[3].down);
  // Two snares on one slot: one chord with two noteheads.
  EXPECT_EQ(m.stems[1].hit_ids, (std::vector<std::string>{"s1", "s2"}));
  // Top note first, whatever the score order.
  EXPECT_EQ(m.stems[2].hit_ids, (std::vector<std::string>{"cr", "sn"}));
  // The stem starts at the snare, 175, and its tip is measured from the crash on step 10, at 150,
  // so it ends at 116.5. Measuring from the snare would leave it too short for the crash.
  EXPECT_FLOAT_EQ(m.stems[2].y_start, 175.0F);
  EXPECT_FLOAT_EQ(m.stems[2].y_end, 150.0F - 33.5F);
  EXPECT_EQ(m.stems[4].hit_ids, (std::vector<std::string>{"kk", "ph"}));
  EXPECT_FLOAT_EQ(m.stems[4].y_start, 195.0F);
  EXPECT_FLOAT_EQ(m.stems[4].y_end, 205.0F + 33.5F);

  std::vector<std::string> ids;
  for (const auto& n : m.notes) ids.push_back(n.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"h", "s1", "s2", "cr", "sn", "k", "kk", "ph"}));
}

// 2600 ms divided by 125 is 20.8, past the last of the 16 slots. The hit is moved to slot 15
// instead of being dropped or drawn outside the bar, and from there it has one slot left, which
// makes it a sixteenth.
TEST_F(RhythmBar, HitPastTheBarEndTakesTheLastSlot) {
  const MeasureLayout m = spell({hit("late", 2600, DrumKitPiece::snare)}, 4);
  ASSERT_EQ(m.notes.size(), 1U);
  EXPECT_FLOAT_EQ(m.notes[0].x, 100.0F + 15.0F / 16.0F * 400.0F);
  EXPECT_EQ(m.stems[0].beam_count, 2);
}

// The upper voice is silent here, yet no whole rest appears. That rest is for a bar with no hits
// in either voice.
TEST_F(RhythmBar, KickOnlyBarHasNoRests) {
  const MeasureLayout m = spell({hit("k", 0, DrumKitPiece::kick), hit("k", 1000, DrumKitPiece::kick)}, 4);
  EXPECT_EQ(m.stems.size(), 2U);
  EXPECT_TRUE(m.rests.empty());
}

// slots lists where the snare hits go. The rest centres are in slots, so a case can be written
// without working out coordinates.
struct RestCase {
  const char* name;
  std::uint8_t numerator;
  std::uint8_t denominator;
  std::uint8_t subdivisions;
  std::vector<std::uint32_t> slots;
  std::vector<std::pair<RestKind, float>> rests;  // kind, centre in slots
};

// GoogleTest finds this by argument lookup and shows the case's name in failures instead of a dump
// of its bytes.
void PrintTo(const RestCase& c, std::ostream* os) { *os << c.name; }

// RhythmBar is already a ::testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class RhythmRests : public RhythmBar, public ::testing::WithParamInterface<RestCase> {};

TEST_P(RhythmRests, FillWholeEmptyBeats) {
  const RestCase& c = GetParam();
  std::vector<DrumScoreEvent> hits;
  const double step = 500.0 / c.subdivisions;
  for (std::uint32_t slot : c.slots) {
    hits.push_back(hit("s", static_cast<std::uint64_t>(std::llround(slot * step)), DrumKitPiece::snare));
  }
  // Length in quarter notes, which may be fractional: 7/8 gives 3.5, so the bar lasts 1750 ms and
  // has 7 slots at two subdivisions.
  const double beats = c.numerator * 4.0 / c.denominator;
  const MeasureLayout m = spell(hits, c.subdivisions, c.numerator, c.denominator, beats * 500.0);
  const float n = static_cast<float>(std::llround(beats * c.subdivisions));
  ASSERT_EQ(m.rests.size(), c.rests.size());
  for (std::size_t i = 0; i < c.rests.size(); ++i) {
    EXPECT_EQ(m.rests[i].kind, c.rests[i].first) << i;
    EXPECT_FLOAT_EQ(m.rests[i].x, 100.0F + c.rests[i].second / n * 400.0F) << i;
    EXPECT_FLOAT_EQ(m.rests[i].y, 180.0F);
    EXPECT_FALSE(m.rests[i].whole_measure);
  }
}

// In QuarterThenHalf the hit fills beat 1 and slots 4 to 16 are empty. A half rest can't start on
// beat 2, so a quarter is centred on slot 6 and a half on slot 12. In the 7/8 case the quarters
// cover slots 2 to 4 and 4 to 6, and slot 6 is left without a rest. The names become test names,
// so they must be unique and contain only characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    Cases, RhythmRests,
    ::testing::Values(
        RestCase{"QuarterThenHalf", 4, 4, 4, {0}, {{RestKind::quarter, 6.0F}, {RestKind::half, 12.0F}}},
        // A half rest must start on an even beat, a whole rest on a multiple of four.
        RestCase{
            "EightFour", 8, 4, 1, {0}, {{RestKind::quarter, 1.5F}, {RestKind::half, 3.0F}, {RestKind::whole, 6.0F}}},
        // A quarter on an off-beat sixteenth reaches into beat 3, which gets no rest.
        RestCase{"FullBeatsOnly", 4, 4, 4, {6}, {{RestKind::quarter, 2.0F}, {RestKind::quarter, 14.0F}}},
        // 7/8 on the 1/8 grid: seven slots, the last half beat never gets a rest.
        RestCase{"IncompleteFinalBeat", 7, 8, 2, {0}, {{RestKind::quarter, 3.0F}, {RestKind::quarter, 5.0F}}},
        RestCase{"BarFull", 2, 4, 1, {0, 1}, {}}),
    [](const auto& test) { return std::string(test.param.name); });

// marks is compared as a vector, so the order counts: open comes before accent.
struct HeadCase {
  DrumKitPiece piece;
  DrumArticulation articulation;
  NoteheadKind head;
  std::vector<NoteMark> marks;
};

TEST_F(RhythmBar, NoteheadsAndMarks) {
  // The articulation can override the piece's own notehead. A choke or side stick gives a cross
  // even on a drum whose head is normally round. A bell gives a diamond on the ride, while the
  // crash keeps its cross and just gains the mark.
  const std::vector<HeadCase> cases = {
      {DrumKitPiece::snare, DrumArticulation::normal, NoteheadKind::normal, {}},
      {DrumKitPiece::snare, DrumArticulation::ghost, NoteheadKind::normal, {NoteMark::ghost}},
      {DrumKitPiece::snare, DrumArticulation::rimshot, NoteheadKind::normal, {NoteMark::rimshot}},
      {DrumKitPiece::snare, DrumArticulation::side_stick, NoteheadKind::cross, {NoteMark::side_stick}},
      {DrumKitPiece::crash, DrumArticulation::choke, NoteheadKind::cross, {NoteMark::choke}},
      {DrumKitPiece::low_tom, DrumArticulation::choke, NoteheadKind::cross, {NoteMark::choke}},
      {DrumKitPiece::ride, DrumArticulation::bell, NoteheadKind::diamond, {NoteMark::bell}},
      {DrumKitPiece::crash, DrumArticulation::bell, NoteheadKind::cross, {NoteMark::bell}},
      {DrumKitPiece::open_hat, DrumArticulation::normal, NoteheadKind::cross, {NoteMark::open}},
      {DrumKitPiece::open_hat, DrumArticulation::accent, NoteheadKind::cross, {NoteMark::open, NoteMark::accent}},
      {DrumKitPiece::pedal_hat, DrumArticulation::normal, NoteheadKind::cross, {}},
      {DrumKitPiece::kick, DrumArticulation::accent, NoteheadKind::normal, {NoteMark::accent}},
  };
  for (const HeadCase& c : cases) {
    DrumScoreEvent e = hit("x", 0, c.piece, c.articulation);
    // Distinctive values show that velocity and confidence are carried from the hit to the note.
    e.velocity = 77;
    e.confidence = 0.25F;
    const MeasureLayout m = spell({e}, 4);
    ASSERT_EQ(m.notes.size(), 1U);
    const auto& note = m.notes[0];
    const auto label =
        std::string(drum_score::name_of(c.piece)) + "/" + std::string(drum_score::name_of(c.articulation));
    EXPECT_EQ(note.head, c.head) << label;
    EXPECT_EQ(note.marks, c.marks) << label;
    EXPECT_EQ(note.velocity, 77) << label;
    EXPECT_FLOAT_EQ(note.confidence, 0.25F) << label;
    EXPECT_EQ(note.articulation, c.articulation) << label;
    EXPECT_TRUE(note.filled);
    EXPECT_EQ(note.staff_step, rhythm::staff_step(c.piece));
    // One step is half the staff spacing of 10, counted upwards from the bottom line, so the crash
    // on step 10 is at y = 150.
    EXPECT_FLOAT_EQ(note.y, 200.0F - 5.0F * static_cast<float>(note.staff_step)) << label;
  }
}

// Steps count from the bottom staff line at 0, and the pedal hat's -1 lies below it. Open and
// closed hats share a step and a head, so the open mark is what tells them apart. Of these pieces,
// the kick and pedal hat form the lower voice, which decides stem direction and whether rests are
// written.
TEST(RhythmPieces, StaffTable) {
  const std::vector<std::tuple<DrumKitPiece, int, NoteheadKind, bool>> table = {
      {DrumKitPiece::kick, 1, NoteheadKind::normal, true},
      {DrumKitPiece::snare, 5, NoteheadKind::normal, false},
      {DrumKitPiece::closed_hat, 9, NoteheadKind::cross, false},
      {DrumKitPiece::open_hat, 9, NoteheadKind::cross, false},
      {DrumKitPiece::pedal_hat, -1, NoteheadKind::cross, true},
      {DrumKitPiece::ride, 8, NoteheadKind::cross, false},
      {DrumKitPiece::crash, 10, NoteheadKind::cross, false},
      {DrumKitPiece::low_tom, 3, NoteheadKind::normal, false},
      {DrumKitPiece::mid_tom, 6, NoteheadKind::normal, false},
      {DrumKitPiece::high_tom, 7, NoteheadKind::normal, false},
  };
  for (const auto& [piece, step, head, lower] : table) {
    EXPECT_EQ(rhythm::staff_step(piece), step) << drum_score::name_of(piece);
    EXPECT_EQ(rhythm::notehead(piece), head) << drum_score::name_of(piece);
    EXPECT_EQ(rhythm::is_lower_voice(piece), lower) << drum_score::name_of(piece);
  }
}

TEST(RhythmDegenerate, GuardsAgainstZeroAndNonFiniteInputs) {
  MeasureLayout m;
  m.start_ms = 0.0;
  m.end_ms = 2000.0;
  m.staff_bottom = 200.0F;
  m.content_left = 300.0F;
  m.content_right = 300.0F;  // zero width reads as 1
  const std::vector<DrumScoreEvent> hits = {hit("a", 0, DrumKitPiece::snare),
                                            hit("b", std::numeric_limits<std::uint64_t>::max(), DrumKitPiece::snare)};
  // Denominator 0 reads as 1, subdivisions 0 as 1: 4 × 4 / 1 = 16 slots.
  for (double step : {0.0, -5.0, std::nan("")}) {
    // spell_measure writes into its argument, so each step value starts from a fresh copy and m
    // stays unused for the last check.
    MeasureLayout copy = m;
    rhythm::spell_measure(copy, hits, 4, 0, 0, step, 10.0F);
    ASSERT_EQ(copy.notes.size(), 2U);
    EXPECT_FLOAT_EQ(copy.notes[0].x, 300.0F);
    // The largest possible timestamp still lands on the last slot, 15 of 16, and the zero width
    // counts as 1, so the offset is 15/16. A zero, negative or NaN step gives the same positions.
    EXPECT_FLOAT_EQ(copy.notes[1].x, 300.0F + 15.0F / 16.0F);
  }
  // A numerator of 0 still leaves one slot.
  rhythm::spell_measure(m, hits, 0, 4, 4, 125.0, 10.0F);
  // With a single slot both hits fall into one chord, which gives one stem with two noteheads.
  ASSERT_EQ(m.stems.size(), 1U);
  EXPECT_EQ(m.stems[0].hit_ids.size(), 2U);
  EXPECT_TRUE(m.rests.empty());
}

}  // namespace
