#pragma once
// The kit's part of the borderless window's chrome: the window description,
// the title bar's three window controls, the hairline around the window and
// resizing from its edges and corners.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "arvel_kit/i18n/catalog_language.hpp"
#include "arvel_kit/menu/menu_bar.hpp"
#include "gui_core/ui.hpp"
#include "gui_core/window.hpp"

namespace arvel_kit {

struct WindowControlTooltips {
  std::string close;
  std::string minimize;
  std::string maximize;
  std::string restore;
  friend bool operator==(const WindowControlTooltips&, const WindowControlTooltips&) = default;
};

// The controls' hit areas as drawn, and the pass that drew them.
struct WindowControlsArea {
  std::uint64_t pass = 0;
  gui_core::Rect rect;
};

enum class WindowControlKind : std::uint8_t { Close = 0, Minimize = 1, Maximize = 2 };

namespace window_controls {
inline constexpr float kWidth = 55.0f;
inline constexpr float kHeight = 26.0f;
inline constexpr float kRadius = 6.5f;
inline constexpr gui_core::Color32 kClose = gui_core::Color32::from_rgb(0xFF, 0x5F, 0x57);
inline constexpr gui_core::Color32 kMinimize = gui_core::Color32::from_rgb(0xFE, 0xBC, 0x2E);
inline constexpr gui_core::Color32 kMaximize = gui_core::Color32::from_rgb(0x28, 0xC8, 0x40);
inline constexpr gui_core::Color32 kUnfocused = gui_core::Color32::from_rgb(0x55, 0x55, 0x5C);

gui_core::Id control_id(WindowControlKind kind);
gui_core::Id area_id();
// The kit catalogue's "window.*" texts in `language`.
WindowControlTooltips tooltips(CatalogLanguage language);
// Minimize, maximize or restore, and close in 55 x 26 points at the region's
// cursor. Minimize and maximize send their window commands; true when close
// was activated (the window stays open: the caller decides).
bool show(gui_core::Ui& ui, const MenuBarStyle& style, bool maximized, bool window_focused,
          const WindowControlTooltips& tooltips);
}  // namespace window_controls

namespace window {
// The title, no system decorations and a transparent background; everything
// else is left to the caller.
gui_core::WindowDescription viewport_builder(std::string_view title);
}  // namespace window

namespace root_frame {
// The 1-point line around the window, unless it is maximized or full screen.
void paint_hairline(gui_core::Context& ctx);
// Cursor and interactive resize from the window's edges and corners. Run
// after the title bar, so the controls drawn in this pass stay clickable.
// Without `on_resize`, a press asks the window system to resize.
void edge_resize(gui_core::Context& ctx, const std::function<void(gui_core::ResizeDirection)>& on_resize = {});
gui_core::CursorIcon resize_cursor(gui_core::ResizeDirection direction);
}  // namespace root_frame

}  // namespace arvel_kit
