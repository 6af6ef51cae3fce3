#pragma once
// The borderless window's own chrome on the toolkit side: which part of the
// window edge resizes in which direction, the title bar's move and maximise
// gestures, and a window description whose unset options keep the shell's
// defaults.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui_core/context.hpp"

namespace gui_core {

// Corners take precedence over edges and reach further along the edge.
inline constexpr float kResizeCorner = 12.0f;
inline constexpr float kResizeEdge = 7.0f;

// The resize direction of the zone under `p` in the window rectangle `window`:
// 12-point corners, then 7-point edges (left, right, top, bottom). Absent
// inside the window's body.
std::optional<ResizeDirection> resize_zone(Rect window, Vec2 p);

// The window system's view of a press: the resize zone under `p`, or nothing
// while the window is maximised or full screen, or when `p` lies in one of
// `excluded` (the title bar's controls; edges included).
std::optional<ResizeDirection> hit_test_zone(Vec2 window_size, Vec2 p, bool maximized_or_fullscreen,
                                             std::span<const Rect> excluded);

// The gestures of a title bar that senses clicks and drags: a drag past the
// click distance asks the window system to move the window, a double click
// toggles the maximised state.
void title_bar_gestures(Context& ctx, const Response& bar);

// The window's icon: straight (not premultiplied) RGBA8 pixels, row by row
// from the top, width x height x 4 bytes.
struct WindowIcon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// How a window should be opened; what is left unset keeps the shell's default.
struct WindowDescription {
  std::optional<std::string> title;
  // The window system's frame and title bar.
  std::optional<bool> decorations;
  // Whether the window may show through where the UI paints nothing.
  std::optional<bool> transparent;
  std::optional<bool> resizable;
  std::optional<Vec2> position;
  std::optional<Vec2> inner_size;
  std::optional<Vec2> min_inner_size;
  // The desktop's name for the program ("org.example.App"): WM_CLASS on
  // X11, the app id on Wayland; desktop files and task bars match it.
  std::optional<std::string> app_id;
  std::optional<WindowIcon> icon;
};

}  // namespace gui_core
