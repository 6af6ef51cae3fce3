#pragma once
// The handle the application's range slider draws on its own track.

#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit::slider {

inline constexpr float kHandleWidth = 18.0f;
inline constexpr float kHandleHeight = 17.0f;

// The handle's centre x: the requested x kept inside `rect`. A rectangle
// narrower than the handle pins it to the rectangle's centre; a requested x
// that is not finite counts as the left end.
float handle_center_x(gui_core::Rect rect, float requested_x);

// Paints one handle centred at (handle_center_x, center_y); `handle` gives
// the hovered and dragged states.
void paint(gui_core::Painter& p, const Theme& t, gui_core::Rect rect, const gui_core::Response& handle,
           float center_y, float requested_x);

}  // namespace arvel_kit::slider
