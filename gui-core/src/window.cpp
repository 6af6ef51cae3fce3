/*
 * Finds which resize edge or corner of a window a point falls on, and turns double clicks and
 * drags on a title bar into window commands.
 */
#include "gui_core/window.hpp"

#include <algorithm>

namespace gui_core {

std::optional<ResizeDirection> resize_zone(Rect w, Vec2 p) {
  const bool near_top = p.y <= w.min.y + kResizeCorner;
  const bool near_bottom = p.y >= w.max.y - kResizeCorner;
  // Corners are tested before edges: a point at the very top left also lies in the west band, and
  // the edge tests would answer West.
  if (p.x <= w.min.x + kResizeCorner) {
    if (near_top) return ResizeDirection::NorthWest;
    if (near_bottom) return ResizeDirection::SouthWest;
  }
  if (p.x >= w.max.x - kResizeCorner) {
    if (near_top) return ResizeDirection::NorthEast;
    if (near_bottom) return ResizeDirection::SouthEast;
  }
  if (p.x <= w.min.x + kResizeEdge) return ResizeDirection::West;
  if (p.x >= w.max.x - kResizeEdge) return ResizeDirection::East;
  if (p.y <= w.min.y + kResizeEdge) return ResizeDirection::North;
  if (p.y >= w.max.y - kResizeEdge) return ResizeDirection::South;
  return std::nullopt;
}

std::optional<ResizeDirection> hit_test_zone(Vec2 window_size, Vec2 p, bool maximized_or_fullscreen,
                                             std::span<const Rect> excluded) {
  if (maximized_or_fullscreen) return std::nullopt;
  // An excluded rectangle wins over the zone beneath it, so what lies there near the border is not
  // taken for a resize edge.
  if (std::any_of(excluded.begin(), excluded.end(), [p](const Rect& r) { return r.contains(p); })) return std::nullopt;
  return resize_zone({{0, 0}, window_size}, p);
}

void title_bar_gestures(Context& ctx, const Response& bar) {
  if (bar.double_clicked) ctx.send_window_command({WindowCommand::Kind::ToggleMaximize});
  if (bar.drag_started) ctx.send_window_command({WindowCommand::Kind::BeginMove});
}

}  // namespace gui_core
