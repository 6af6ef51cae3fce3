#pragma once
// A hit of a measure placed on the staff.

#include <functional>

#include "drum_score/notation.hpp"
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

// The lower voice (stems down): kick and pedal hi-hat, as on the screen.
using drum_score::notation::is_lower_voice;

}  // namespace engrave_core::percussion::score
