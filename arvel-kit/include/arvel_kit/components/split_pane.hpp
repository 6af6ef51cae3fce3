#pragma once
// Two panes with a draggable divider between them. The primary pane has a
// size the caller keeps; the secondary pane takes the rest. A double-click
// on the divider puts the primary pane back to its default size.

#include <cstdint>
#include <utility>

#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

// Where the primary pane sits: Left and Right split side by side with a
// vertical divider, Top and Bottom stack the panes.
enum class SplitSide : std::uint8_t { Left = 0, Right = 1, Top = 2, Bottom = 3 };

struct SplitPaneOptions {
  gui_core::Id id;             // the hash of the caller's id source
  float default_size = 0.0f;   // used when the kept size is not finite, and after a double-click
  float min_primary = 0.0f;    // smallest primary pane
  float min_secondary = 0.0f;  // room kept for the secondary pane
  SplitSide side = SplitSide::Left;
};

// Kept under the divider's id with "resize" while a drag is under way.
struct SplitDrag {
  float start_coord = 0.0f;  // pointer along the split direction at the press
  float start_size = 0.0f;
};

namespace split_pane {

inline constexpr float kDividerThickness = 8.0f;

// The rectangles of one frame.
struct SplitLayout {
  gui_core::Rect primary;
  gui_core::Rect divider;
  gui_core::Rect secondary;
};

// The sizes the primary pane may take in `room` points: [lowest, highest],
// never empty. A minimum that is negative or not finite counts as 0; when
// the two minimums do not fit, both ends are the room shared in proportion
// to them.
std::pair<float, float> allowed_range(const SplitPaneOptions& o, float room);

// The three rectangles of `whole` with a primary pane `size` points along
// the split and a divider `thickness` points thick.
SplitLayout layout(const gui_core::Rect& whole, SplitSide side, float size, float thickness);

// The size to use this frame after the divider's drag or double-click; a
// crossed `range` counts as its lowest end.
float drag_divider(const SplitPaneOptions& o, gui_core::Ui& ui, const gui_core::Response& divider, float& size,
                   std::pair<float, float> range, float current);
void paint_handle(const SplitPaneOptions& o, gui_core::Ui& ui, const gui_core::Response& divider,
                  const gui_core::Rect& divider_rect, const Theme& t);

namespace detail {
// Everything of `show` up to the pane contents.
SplitLayout begin(gui_core::Ui& ui, const SplitPaneOptions& o, float& size, gui_core::Response& divider);
}  // namespace detail

// Splits the space `ui` has left. `size` is the caller's primary pane size,
// written only when a drag moves it or a double-click resets it.
template <class Primary, class Secondary>
void show(gui_core::Ui& ui, const SplitPaneOptions& o, float& size, Primary&& primary, Secondary&& secondary) {
  const Theme t = theme::for_ui(ui);
  gui_core::Response divider;
  const SplitLayout l = detail::begin(ui, o, size, divider);
  const gui_core::Id split = ui.id().with_u64(o.id.value);
  ui.child_with_id(split.with("primary"), l.primary, std::forward<Primary>(primary));
  ui.child_with_id(split.with("secondary"), l.secondary, std::forward<Secondary>(secondary));
  paint_handle(o, ui, divider, l.divider, t);
}

}  // namespace split_pane
}  // namespace arvel_kit
