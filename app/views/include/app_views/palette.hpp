#pragma once
// The colours the views give the kit pieces.

#include "drum_score/score.hpp"
#include "gui_core/geometry.hpp"

namespace app::views {

// Opaque; dimmed when not emphasised.
gui_core::Color32 kit_piece_colour(drum_score::DrumKitPiece piece, bool emphasised);

}  // namespace app::views
