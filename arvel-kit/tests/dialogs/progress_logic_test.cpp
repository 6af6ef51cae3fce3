/*
 * Checks the arithmetic behind the progress dialog without a window: the elapsed text, the sheet
 * and header widths, the cleaned fraction and the filled length of the bar. Each function is
 * called directly with plain numbers, and no state is shared between the calls. Much of the tables
 * is about input that is negative, infinite or not a number, which must still give a usable
 * result.
 */
#include <gtest/gtest.h>

#include <limits>

#include "arvel_kit/dialogs/progress.hpp"

namespace arvel_kit {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(ProgressElapsed, SecondsThenMinutesWithTwoDigitSeconds) {
  struct Case {
    float seconds;
    const char* text;
  };
  // Rounding comes before the split into minutes: 59.6 becomes 60 and so reads 1:00, not 60s. The
  // upper bound is 4294967295 seconds, which is 71582788 minutes and 15 seconds.
  const Case cases[] = {
      {0.0f, "0s"},
      {0.4f, "0s"},
      {0.5f, "1s"},  // halves round away from zero
      {59.4f, "59s"},
      {59.6f, "1:00"},
      {65.0f, "1:05"},
      {3599.0f, "59:59"},
      {3725.0f, "62:05"},  // past an hour the minutes keep counting
      {36000.0f, "600:00"},
      {-3.0f, "0s"},
      {-kInf, "0s"},
      {kNaN, "0s"},
      {kInf, "71582788:15"},  // the largest 32-bit count of seconds
      {1e12f, "71582788:15"},
  };
  for (const auto& c : cases) EXPECT_EQ(progress::elapsed_text(c.seconds), c.text) << c.seconds;
}

TEST(ProgressGeometry, SheetWidthFractionHeaderAndFill) {
  EXPECT_FLOAT_EQ(progress::sheet_width(480.0f), 480.0f);
  EXPECT_FLOAT_EQ(progress::sheet_width(100.0f), 240.0f);
  EXPECT_FLOAT_EQ(progress::sheet_width(kNaN), 520.0f);
  EXPECT_FLOAT_EQ(progress::sheet_width(kInf), 520.0f);

  EXPECT_FLOAT_EQ(progress::clean_fraction(kNaN), 0.0f);
  EXPECT_FLOAT_EQ(progress::clean_fraction(-0.5f), 0.0f);
  EXPECT_FLOAT_EQ(progress::clean_fraction(1.5f), 1.0f);
  EXPECT_FLOAT_EQ(progress::clean_fraction(0.25f), 0.25f);

  struct HeaderCase {
    float available;
    bool close;
    float reserve;
    ProgressHeaderWidths widths;
  };
  // With a close button 436 - 32 = 404 remains for the row, and 404 - 60 - 58 = 286 for the text.
  // An available width of 50 is raised to 220 first, giving 188, and the text then stops at its
  // minimum of 96.
  const HeaderCase headers[] = {
      {436.0f, true, 58.0f, {404.0f, 286.0f}},
      {436.0f, false, 0.0f, {436.0f, 376.0f}},
      {50.0f, true, 58.0f, {188.0f, 96.0f}},  // below the minimums
      {0.0f, false, 58.0f, {220.0f, 102.0f}},
      {kNaN, true, 0.0f, {188.0f, 128.0f}},
  };
  for (const auto& h : headers) {
    EXPECT_EQ(progress::header_widths(h.available, h.close, h.reserve), h.widths) << h.available;
  }
  // 220 less the close slot is still above the 180-point floor of the row.
  EXPECT_FLOAT_EQ(progress::header_widths(10.0f, true, 200.0f).row, 188.0f);

  struct FillCase {
    float shown;
    float track;
    float fill;
  };
  // Up to 0.001 nothing is filled. Above that the fill is at least 8 points: 0.01 of 300 would be
  // only 3.
  const FillCase fills[] = {
      {0.0005f, 300.0f, 0.0f}, {0.001f, 300.0f, 0.0f}, {0.01f, 300.0f, 8.0f},
      {0.5f, 300.0f, 150.0f},  {1.0f, 300.0f, 300.0f}, {kNaN, 300.0f, 0.0f},
  };
  for (const auto& f : fills) EXPECT_FLOAT_EQ(progress::fill_width(f.shown, f.track), f.fill) << f.shown;
}

}  // namespace
}  // namespace arvel_kit
