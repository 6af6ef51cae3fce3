#pragma once
// The toast stack: short notices floating in a corner of the window above
// everything else. The caller owns the list and its expiry (the kit has no
// timer) and removes a toast when it gets a dismiss event for it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

struct ToastItem {
  std::string message;
  std::optional<std::string> detail;  // further lines, split at line feeds
  std::optional<std::string> action_label;
  gui_core::Id id;  // identity of the toast; events carry it back
  Tone tone = Tone::Info;
  bool dismissible = true;
  // Seconds until the caller takes the toast away; the stack asks for a frame
  // then, so it goes on time without waiting for input.
  std::optional<double> expires_in;
};

// Anchor bytes: 0 bottom-right, 1 top-right, anything else bottom-centre.
inline constexpr std::uint8_t kToastBottomRight = 0;
inline constexpr std::uint8_t kToastTopRight = 1;
inline constexpr std::uint8_t kToastBottomCenter = 2;

struct ToastStackOptions {
  std::string dismiss_label;  // tooltip of every dismiss button
  std::optional<float> margin;  // from the anchored edge; 40 at the bottom, 54 top-right
  gui_core::Id id;  // the stack's area
  float max_width = 328.0f;
  std::uint8_t anchor = kToastBottomRight;
};

enum class ToastEventKind : std::uint8_t { Action = 0, Dismiss = 1 };

// `index` refers to the list of the pass that made the event; `toast` is
// that toast's own id, which stays right when the list changes afterwards.
struct ToastEvent {
  ToastEventKind kind = ToastEventKind::Dismiss;
  std::size_t index = 0;
  gui_core::Id toast;
  friend bool operator==(const ToastEvent&, const ToastEvent&) = default;
};

struct ToastStackContents {
  std::span<const ToastItem> items;
  std::string_view dismiss_label;
  float width = 0.0f;
  // The GUI's sizing pass for the area: the pass is discarded.
  bool sizing_pass = false;
};

namespace toast_stack {
inline constexpr std::string_view kDiscardReason = "measure arvel_kit::ToastStack before presenting";
// min(max width, max(window width - 32, 160)).
float stack_width(float max_width, float window_width);
// Top-left corner of the stack's area of `size` in the window `screen`.
gui_core::Vec2 area_position(const ToastStackOptions& options, gui_core::Rect screen, gui_core::Vec2 size);
// The stack's height for `items` laid out `width` wide in `style`.
float stack_height(const gui_core::Context& ctx, const gui_core::Style& style, std::span<const ToastItem> items,
                   float width);
// The events of this pass in row order; an empty list draws nothing. The
// stack is placed from this pass's height and asks for a frame when a toast
// comes.
std::vector<ToastEvent> show(gui_core::Context& ctx, const ToastStackOptions& options,
                             std::span<const ToastItem> items);
// The body of the stack's area: the toasts top to bottom, `contents.width` wide.
gui_core::Response show_area(gui_core::Ui& area, gui_core::Context& ctx, const ToastStackContents& contents,
                             std::vector<ToastEvent>& events);
}  // namespace toast_stack

}  // namespace arvel_kit
