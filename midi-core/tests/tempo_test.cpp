/*
 * Checks how ticks turn into seconds and how bars are laid over a tempo and meter map. Most tests
 * build a map through make, which fails the test if the input is refused, then compare segments,
 * times or bars with values worked out by hand. Elapsed time is compared as an exact integer in
 * ticks times microseconds per quarter; dividing by ticks per quarter times 1e6 gives seconds. The
 * grid tests pass the same kind of map to synthesize_bars and compare bar edges through
 * expect_bars.
 */
#include "midi_core/tempo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "midi_core/grid.hpp"

namespace {

using midi_core::MeterPoint;
using midi_core::TempoMap;
using midi_core::TempoPoint;
using midi_core::u128;

std::string u128_text(u128 v) {
  std::string s;
  // The body runs before the test, so zero gives "0" rather than an empty string.
  do {
    s.insert(s.begin(), char('0' + int(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

// The vectors own the points that a test writes as a braced list. The error text is evaluated only
// when the expectation fails, so error() is not called on a map that holds a value.
TempoMap make(std::uint16_t tpq, std::vector<TempoPoint> tempos = {}, std::vector<MeterPoint> meters = {}) {
  auto map = TempoMap::create(tpq, tempos, meters);
  EXPECT_TRUE(map.has_value()) << map.error();
  return std::move(*map);
}

TEST(MidiTempoMap, WithoutTempoEventsEveryTickIs120Bpm) {
  const TempoMap map = make(480);
  ASSERT_EQ(map.segments().size(), 1U);
  EXPECT_EQ(map.seconds_at_tick(480), 0.5);
  EXPECT_EQ(map.seconds_at_tick(0), 0.0);
  EXPECT_EQ(map.seconds_at_position(240.0), 0.25);
  EXPECT_EQ(midi_core::grid::synthesize_bars(map, 1.0).initial_bpm, 120.0);
}

// Both points sit at tick 0, so they leave one segment, and 600000 microseconds per quarter is
// 60000000 / 600000 = 100 BPM.
TEST(MidiTempoMap, LastTempoAtOneTickWins) {
  const TempoMap map = make(480, {{0, 400000}, {0, 600000}});
  ASSERT_EQ(map.segments().size(), 1U);
  EXPECT_EQ(map.segments()[0].micros_per_quarter, 600000U);
  EXPECT_EQ(midi_core::grid::synthesize_bars(map, 1.0).initial_bpm, 100.0);
}

TEST(MidiTempoMap, ChangeMidwayKeepsExactElapsedTime) {
  const TempoMap map = make(480, {{960, 250000}});
  ASSERT_EQ(map.segments().size(), 2U);
  // 960 ticks at the default 500000 give 480000000, and dividing by 480 * 1e6 gives 1 s. Tick 1440
  // adds 480 * 250000 = 120000000, so 600000000 / 480e6 = 1.25 s.
  EXPECT_EQ(u128_text(map.segments()[1].elapsed), "480000000");
  EXPECT_EQ(map.seconds_at_tick(960), 1.0);
  EXPECT_EQ(map.seconds_at_tick(1440), 1.25);
  EXPECT_EQ(map.seconds_at_position(1200.0), 1.125);
  // A segment owns its first tick: 959 still belongs to the one before, 960 to the new one.
  EXPECT_EQ(map.segment_at(959).tick, 0U);
  EXPECT_EQ(map.segment_at(960).tick, 960U);
  EXPECT_EQ(map.segment_at(std::numeric_limits<std::uint64_t>::max()).tick, 960U);
}

TEST(MidiTempoMap, RepeatedTempoStillOpensASegment) {
  const TempoMap map = make(480, {{100, 500000}, {200, 500000}});
  // The default tempo holds from tick 0 to 100, then each point opens its own segment although the
  // tempo never changes.
  EXPECT_EQ(map.segments().size(), 3U);
  EXPECT_EQ(map.seconds_at_tick(960), 1.0);
}

TEST(MidiTempoMap, ManySegmentsAccumulateNoRoundingError) {
  // 10000 alternating tempi; the late tick's time is one exact sum.
  std::vector<TempoPoint> points;
  for (std::uint64_t i = 1; i <= 10000; ++i) points.push_back({i * 7, i % 2 ? 333333U : 16777215U});
  const TempoMap map = make(96, points);
  // The first point is at tick 7, so the first 7 ticks run at the default tempo.
  u128 exact = 7 * 500000;
  // Point i governs the 7 ticks up to point i + 1. The last point, at tick 70000, is left out here
  // because it governs the 12345 ticks added below.
  for (std::uint64_t i = 1; i < 10000; ++i) exact += u128{7} * (i % 2 ? 333333U : 16777215U);
  const std::uint64_t late = 70000 + 12345;
  exact += u128{12345} * 16777215U;
  EXPECT_EQ(u128_text(map.segment_at(late).elapsed + u128{12345} * 16777215U), u128_text(exact));
  EXPECT_EQ(map.seconds_at_tick(late), static_cast<double>(exact) / 96e6);
}

TEST(MidiTempoMap, ExtremeTicksAndTempiDoNotOverflow) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const TempoMap map = make(1, {{0, 16777215}, {kMax - 1, 1}});
  // About 2^64 ticks times nearly 2^24 needs some 88 bits, so a 64-bit sum would wrap.
  EXPECT_EQ(u128_text(map.segments()[1].elapsed), u128_text(u128{kMax - 1} * 16777215U));
  const double at_max = map.seconds_at_tick(kMax);
  EXPECT_TRUE(std::isfinite(at_max));
  EXPECT_DOUBLE_EQ(at_max, (static_cast<double>(kMax - 1) * 16777215.0 + 1.0) / 1e6);
}

TEST(MidiTempoMap, PositionOutsideTheTicksFindsASegment) {
  const TempoMap map = make(480, {{960, 250000}});
  // Negative and NaN positions look up segment 0; a huge one the last segment.
  EXPECT_EQ(map.seconds_at_position(-480.0), -0.5);
  EXPECT_TRUE(std::isnan(map.seconds_at_position(std::nan(""))));
  EXPECT_DOUBLE_EQ(map.seconds_at_position(1e30), (480000000.0 + 250000.0 * (1e30 - 960.0)) / 480e6);
}

// Each row breaks one rule and must return exactly that rule's message. The tempo 16777216 is one
// above the largest accepted value.
TEST(MidiTempoMap, RefusesBadConstruction) {
  const std::string ticks = "MIDI ticks per quarter must be in 1..=32767";
  const std::string tempo = "MIDI tempo points need ordered ticks and a representable tempo";
  const std::string meter = "MIDI meters need ordered ticks and a representable signature";
  const struct {
    std::uint16_t tpq;
    std::vector<TempoPoint> tempos;
    std::vector<MeterPoint> meters;
    std::string want;
  } cases[] = {
      {0, {}, {}, ticks},
      {32768, {}, {}, ticks},
      {65535, {}, {}, ticks},
      {480, {{10, 500000}, {5, 500000}}, {}, tempo},
      {480, {{0, 0}}, {}, tempo},
      {480, {{0, 16777216}}, {}, tempo},
      {480, {}, {{0, 0, 4}}, meter},
      {480, {}, {{0, 3, 6}}, meter},
      {480, {}, {{0, 3, 0}}, meter},
      {480, {}, {{10, 3, 4}, {5, 3, 4}}, meter},
  };
  for (const auto& c : cases) {
    const auto map = TempoMap::create(c.tpq, c.tempos, c.meters);
    ASSERT_FALSE(map.has_value()) << c.want;
    EXPECT_EQ(map.error(), c.want);
  }
  // The limits themselves pass, and two points at one tick count as ordered.
  EXPECT_TRUE(TempoMap::create(32767, std::vector<TempoPoint>{{0, 16777215}, {0, 1}}, {}).has_value());
  EXPECT_TRUE(TempoMap::create(1, {}, std::vector<MeterPoint>{{0, 255, 128}, {0, 1, 1}}).has_value());
}

// Unlike a repeated tempo, a repeated metre opens no segment. Points at one tick are reduced to
// the last before the comparison, so 3/4 then 4/4 at tick 500 leaves the opening 4/4 untouched.
TEST(MidiMeterMap, RunsAndRepeats) {
  const struct {
    const char* what;
    std::vector<MeterPoint> points;
    std::vector<midi_core::MeterSegment> want;
  } cases[] = {
      {"no points", {}, {{0, 4, 4}}},
      {"3/4 at tick 0 replaces 4/4", {{0, 3, 4}}, {{0, 3, 4}}},
      {"later point at one tick counts", {{0, 3, 4}, {0, 6, 8}, {960, 5, 4}, {960, 7, 8}}, {{0, 6, 8}, {960, 7, 8}}},
      {"repeat adds nothing", {{1000, 4, 4}, {2000, 3, 4}, {3000, 3, 4}}, {{0, 4, 4}, {2000, 3, 4}}},
      {"run ending on the current metre adds nothing", {{500, 3, 4}, {500, 4, 4}}, {{0, 4, 4}}},
  };
  for (const auto& c : cases) {
    const auto map = midi_core::MeterMap::create(480, c.points);
    ASSERT_TRUE(map.has_value()) << c.what;
    EXPECT_EQ(std::vector(map->segments().begin(), map->segments().end()), c.want) << c.what;
  }
}

struct Span {
  double start, end;
};

void expect_bars(const std::vector<midi_core::GridBar>& bars, const std::vector<Span>& want) {
  // Stops this helper on a length mismatch, so the loop cannot index past the end of want.
  ASSERT_EQ(bars.size(), want.size());
  for (std::size_t i = 0; i < bars.size(); ++i) {
    EXPECT_EQ(bars[i].number, i + 1);
    EXPECT_DOUBLE_EQ(bars[i].start_seconds, want[i].start) << "bar " << i + 1;
    EXPECT_DOUBLE_EQ(bars[i].end_seconds, want[i].end) << "bar " << i + 1;
  }
}

TEST(MidiGrid, MetreChangeCutsTheBarBeforeIt) {
  // 480 ticks per quarter at 120 BPM: 1920 ticks = 2 s; 3/4 from tick 2400.
  const TempoMap map = make(480, {}, {{2400, 3, 4}});
  // The end time falls exactly on a bar line, and no bar starts there.
  const auto grid = midi_core::grid::synthesize_bars(map, 4.0);
  expect_bars(grid.bars, {{0.0, 2.0}, {2.0, 2.5}, {2.5, 4.0}});
  EXPECT_EQ(grid.initial_numerator, 4);
  EXPECT_EQ(grid.initial_denominator, 4);
}

TEST(MidiGrid, ChangeOnABarLineCutsNothing) {
  const TempoMap map = make(480, {}, {{1920, 3, 4}});
  expect_bars(midi_core::grid::synthesize_bars(map, 3.5).bars, {{0.0, 2.0}, {2.0, 3.5}});
}

// The end time of 2.5 s falls inside the second bar, which still keeps its full length to 4 s.
TEST(MidiGrid, RepeatedMetreDoesNotCut) {
  const TempoMap map = make(480, {}, {{1000, 4, 4}});
  expect_bars(midi_core::grid::synthesize_bars(map, 2.5).bars, {{0.0, 2.0}, {2.0, 4.0}});
}

TEST(MidiGrid, OpeningMetreAndTempo) {
  const TempoMap map = make(480, {{0, 400000}, {0, 600000}}, {{0, 4, 4}, {0, 6, 8}, {2880, 2, 4}});
  const auto grid = midi_core::grid::synthesize_bars(map, 10.0);
  EXPECT_EQ(grid.initial_bpm, 100.0);
  EXPECT_EQ(grid.initial_numerator, 6);
  EXPECT_EQ(grid.initial_denominator, 8);
  // 6/8 bars are 1440 ticks = 1.8 s; 2/4 from tick 2880 are 960 ticks = 1.2 s.
  ASSERT_GE(grid.bars.size(), 3U);
  EXPECT_DOUBLE_EQ(grid.bars[1].end_seconds, 3.6);
  EXPECT_DOUBLE_EQ(grid.bars[2].end_seconds, 4.8);
}

// The 1920-tick bar spends 960 ticks at 500000 (1 s) and 960 at 250000 (0.5 s).
TEST(MidiGrid, TempoChangeInsideABar) {
  const TempoMap map = make(480, {{960, 250000}});
  expect_bars(midi_core::grid::synthesize_bars(map, 1.5).bars, {{0.0, 1.5}});
}

TEST(MidiGrid, EndTimeBounds) {
  const TempoMap map = make(480);
  for (const double end : {0.0, -1.0, std::nan("")}) {
    EXPECT_TRUE(midi_core::grid::synthesize_bars(map, end).bars.empty()) << end;
  }
  // Any positive end time, however short, yields the whole bar it falls in.
  EXPECT_EQ(midi_core::grid::synthesize_bars(map, 0.001).bars.size(), 1U);
  const auto far = midi_core::grid::synthesize_bars(map, 1e300);
  ASSERT_EQ(far.bars.size(), midi_core::grid::kMaxBars);
  EXPECT_EQ(far.bars.back().number, 100000U);
  // 100000 bars of 2 s each.
  EXPECT_DOUBLE_EQ(far.bars.back().end_seconds, 200000.0);
}

TEST(MidiGrid, TinyBarsStopAtTheCap) {
  // 1/128 at one tick per quarter: bars of 1/32 tick.
  const TempoMap map = make(1, {}, {{0, 1, 128}});
  // With an infinite end time only the cap ends the bars; 100000 of them span just 3125 ticks.
  EXPECT_EQ(midi_core::grid::synthesize_bars(map, std::numeric_limits<double>::infinity()).bars.size(), 100000U);
}

}  // namespace
