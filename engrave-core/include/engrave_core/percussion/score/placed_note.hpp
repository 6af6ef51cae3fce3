#pragma once
// A hit of a measure placed on the staff.

#include <functional>

#include "drum_score/score.hpp"

namespace engrave_core::percussion::score {

struct PlacedNote {
  std::reference_wrapper<const drum_score::DrumScoreEvent> hit;  // in the working score
  float x = 0.0F;                                                // notehead centre
  float y = 0.0F;
  float stem_end_y = 0.0F;
  bool stem_down = false;  // lower voice
  bool beamed = false;     // set by beam grouping, which also moves stem_end_y
};

// The lower voice (stems down): kick and pedal hi-hat.
constexpr bool is_lower_voice(drum_score::DrumKitPiece piece) {
  return piece == drum_score::DrumKitPiece::kick || piece == drum_score::DrumKitPiece::pedal_hat;
}

}  // namespace engrave_core::percussion::score
