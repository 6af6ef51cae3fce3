#pragma once
// Colour scaling shared by the preview's painters.

#include "gui_core/ui.hpp"

namespace arvel_studio_kit::tint {

// Every stored channel, alpha included, times f (0..1), rounded.
inline gui_core::Color32 scaled(gui_core::Color32 c, float f) { return c.gamma_multiply(f); }

}  // namespace arvel_studio_kit::tint
