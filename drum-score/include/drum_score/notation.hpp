#pragma once
// The percussion staff that the screen layout (engine) and the PDF engraver
// (engrave_core) both write on: where each piece sits, which pieces form the
// lower voice, and how many measures a system holds at most.

#include <cstdint>

#include "drum_score/score.hpp"

namespace drum_score::notation {

// Staff position of a piece in half-spaces above the bottom line (0 is the
// bottom line, 8 the top line). A code outside the enumeration reads as a snare.
constexpr std::int8_t staff_step(DrumKitPiece piece) {
  switch (piece) {
    case DrumKitPiece::kick: return 1;
    case DrumKitPiece::snare: return 5;
    case DrumKitPiece::closed_hat:
    case DrumKitPiece::open_hat: return 9;
    case DrumKitPiece::pedal_hat: return -1;
    case DrumKitPiece::ride: return 8;
    case DrumKitPiece::crash: return 10;
    case DrumKitPiece::low_tom: return 3;
    case DrumKitPiece::mid_tom: return 6;
    case DrumKitPiece::high_tom: return 7;
  }
  return 5;
}

// Kick and pedal hat are written in the lower voice, stems down; every other
// piece (and a code outside the enumeration) in the upper voice.
constexpr bool is_lower_voice(DrumKitPiece piece) {
  return piece == DrumKitPiece::kick || piece == DrumKitPiece::pedal_hat;
}

// A system (one line of staff) holds at most four measures.
inline constexpr std::uint64_t kMaxMeasuresPerSystem = 4;

}  // namespace drum_score::notation
