/*
 * Checks where each drum piece sits on the staff and which voice it belongs to. One table covers
 * the known pieces, and a loop covers the remaining byte values, which must behave like a snare.
 */
#include "drum_score/notation.hpp"

#include <gtest/gtest.h>

#include <iterator>

namespace ds = drum_score;
using ds::DrumKitPiece;

namespace {

// Usable in constant expressions.
static_assert(ds::notation::staff_step(DrumKitPiece::snare) == 5);
// Fails the build, not the test run, if the function stops being constexpr.
static_assert(ds::notation::is_lower_voice(DrumKitPiece::kick));

TEST(Notation, StaffStepAndVoiceOfEveryPiece) {
  const struct {
    DrumKitPiece piece;
    int step;
    bool lower;
  } table[] = {
      {DrumKitPiece::kick, 1, true},       {DrumKitPiece::snare, 5, false},    {DrumKitPiece::closed_hat, 9, false},
      {DrumKitPiece::open_hat, 9, false},  {DrumKitPiece::pedal_hat, -1, true}, {DrumKitPiece::ride, 8, false},
      {DrumKitPiece::crash, 10, false},    {DrumKitPiece::low_tom, 3, false},  {DrumKitPiece::mid_tom, 6, false},
      {DrumKitPiece::high_tom, 7, false},
  };
  // Adding a piece to the score without a row here stops the build.
  static_assert(std::size(table) == ds::kPieceCount);
  for (const auto& c : table) {
    EXPECT_EQ(ds::notation::staff_step(c.piece), c.step) << ds::name_of(c.piece);
    EXPECT_EQ(ds::notation::is_lower_voice(c.piece), c.lower) << ds::name_of(c.piece);
  }
}

TEST(Notation, ACodeOutsideTheEnumerationReadsAsASnare) {
  // The enumeration is stored in a uint8_t, so 10..255 are the codes left over.
  for (int code = static_cast<int>(ds::kPieceCount); code < 256; ++code) {
    const auto piece = static_cast<DrumKitPiece>(code);
    EXPECT_EQ(ds::notation::staff_step(piece), ds::notation::staff_step(DrumKitPiece::snare)) << code;
    EXPECT_FALSE(ds::notation::is_lower_voice(piece)) << code;
  }
}

}  // namespace
