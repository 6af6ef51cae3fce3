/*
 * Checks layout_score, which turns a DrumScore and a LayoutConfig into rows (systems) of bars
 * (measures) with their notes and rests. The tests start from default_score, directly or through
 * score_of, lay it out on the page() config or a changed copy, and compare the result with numbers
 * worked out by hand. Table-driven suites cover last-row width, bars per row, and bar and grid
 * timing. The default tempo and metre make a bar 2000 ms, so a duration such as 10000 reads as
 * five bars. The closing tests cover which bar a hit lands in, how length becomes a bar count, and
 * the upper bounds.
 */
#include "engine/domain/layout.hpp"

#include <gtest/gtest.h>

#include "test_page.hpp"

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace layout = engine::domain::layout;
using drum_score::DrumKitPiece;
using drum_score::DrumScore;
using drum_score::DrumScoreEvent;
using engine::domain::rhythm::RestKind;
using layout::LayoutConfig;
using layout::ScoreLayout;

namespace {

using engine::domain::testing::page;

// Sets just id, time and piece; other fields, such as durationMs, keep their DrumScoreEvent
// defaults unless a test changes them.
DrumScoreEvent hit(std::string id, std::uint64_t ms, DrumKitPiece piece = DrumKitPiece::snare) {
  DrumScoreEvent e;
  e.id = std::move(id);
  e.timestampMs = ms;
  e.piece = piece;
  return e;
}

// Keeps the default tempo and time signature, which the 2000 ms arithmetic in these tests depends
// on. Events go in exactly as given, neither sorted nor checked against the duration, so a test
// can pass in a score that still needs normalising.
DrumScore score_of(std::uint64_t duration_ms, std::vector<DrumScoreEvent> events = {}) {
  DrumScore s = drum_score::default_score();
  s.durationMs = duration_ms;
  s.events = std::move(events);
  return s;
}

TEST(LayoutScore, EmptyScoreIsOneBarWithAWholeRest) {
  const ScoreLayout l = layout::layout_score(drum_score::default_score(), page());
  EXPECT_EQ(l.title, "Untitled groove");
  EXPECT_EQ(l.config, page());
  EXPECT_DOUBLE_EQ(l.bar_ms, 2000.0);
  EXPECT_DOUBLE_EQ(l.grid_step_ms, 125.0);
  EXPECT_FLOAT_EQ(l.width, 1200.0F);
  // One 120-high system plus 20 above and 28 below gives 168. A second system adds another 120, as
  // the five-bar test shows.
  EXPECT_FLOAT_EQ(l.total_height, 120.0F + 20.0F + 28.0F);
  ASSERT_EQ(l.systems.size(), 1U);
  ASSERT_EQ(l.measures.size(), 1U);

  const auto& sys = l.systems[0];
  EXPECT_EQ(sys.first_measure, 0U);
  EXPECT_EQ(sys.end_measure, 1U);
  EXPECT_FLOAT_EQ(sys.y_top, 20.0F);
  EXPECT_FLOAT_EQ(sys.y_bottom, 140.0F);
  // The staff runs from 50 to 90, which is four spaces of 10 between five lines. It starts 30
  // below the top of the system.
  EXPECT_FLOAT_EQ(sys.staff_top, 50.0F);
  EXPECT_FLOAT_EQ(sys.staff_bottom, 90.0F);
  EXPECT_FLOAT_EQ(sys.x_left, 40.0F);
  EXPECT_FLOAT_EQ(sys.x_right, 1160.0F);

  const auto& m = l.measures[0];
  EXPECT_EQ(m.number, 1U);
  EXPECT_TRUE(m.first_in_score);
  EXPECT_TRUE(m.first_in_system);
  EXPECT_DOUBLE_EQ(m.start_ms, 0.0);
  EXPECT_DOUBLE_EQ(m.end_ms, 2000.0);
  EXPECT_FLOAT_EQ(m.x_left, 40.0F);
  EXPECT_FLOAT_EQ(m.x_right, 1160.0F);
  // The first bar of the score reserves 56 before its content (40 to 96). A bar that merely opens
  // a later row reserves 34, and one inside a row 14.5, as the next test checks.
  EXPECT_FLOAT_EQ(m.content_left, 96.0F);
  EXPECT_FLOAT_EQ(m.content_right, 1148.5F);
  ASSERT_EQ(m.rests.size(), 1U);
  EXPECT_EQ(m.rests[0].kind, RestKind::whole);
  EXPECT_TRUE(m.rests[0].whole_measure);
  // The whole-measure rest is centred in the content range rather than between the barlines: (96 +
  // 1148.5) / 2 = 622.25, while the middle of the bar would be 600.
  EXPECT_FLOAT_EQ(m.rests[0].x, (96.0F + 1148.5F) / 2.0F);
  EXPECT_FLOAT_EQ(m.rests[0].y, 60.0F);
  EXPECT_TRUE(m.notes.empty());
}

// Covers both width rules at once: a full row shares the whole 1120 by weight, while a short last
// row takes only part of it.
TEST(LayoutScore, FiveBarsMakeTwoSystemsWithAHalfWidthTail) {
  const ScoreLayout l = layout::layout_score(score_of(10000), page());
  ASSERT_EQ(l.measures.size(), 5U);
  ASSERT_EQ(l.systems.size(), 2U);
  EXPECT_FLOAT_EQ(l.total_height, 2 * 120.0F + 20.0F + 28.0F);

  // Row 0 shares 1120 by weights 1.24, 1, 1, 1.
  EXPECT_FLOAT_EQ(l.measures[0].x_right, 40.0F + 1.24F / 4.24F * 1120.0F);
  // The extra 0.24 of weight goes to the bar that opens the row. Bar 0 gets about 327.5 and each
  // of the other three about 264.2, which together fill 1120.
  EXPECT_FLOAT_EQ(l.measures[1].x_right - l.measures[1].x_left, 1120.0F / 4.24F);
  EXPECT_FLOAT_EQ(l.measures[3].x_right, 1160.0F);
  EXPECT_FLOAT_EQ(l.measures[1].content_left, l.measures[1].x_left + 14.5F);

  const auto& tail = l.measures[4];
  EXPECT_EQ(tail.system, 1U);
  EXPECT_TRUE(tail.first_in_system);
  EXPECT_FALSE(tail.first_in_score);
  EXPECT_FLOAT_EQ(tail.y_top, 140.0F);
  EXPECT_FLOAT_EQ(tail.staff_bottom, 210.0F);
  EXPECT_FLOAT_EQ(tail.x_left, 40.0F);
  // One bar out of a possible four would take a quarter of the row, 280, but the last row gets at
  // least half: 40 + 560 = 600. The system's right edge follows the bar, so the staff stops there
  // too.
  EXPECT_FLOAT_EQ(tail.x_right, 600.0F);
  EXPECT_FLOAT_EQ(tail.content_left, 74.0F);
  EXPECT_FLOAT_EQ(tail.content_right, 588.5F);
  EXPECT_FLOAT_EQ(l.systems[1].x_right, 600.0F);
  EXPECT_EQ(l.systems[1].first_measure, 4U);
  EXPECT_EQ(l.systems[1].end_measure, 5U);
}

struct RowCase {
  const char* name;
  std::uint64_t duration_ms;
  std::size_t systems;
  float last_row_width;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct. It must stay in the namespace of the type.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class LayoutRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(LayoutRows, LastRowWidth) {
  const RowCase& c = GetParam();
  const ScoreLayout l = layout::layout_score(score_of(c.duration_ms), page());
  ASSERT_EQ(l.systems.size(), c.systems);
  EXPECT_FLOAT_EQ(l.measures.back().x_right - 40.0F, c.last_row_width);
}

// With four bars to a row, the last row takes its share of 1120 but never less than half: three of
// four bars give 840, while one or two give 560. A score with a single row fills the width even
// when it has just three bars. The names become part of the test names, so they must be unique and
// hold no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, LayoutRows,
                         ::testing::Values(RowCase{"ThreeBarsOneRow", 6000, 1, 1120.0F},
                                           RowCase{"FiveBars", 10000, 2, 560.0F}, RowCase{"SixBars", 12000, 2, 560.0F},
                                           RowCase{"SevenBars", 14000, 2, 840.0F},
                                           RowCase{"EightBars", 16000, 2, 1120.0F},
                                           RowCase{"NineBars", 18000, 3, 560.0F}),
                         [](const auto& test) { return std::string(test.param.name); });

// The expected bars per row follow from usable width divided by a zoomed bar width, rounded down
// and kept between 1 and 4.
struct PerSystemCase {
  const char* name;
  float width;
  float zoom;
  std::size_t per_system;
};

void PrintTo(const PerSystemCase& c, std::ostream* os) { *os << c.name; }

class LayoutPerSystem : public ::testing::TestWithParam<PerSystemCase> {};

TEST_P(LayoutPerSystem, MeasuresPerSystem) {
  const PerSystemCase& c = GetParam();
  LayoutConfig config = page();
  config.width = c.width;
  config.zoom = c.zoom;
  const ScoreLayout l = layout::layout_score(score_of(24000), config);  // 12 bars
  ASSERT_EQ(l.measures.size(), 12U);
  // Integer division rounded up, so a partly filled last row still counts: with 4 per row (12 + 3)
  // / 4 = 3.
  EXPECT_EQ(l.systems.size(), (12 + c.per_system - 1) / c.per_system);
  EXPECT_EQ(l.systems[0].end_measure, c.per_system);
  for (const auto& m : l.measures) EXPECT_EQ(m.system, m.index / c.per_system);
}

// A bar wants 260 at zoom 1, held between 210 and 440. Normal gives 1120 / 260 = 4.3, so 4; the
// high zoom gives 1120 / 440 = 2.5, so 2; a 700 page has 620 usable and also fits 2. A NaN zoom or
// width ends up at one bar per row instead of spreading into the index arithmetic.
INSTANTIATE_TEST_SUITE_P(Cases, LayoutPerSystem,
                         ::testing::Values(PerSystemCase{"Normal", 1200.0F, 1.0F, 4},
                                           PerSystemCase{"ZoomClampedHigh", 1200.0F, 3.0F, 2},  // 780 -> 440
                                           PerSystemCase{"ZoomClampedLow", 1200.0F, 0.1F, 4},   // 26 -> 210, 5 -> 4
                                           PerSystemCase{"NarrowerPage", 700.0F, 1.0F, 2},
                                           PerSystemCase{"TinyPage", 100.0F, 1.0F, 1},  // usable width 320
                                           PerSystemCase{"ZoomNotANumber", 1200.0F, std::nanf(""), 1},
                                           PerSystemCase{"WidthNotANumber", std::nanf(""), 1.0F, 1}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(LayoutScore, NarrowPageUsesTheMinimumWidthButCapsSystemEdges) {
  LayoutConfig config = page();
  config.width = 200.0F;
  const ScoreLayout l = layout::layout_score(score_of(4000), config);
  ASSERT_EQ(l.systems.size(), 2U);
  // The bar takes the minimum usable width of 320 from x 40 and so runs past the 200-wide page.
  // The system edge is held at the page width less the margin, 200 - 40 = 160, so the two edges
  // differ here on purpose.
  for (const auto& m : l.measures) EXPECT_FLOAT_EQ(m.x_right, 360.0F);
  for (const auto& s : l.systems) EXPECT_FLOAT_EQ(s.x_right, 160.0F);
}

TEST(LayoutScore, ContentRangeStaysInsideTheBar) {
  LayoutConfig config = page();
  // A huge staff spacing would push the content start beyond the barline. Both ends are clamped
  // against the right edge instead, which leaves a content range 8 wide that still runs left to
  // right.
  config.staff_spacing = 300.0F;
  const ScoreLayout l = layout::layout_score(score_of(2000), config);
  const auto& m = l.measures[0];
  EXPECT_FLOAT_EQ(m.content_left, 1160.0F - 16.0F);
  EXPECT_FLOAT_EQ(m.content_right, 1160.0F - 8.0F);
}

TEST(LayoutScore, BarsAndSystemsAreConsecutive) {
  // One millisecond past ten bars opens an eleventh, so the rows cover bars 0 to 4, 4 to 8 and 8
  // to 11, with the end exclusive.
  const ScoreLayout l = layout::layout_score(score_of(20001), page());  // 11 bars
  ASSERT_EQ(l.measures.size(), 11U);
  for (std::size_t i = 0; i < l.measures.size(); ++i) {
    const auto& m = l.measures[i];
    EXPECT_EQ(m.index, i);
    EXPECT_EQ(m.number, i + 1);
    EXPECT_EQ(m.system, i / 4);
    EXPECT_DOUBLE_EQ(m.start_ms, 2000.0 * static_cast<double>(i));
    EXPECT_DOUBLE_EQ(m.end_ms, m.start_ms + 2000.0);
    EXPECT_EQ(m.first_in_system, i % 4 == 0);
    EXPECT_EQ(m.first_in_score, i == 0);
    EXPECT_FLOAT_EQ(m.y_top, 20.0F + 120.0F * static_cast<float>(i / 4));
    // Neighbours in a row must share their barline exactly, without gap or overlap. Bars that open
    // a row are skipped because they start again at the left margin.
    if (i % 4 != 0) {
      EXPECT_FLOAT_EQ(m.x_left, l.measures[i - 1].x_right);
    }
  }
  // Carries the end of each system into the start of the next, which proves that the half-open
  // ranges cover the bars once and in order.
  std::uint64_t next = 0;
  for (std::size_t k = 0; k < l.systems.size(); ++k) {
    EXPECT_EQ(l.systems[k].index, k);
    EXPECT_EQ(l.systems[k].first_measure, next);
    next = l.systems[k].end_measure;
  }
  EXPECT_EQ(next, 11U);
}

// The first four values after the name are inputs; the rest are what the layout should store after
// replacing or clamping them.
struct TimingCase {
  const char* name;
  float tempo;
  std::uint8_t numerator;
  std::uint8_t denominator;
  std::uint8_t grid;
  double bar_ms;
  double grid_step_ms;
  std::uint8_t subdivisions;
  float tempo_bpm;
  std::uint8_t stored_numerator;
  std::uint8_t stored_denominator;
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class LayoutTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(LayoutTiming, BarAndGridLengths) {
  const TimingCase& c = GetParam();
  DrumScore s = drum_score::default_score();
  s.tempoBpm = c.tempo;
  s.timeSignature = {c.numerator, c.denominator};
  LayoutConfig config = page();
  config.grid = c.grid;
  const ScoreLayout l = layout::layout_score(s, config);
  EXPECT_DOUBLE_EQ(l.bar_ms, c.bar_ms);
  EXPECT_DOUBLE_EQ(l.grid_step_ms, c.grid_step_ms);
  EXPECT_EQ(l.subdivisions, c.subdivisions);
  EXPECT_FLOAT_EQ(l.tempo_bpm, c.tempo_bpm);
  EXPECT_EQ(l.numerator, c.stored_numerator);
  EXPECT_EQ(l.denominator, c.stored_denominator);
  EXPECT_DOUBLE_EQ(l.measures[0].end_ms, c.bar_ms);
}

// The grid step divides a quarter note, not the beat of the signature: 6/8 at 120 BPM has bars of
// 6 x 250 = 1500 ms, yet two subdivisions give 500 / 2 = 250. Tempo is clamped to 20..320, and NaN
// becomes 120. A zero denominator replaces the whole signature, so 3/0 becomes 4/4. An unknown
// grid value falls back to four subdivisions.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutTiming,
    ::testing::Values(TimingCase{"Common", 120.0F, 4, 4, 3, 2000.0, 125.0, 4, 120.0F, 4, 4},
                      TimingCase{"SixEight", 120.0F, 6, 8, 1, 1500.0, 250.0, 2, 120.0F, 6, 8},
                      TimingCase{"SevenEightTriplets", 120.0F, 7, 8, 2, 1750.0, 500.0 / 3.0, 3, 120.0F, 7, 8},
                      TimingCase{"NotANumberTempo", std::nanf(""), 4, 4, 0, 2000.0, 500.0, 1, 120.0F, 4, 4},
                      TimingCase{"SlowClamped", 10.0F, 4, 4, 0, 12000.0, 3000.0, 1, 20.0F, 4, 4},
                      TimingCase{"FastClamped", 400.0F, 4, 4, 5, 750.0, 23.4375, 8, 320.0F, 4, 4},
                      TimingCase{"ZeroDenominator", 120.0F, 3, 0, 4, 2000.0, 500.0 / 6.0, 6, 120.0F, 4, 4},
                      TimingCase{"UnknownGrid", 120.0F, 4, 4, 9, 2000.0, 125.0, 4, 120.0F, 4, 4}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(LayoutScore, HitsGoToTheirBarsInNormalisedOrder) {
  // Out of order, and past the stored length: the normalised copy fixes both.
  const ScoreLayout l = layout::layout_score(
      score_of(1000, {hit("c", 2500), hit("a", 0), hit("e", 4100), hit("b", 1999), hit("d", 2000, DrumKitPiece::kick)}),
      page());
  // The hit at 4100 stretches the score beyond its stored 1000 ms into a third bar. Bars are
  // half-open in time, so 1999 belongs to bar 0 and 2000 to bar 1.
  ASSERT_EQ(l.measures.size(), 3U);
  auto ids = [&](std::size_t bar) {
    std::vector<std::string> out;
    for (const auto& n : l.measures[bar].notes) out.push_back(n.id);
    return out;
  };
  EXPECT_EQ(ids(0), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ids(1), (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(ids(2), (std::vector<std::string>{"e"}));
}

TEST(LayoutScore, BarCountRoundsUpTheLength) {
  // A score of no length still gets one bar, so measures[0] exists. An exact multiple adds no
  // empty bar: 4000 gives 2, and 4001 gives 3.
  EXPECT_EQ(layout::layout_score(score_of(0), page()).measures.size(), 1U);
  EXPECT_EQ(layout::layout_score(score_of(4000), page()).measures.size(), 2U);
  EXPECT_EQ(layout::layout_score(score_of(4001), page()).measures.size(), 3U);
}

TEST(LayoutScore, NeverLaysOutMoreThanSixHours) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The cap is a whole number of bars, and 10800 divides evenly by the four bars of a row, so the
  // checks below need no rounding.
  constexpr std::size_t kBars = drum_score::kMaxScoreMs / 2000;  // 10800 bars at 120 BPM in 4/4

  const ScoreLayout endless = layout::layout_score(score_of(kMax), page());
  ASSERT_EQ(endless.measures.size(), kBars);
  EXPECT_EQ(endless.systems.size(), kBars / 4);
  EXPECT_DOUBLE_EQ(endless.measures.back().end_ms, static_cast<double>(drum_score::kMaxScoreMs));

  // Hits after six hours, one whose end saturates: both land in the last bar.
  DrumScoreEvent last = hit("last", kMax);
  last.durationMs = 500;
  const ScoreLayout late =
      layout::layout_score(score_of(0, {hit("early", 100), hit("seven-hours", 25'200'000), last}), page());
  ASSERT_EQ(late.measures.size(), kBars);
  ASSERT_EQ(late.measures.back().notes.size(), 2U);
  EXPECT_EQ(late.measures.back().notes[0].id, "seven-hours");
  EXPECT_EQ(late.measures.back().notes[1].id, "last");
  // On the last slot of the last bar.
  EXPECT_FLOAT_EQ(late.measures.back().notes[0].x, late.measures.back().notes[1].x);
  EXPECT_EQ(late.measures[0].notes.size(), 1U);
  // Stretching the score to the late hits fills the gap with empty bars, and each still needs its
  // rest; the bar before the last stands for them.
  EXPECT_EQ(late.measures[kBars - 2].rests.size(), 1U);

  // Tiny bars (1/128 at 320 BPM: 5.86 ms) stop at the measure bound, well inside six hours.
  DrumScore tiny = score_of(drum_score::kMaxScoreMs);
  tiny.timeSignature = {1, 128};
  tiny.tempoBpm = 320.0F;
  // Six hours of such bars would be 21,600,000 / 5.859375 = 3,686,400, so the time cap alone would
  // not keep the layout small.
  EXPECT_EQ(layout::layout_score(tiny, page()).measures.size(), drum_score::kMaxMeasures);
}

}  // namespace
