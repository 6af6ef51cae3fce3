#pragma once
// The score's zoom: step buttons around the current percentage, and a pinch
// or Ctrl-wheel gesture over the score. The zoom belongs to the caller; both
// change it in place during the pass and keep nothing of their own.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "arvel_kit/components/icon_button.hpp"
#include "gui_core/ui.hpp"

namespace arvel_notation_kit {

// Per mille: 1000 is 100 %.
using StaffZoom = std::uint16_t;

inline constexpr StaffZoom kDefaultStaffZoom = 1000;
inline constexpr StaffZoom kMinStaffZoom = 550;
inline constexpr StaffZoom kMaxStaffZoom = 2400;
inline constexpr std::array<StaffZoom, 8> STAFF_ZOOM_STEPS{550, 750, 1000, 1250, 1500, 1750, 2000, 2400};

enum class ZoomDirection : std::uint8_t { In, Out };

namespace zoom {

// The next step beyond the stored zoom (not clamped first, so a stored 3000
// zooms out to 2400); none past the last step.
std::optional<StaffZoom> step_target(StaffZoom zoom, ZoomDirection direction);

// Zoom out, the percentage (a click resets to 100 %) and zoom in, reading
// minus, percentage, plus from left to right in either row direction.
// Requests a repaint when the zoom changed.
void control(gui_core::Ui& ui, StaffZoom& zoom, std::string_view hover_text);

// One step button; a click moves the zoom to the next step that way. It is
// disabled when there is none.
gui_core::Response step_button(gui_core::Ui& ui, StaffZoom& zoom, ZoomDirection direction);

// The icon button, in a disabled scope when `enabled` is false.
gui_core::Response step_button_enabled(gui_core::Ui& ui, bool enabled, const arvel_kit::IconButtonOptions& options);

// The whole percentage shown for a zoom, read as if clamped to the range.
std::uint32_t percent(StaffZoom zoom);

// The zoom after multiplying by `factor`, within the range.
StaffZoom scaled(StaffZoom zoom, float factor);

// Applies this pass's pinch or Ctrl/Command-wheel zoom while the pointer is
// over `rect` (inside the region's clip, on the region's layer), and keeps
// the scroll area under it from also scrolling vertically on that wheel.
void handle_zoom_gesture(gui_core::Ui& ui, gui_core::Rect rect, StaffZoom& zoom);

// The multiplicative zoom of this pass's input; 1 for none, and 1 while the
// primary button is held or released (no zooming while dragging or clicking).
float pointer_zoom_factor(const gui_core::Context& ctx);

// Zeroes the vertical wheel movement of this pass in `viewport`.
void clear_scroll_delta(gui_core::Context& ctx, gui_core::Id viewport);

}  // namespace zoom
}  // namespace arvel_notation_kit
