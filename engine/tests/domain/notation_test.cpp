/*
 * Checks the functions that translate between the page and the music. From a point, measure_at
 * finds the bar, piece_at_y the drum and time_at_x the time, on the grid that snap_to_grid applies
 * when snapping is asked for; position_for_time goes back from a time to a bar and an x. Most
 * tests run a table of cases over the five-bar layout from layout_score, while a few fill in a
 * layout by hand to reach values it would not produce. Out-of-range and NaN inputs have fixed
 * results, and the last test joins both directions.
 */
#include "engine/domain/notation.hpp"

#include <gtest/gtest.h>

#include "test_page.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace notation = engine::domain::notation;
namespace layout = engine::domain::layout;
using drum_score::DrumKitPiece;
using layout::MeasureLayout;
using layout::ScoreLayout;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using engine::domain::testing::page;

// Five bars of 2000 ms: four in the first row (y 20..140), one in the second (y 140..260).
ScoreLayout five_bars(float tempo = 120.0F) {
  // The floor keeps the count at five when a bar is not a whole number of milliseconds. At 140 BPM
  // five bars last 8571.43 ms; 8571 still rounds up to five bars, but 8572 would open a sixth.
  drum_score::DrumScore s = drum_score::default_score();
  s.tempoBpm = tempo;
  s.durationMs = static_cast<std::uint64_t>(std::floor(drum_score::bar_duration(s).second * 5.0));
  return layout::layout_score(s, page());
}

// Fraction 0 is the start of the content range and 1 its end. Times map onto this range and not
// onto the barlines.
float content_x(const MeasureLayout& m, float fraction) {
  return m.content_left + fraction * (m.content_right - m.content_left);
}

TEST(NotationMeasureAt, FindsTheBarUnderThePoint) {
  const ScoreLayout l = five_bars();
  ASSERT_EQ(l.measures.size(), 5U);
  const float barline = l.measures[0].x_right;
  struct Case {
    float x, y;
    // Bars include both side edges and the left one wins a shared barline, while rows include
    // their top edge but not their bottom one.
    int bar;  // -1: none
  };
  const std::vector<Case> cases = {
      {100.0F, 50.0F, 0},
      {barline, 50.0F, 0},  // shared barline belongs to the left bar
      {std::nextafter(barline, 2000.0F), 50.0F, 1},
      {l.measures[3].x_right, 20.0F, 3},
      {100.0F, 140.0F, 4},  // bottom edge of row 0 is row 1
      {600.0F, 259.0F, 4},
      {700.0F, 200.0F, -1},  // past the short last row
      {100.0F, 260.0F, -1},
      {100.0F, 19.9F, -1},
      {39.0F, 50.0F, -1},
      {kNaN, 50.0F, -1},
      {100.0F, kNaN, -1},
  };
  // A negative bar means that null is expected. Elsewhere ASSERT_NE stops the test before the
  // pointer is read.
  for (const Case& c : cases) {
    const MeasureLayout* m = notation::measure_at(l, c.x, c.y);
    if (c.bar < 0) {
      EXPECT_EQ(m, nullptr) << c.x << "," << c.y;
    } else {
      ASSERT_NE(m, nullptr) << c.x << "," << c.y;
      EXPECT_EQ(m->index, static_cast<std::uint64_t>(c.bar)) << c.x << "," << c.y;
    }
  }
}

TEST(NotationPieceAtY, NearestStaffPosition) {
  MeasureLayout m;
  // The staff bottom is the origin, and positions count half-spaces upwards from it. With a
  // spacing of 10, y 155 is (200 - 155) / 5 = position 9, the closed hat.
  m.staff_bottom = 200.0F;
  // Half-space 5: y = 200 - 5 × position.
  struct Case {
    float position;
    std::optional<DrumKitPiece> suggested;
    DrumKitPiece expected;
  };
  // A suggested piece wins if it lies close enough, even when another is nearer: at 9.4 crash is
  // kept, though without it closed_hat is chosen. A distant suggestion is ignored, as with
  // open_hat at 5.0, which gives snare. On a tie the piece searched first wins, so the order of
  // the search is part of the result.
  const std::vector<Case> cases = {
      {1.0F, std::nullopt, DrumKitPiece::kick},         {5.0F, std::nullopt, DrumKitPiece::snare},
      {9.0F, std::nullopt, DrumKitPiece::closed_hat},   {-1.0F, std::nullopt, DrumKitPiece::pedal_hat},
      {-4.0F, std::nullopt, DrumKitPiece::pedal_hat},   {13.0F, std::nullopt, DrumKitPiece::crash},
      {3.2F, std::nullopt, DrumKitPiece::low_tom},      {9.5F, DrumKitPiece::open_hat, DrumKitPiece::open_hat},
      {9.5F, std::nullopt, DrumKitPiece::closed_hat},    // tie with crash keeps the earlier
      {9.4F, DrumKitPiece::crash, DrumKitPiece::crash},  // within 0.72 of the suggestion
      {9.4F, std::nullopt, DrumKitPiece::closed_hat},   {5.0F, DrumKitPiece::open_hat, DrumKitPiece::snare},
      {7.4F, DrumKitPiece::ride, DrumKitPiece::ride},   {7.4F, DrumKitPiece::mid_tom, DrumKitPiece::high_tom},
      {6.5F, std::nullopt, DrumKitPiece::high_tom},  // toms search high first
      {2.0F, std::nullopt, DrumKitPiece::kick},         {0.0F, std::nullopt, DrumKitPiece::kick},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(notation::piece_at_y(m, c.suggested, 200.0F - 5.0F * c.position, 10.0F), c.expected)
        << c.position << " suggested " << (c.suggested ? drum_score::name_of(*c.suggested) : "none");
  }
  // Without a usable height the answer is snare, even though kick was suggested.
  EXPECT_EQ(notation::piece_at_y(m, DrumKitPiece::kick, kNaN, 10.0F), DrumKitPiece::snare);
  // A tiny staff spacing still divides by at least 1.
  EXPECT_EQ(notation::piece_at_y(m, std::nullopt, 191.0F, 0.0F), DrumKitPiece::closed_hat);
  // NaN spacing ends in the same divisor of 1 as zero spacing: (200 - 191) / 1 = 9, the closed hat
  // position.
  EXPECT_EQ(notation::piece_at_y(m, std::nullopt, 191.0F, kNaN), DrumKitPiece::closed_hat);
}

TEST(NotationSnapToGrid, RoundsToTheGridInsideTheBar) {
  constexpr double kNaNd = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double time, step, start, end;
    std::uint64_t expected;
  };
  // Grid points are counted from the bar start, not from zero: 2100 in a bar from 2000 is 0.8
  // steps in, rounds to 1 and gives 2125. A result that reaches the bar end drops to the last
  // whole millisecond before it, so 1990 gives 1999 and not 2000, which belongs to the next bar.
  // Negative results become 0, and values too large for the integer saturate.
  const std::vector<Case> cases = {
      {130.0, 125.0, 0.0, 2000.0, 125},
      {62.5, 125.0, 0.0, 2000.0, 125},  // halves away from zero
      {62.4, 125.0, 0.0, 2000.0, 0},
      {1990.0, 125.0, 0.0, 2000.0, 1999},  // the next grid point is the bar end
      {-50.0, 125.0, 0.0, 2000.0, 0},
      {2100.0, 125.0, 2000.0, 4000.0, 2125},
      {1714.3, 107.142857, 1714.2857, 3428.5714, 1714},
      {10.4, 0.0, 0.0, 2000.0, 10},  // step at least 1
      {10.4, kNaNd, 0.0, 2000.0, 10},
      {500.0, 125.0, 0.0, kNaNd, 0},  // no upper bound: the start
      {kNaNd, 125.0, 250.0, 2000.0, 250},
      {-10.0, 125.0, -100.0, -50.0, 0},
      {1e30, 125.0, 0.0, 1e30, std::numeric_limits<std::uint64_t>::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(notation::snap_to_grid(c.time, c.step, c.start, c.end), c.expected) << c.time << " in " << c.start;
  }
}

TEST(NotationTimeAtX, MapsAcrossTheContentRange) {
  const ScoreLayout l = five_bars();
  const MeasureLayout& bar0 = l.measures[0];
  const MeasureLayout& bar1 = l.measures[1];
  struct Case {
    // Points into l.measures, so the layout must outlive the table and must not grow while it is
    // in use.
    const MeasureLayout* m;
    float x;
    bool snap;
    std::uint64_t expected;
  };
  // x is held to the content range, so the space left of it counts as the bar start. At fraction
  // 0.26 the time is 520; snapping gives 520 / 125 = 4.16 steps, so 4, which is 500.
  const std::vector<Case> cases = {
      {&bar0, bar0.content_left, false, 0},
      {&bar0, bar0.x_left, false, 0},
      {&bar0, content_x(bar0, 0.5F), false, 1000},
      {&bar0, content_x(bar0, 0.26F), false, 520},
      {&bar0, content_x(bar0, 0.26F), true, 500},
      {&bar1, content_x(bar1, 0.75F), true, 3500},
      {&bar1, bar1.content_left, true, 2000},
      {&bar0, kNaN, false, 0},
      {&bar1, kNaN, true, 2000},
      // 0.9999 of the bar rounds to the bar end; it stays in this bar.
      {&bar0, bar0.content_right, false, 1999},
      {&bar0, bar0.content_right + 500.0F, false, 1999},
      {&bar0, bar0.content_right, true, 1999},
      {&bar1, bar1.content_right, false, 3999},
      {&bar1, std::numeric_limits<float>::infinity(), true, 3999},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(notation::time_at_x(l, *c.m, c.snap, c.x), c.expected) << "bar " << c.m->index << " x " << c.x;
  }
}

TEST(NotationTimeAtX, UnsnappedTimeStaysInAFractionalBar) {
  // At 140 BPM a bar lasts 1714.2857 ms; bar 1 starts at 1714.2857.
  const ScoreLayout l = five_bars(140.0F);
  const MeasureLayout& bar1 = l.measures[1];
  ASSERT_NEAR(bar1.start_ms, 1714.2857, 1e-3);
  // Rounding alone gives 1714, a time of bar 0.
  EXPECT_EQ(notation::time_at_x(l, bar1, false, bar1.content_left), 1715U);
  // The bar ends at 3428.57, so 3428 is still inside it. Likewise 1714 is the last whole
  // millisecond of bar 0 and 1715 the first of bar 1, so neighbouring bars never share a time.
  EXPECT_EQ(notation::time_at_x(l, bar1, false, bar1.content_right), 3428U);
  EXPECT_EQ(notation::time_at_x(l, l.measures[0], false, l.measures[0].content_right), 1714U);
}

TEST(NotationTimeAtX, UnsnappedTimeStaysInATinyBar) {
  ScoreLayout l;
  l.bar_ms = 1.0;
  l.grid_step_ms = 1.0;
  MeasureLayout m;
  // The range from 5 to 6 holds just one whole millisecond, so 5 is the only possible answer with
  // or without snapping.
  m.start_ms = 5.0;
  m.end_ms = 6.0;
  m.content_left = 100.0F;
  m.content_right = 200.0F;
  // 5.9999 would round to 6, the next bar's start.
  EXPECT_EQ(notation::time_at_x(l, m, false, 200.0F), 5U);
  EXPECT_EQ(notation::time_at_x(l, m, true, 200.0F), 5U);
  // Zero content width divides by 1.
  m.content_right = m.content_left;
  // With a width of 1 assumed, x 100.5 is half way in: 5.5 rounds to 6 and is then pulled back to
  // 5.
  EXPECT_EQ(notation::time_at_x(l, m, false, 100.5F), 5U);
}

TEST(NotationPositionForTime, PlacesTimesInTheirBars) {
  const ScoreLayout l = five_bars();
  struct Case {
    double time;
    std::uint64_t bar;
    float fraction;
  };
  // A time on a boundary opens the later bar, so 2000 is the start of bar 1. Times before the
  // score go to its first point and times beyond it to the end of the last bar; NaN goes to the
  // start. For 9999 the fraction is (9999 - 8000) / 2000 = 0.9995.
  const std::vector<Case> cases = {
      {-500.0, 0, 0.0F},
      {0.0, 0, 0.0F},
      {1000.0, 0, 0.5F},
      {2000.0, 1, 0.0F},
      {3000.0, 1, 0.5F},
      {9999.0, 4, 0.9995F},
      {1e12, 4, 1.0F},
      {std::numeric_limits<double>::infinity(), 4, 1.0F},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0.0F},
  };
  for (const Case& c : cases) {
    const auto pos = notation::position_for_time(l, c.time);
    ASSERT_TRUE(pos.has_value()) << c.time;
    EXPECT_EQ(pos->first->index, c.bar) << c.time;
    EXPECT_FLOAT_EQ(pos->second, content_x(*pos->first, c.fraction)) << c.time;
  }
}

TEST(NotationPositionForTime, SingleBarAndNoBars) {
  const ScoreLayout single = layout::layout_score(drum_score::default_score(), page());
  const auto pos = notation::position_for_time(single, 5000.0);
  ASSERT_TRUE(pos.has_value());
  // Compares addresses, not values: the result points into the layout that was passed in and is
  // valid only as long as that layout is.
  EXPECT_EQ(pos->first, &single.measures[0]);
  EXPECT_FLOAT_EQ(pos->second, single.measures[0].content_right);

  EXPECT_FALSE(notation::position_for_time(ScoreLayout{}, 0.0).has_value());

  // A hand-made layout with a zero bar length still divides by at least 1.
  ScoreLayout broken = single;
  broken.bar_ms = 0.0;
  broken.measures.push_back(single.measures[0]);
  const auto guarded = notation::position_for_time(broken, 1.0);
  ASSERT_TRUE(guarded.has_value());
  // With the divisor raised to 1, time 1.0 gives index 1, the copied bar. The address check tells
  // it from the original, which has the same contents.
  EXPECT_EQ(guarded->first, &broken.measures[1]);
}

TEST(NotationRoundTrip, TimeToXAndBack) {
  const ScoreLayout l = five_bars();
  for (double t : {0.0, 777.0, 2500.0, 6123.0, 9999.0}) {
    const auto pos = notation::position_for_time(l, t);
    ASSERT_TRUE(pos.has_value());
    // Snapping must be off here, because the grid would move 777 to 750. The tolerance of one
    // millisecond covers the rounding to whole milliseconds and the float x in between.
    const auto back = static_cast<double>(notation::time_at_x(l, *pos->first, false, pos->second));
    EXPECT_NEAR(back, t, 1.0) << t;
  }
}

}  // namespace
