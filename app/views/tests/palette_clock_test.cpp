/*
 * Pins two table-driven lookups of the views: the colour of a kit piece, emphasised or dimmed, and
 * the clock text for a count of milliseconds. Both tables are checked with EXPECT rather than
 * ASSERT, so one wrong row does not hide the rows after it, and the streamed piece or millisecond
 * value names the row that failed.
 */
#include <gtest/gtest.h>

#include "app_views/palette.hpp"
#include "app_views/workspace/clock.hpp"

namespace app::views {
namespace {

using drum_score::DrumKitPiece;
using gui_core::Color32;

TEST(KitPieceColour, EmphasisedAndDimmed) {
  struct Case {
    DrumKitPiece piece;
    Color32 emphasised;
    Color32 dimmed;
  };
  const Case cases[] = {
      {DrumKitPiece::kick, Color32::from_rgb(249, 115, 22), Color32::from_rgb(189, 82, 16)},
      {DrumKitPiece::snare, Color32::from_rgb(245, 158, 11), Color32::from_rgb(186, 113, 8)},
      {DrumKitPiece::closed_hat, Color32::from_rgb(45, 212, 191), Color32::from_rgb(34, 152, 145)},
      {DrumKitPiece::open_hat, Color32::from_rgb(56, 189, 248), Color32::from_rgb(42, 136, 188)},
      {DrumKitPiece::pedal_hat, Color32::from_rgb(148, 163, 184), Color32::from_rgb(112, 117, 139)},
      {DrumKitPiece::ride, Color32::from_rgb(96, 165, 250), Color32::from_rgb(72, 118, 190)},
      {DrumKitPiece::crash, Color32::from_rgb(250, 204, 21), Color32::from_rgb(190, 146, 15)},
      {DrumKitPiece::low_tom, Color32::from_rgb(251, 113, 133), Color32::from_rgb(190, 81, 101)},
      {DrumKitPiece::mid_tom, Color32::from_rgb(232, 121, 249), Color32::from_rgb(176, 87, 189)},
      {DrumKitPiece::high_tom, Color32::from_rgb(167, 139, 250), Color32::from_rgb(126, 100, 190)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kit_piece_colour(c.piece, true), c.emphasised) << static_cast<int>(c.piece);
    EXPECT_EQ(kit_piece_colour(c.piece, false), c.dimmed) << static_cast<int>(c.piece);
  }
}

TEST(FormatClock, MinutesSecondsAndTenths) {
  // Tenths are cut, not rounded: 99 ms is still 00:00.0, and 599'950 stays at 09:59.9 where
  // rounding would give 10:00.0. Minutes do not roll over into hours, so 3'600'000 reads 60:00.0,
  // and the field grows to three digits at 100 minutes.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "00:00.0"},      {99, "00:00.0"},       {100, "00:00.1"},        {61'999, "01:01.9"},
      {599'950, "09:59.9"}, {3'600'000, "60:00.0"}, {6'000'000, "100:00.0"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(workspace::format_clock(ms), text) << ms;
}

}  // namespace
}  // namespace app::views
