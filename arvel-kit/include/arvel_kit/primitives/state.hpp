/*
 * Declares the per-frame plumbing that kit widgets share: flags stored under an id, derived ids,
 * keyboard and pointer queries, the drag-rectangle gesture and one accessibility report per kind
 * of component. The functions take the GUI context or the current Ui as an argument, and the state
 * they work on is reached through it or held by the caller, as with the gesture's anchor. Queries
 * that leave the context alone take it const; those that store a flag or consume a key take it
 * mutable. The summary structs are plain values returned for one call, so a caller reads them in
 * the pass that made them.
 */
#pragma once
// Component state in per-id memory, id forms, the kit clock, input helpers,
// the rubber-band gesture and accessibility reports.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gui_core/ui.hpp"

namespace arvel_kit {

using gui_core::Id;

// The positions are not optional, so each one means something only beside its flag: read press_pos
// when pressed is set and release_pos when released is set. Otherwise they may be just the default
// point.
struct PrimaryButtonSummary {
  bool pressed = false;
  gui_core::Vec2 press_pos;
  bool released = false;
  gui_core::Vec2 release_pos;
  bool held = false;
  bool cancel = false;
};

// Press and release share one position here, which can be absent, so test it before use even when
// a flag is set.
struct PointerClicks {
  bool primary_pressed = false;
  bool primary_released = false;
  std::optional<gui_core::Vec2> position;
};

// Owned by the caller of interact::marquee_release, passed in every pass.
struct MarqueeAnchor {
  // The anchor must outlive the pass: a fresh one built in each pass would start again at zero and
  // lose where the press began.
  std::uint32_t pressed = 0;
  float press_x = 0.0f;
  float press_y = 0.0f;
};

// Both flags start false, which reads as an ordinary window.
struct ViewportFlags {
  bool maximized = false;
  bool fullscreen = false;
};

namespace kit {
void store_flag(gui_core::Context& ctx, Id id, bool value);
// An empty result means no flag was found, which differs from a stored false; test has_value
// before the value.
std::optional<bool> take_flag(gui_core::Context& ctx, Id id);
// The latch rule: an event seen on a pass that will be discarded is stored
// and reported once, on the next kept pass.
bool latch_flag(gui_core::Context& ctx, Id latch, bool fresh);
}  // namespace kit

namespace motion {
double now(const gui_core::Context& ctx);
}  // namespace motion

namespace kit_glue {
// Unlike the forms below, this one takes no parent, so equal text and number cannot be told apart
// by where they are used.
Id hash_str_default(std::string_view text, std::uint64_t n);
Id hash_str(Id parent, std::string_view text);
Id id_with_u64(Id parent, std::uint64_t v);
Id id_with_str_index(Id parent, std::string_view text, std::uint64_t i);
// Both indices have the same type, so swapping i and j compiles but can name a different item;
// keep one order for a component.
Id id_with_str_indices(Id parent, std::string_view text, std::uint64_t i, std::uint64_t j);
}  // namespace kit_glue

namespace input {
bool consume_enter(gui_core::Context& ctx, Id viewport);
bool consume_escape(gui_core::Context& ctx, Id viewport);
bool consume_command_s(gui_core::Context& ctx, Id viewport);
// Test the optional itself, since a contained 0 is not the same as no result.
std::optional<int> consume_arrows_vertical(gui_core::Context& ctx, Id viewport);
void consume_activation_keys(gui_core::Context& ctx, Id viewport);
// Takes a const context, so it only looks at the key; consume_escape is the form that can take it
// from later readers.
bool escape_pressed(const gui_core::Context& ctx);
PrimaryButtonSummary primary_press_release(const gui_core::Context& ctx);
bool button_down(const gui_core::Context& ctx, std::uint8_t button);
std::optional<gui_core::Vec2> press_origin(const gui_core::Context& ctx);
std::optional<gui_core::Vec2> latest_pointer_position(const gui_core::Context& ctx);
ViewportFlags viewport_flags(const gui_core::Context& ctx);
float max_click_distance(const gui_core::Context& ctx);
}  // namespace input

namespace modal {
PointerClicks pointer_clicks(const gui_core::Context& ctx);
}  // namespace modal

namespace interact {
// Empty when there is no finished drag to report; the anchor is passed by reference because it
// carries the gesture between passes.
std::optional<std::pair<gui_core::Vec2, gui_core::Vec2>> marquee_release(gui_core::Ui& ui,
                                                                         const gui_core::Response& area,
                                                                         MarqueeAnchor& anchor);
}  // namespace interact

namespace a11y {
using gui_core::A11yInfo;
using gui_core::A11yRole;
// One report per component per pass: an event when the interaction made
// one, else the node while the platform's accessibility layer is active.
void report(gui_core::Ui& ui, const gui_core::Response& r, const A11yInfo& info);
void report_button(gui_core::Ui& ui, const gui_core::Response& r, std::string_view label, bool selected);
void report_icon_button(gui_core::Ui& ui, const gui_core::Response& r, std::string_view tooltip, bool toggled_on);
// An empty selected means the chip has no selection state to report, while false means it can be
// selected but is not.
void report_chip(gui_core::Ui& ui, const gui_core::Response& r, std::string_view label, std::optional<bool> selected);
void report_chip_remove(gui_core::Ui& ui, const gui_core::Response& r, std::string_view remove_label);
void report_badge(gui_core::Ui& ui, const gui_core::Response& r, std::string_view text);
void report_checkbox(gui_core::Ui& ui, const gui_core::Response& r, std::string_view label, bool checked);
void report_segment(gui_core::Ui& ui, const gui_core::Response& r, std::string_view label, bool current,
                    bool segment_enabled);
void report_select(gui_core::Ui& ui, const gui_core::Response& r, std::string_view shown);
void report_selectable(gui_core::Ui& ui, const gui_core::Response& r, std::string_view text, bool current,
                       bool option_enabled);
void report_search_input(gui_core::Ui& ui, const gui_core::Response& r, std::string_view label,
                         std::string_view current, std::optional<std::string_view> previous,
                         std::string_view placeholder);
void report_search(gui_core::Ui& ui, const gui_core::Response& r, std::string_view clear_label);
// Caption and fraction are independent: an empty fraction reports progress with no known amount,
// which is not the same as 0.
void report_progress(gui_core::Ui& ui, const gui_core::Response& r, std::optional<std::string_view> caption,
                     std::optional<float> fraction);
void report_menu_row(gui_core::Ui& ui, const gui_core::Response& r, std::string_view label, bool row_enabled,
                     std::optional<bool> checked);
void report_window_control(gui_core::Ui& ui, const gui_core::Response& r, std::string_view tooltip);
void report_status(gui_core::Ui& ui, const gui_core::Response& r, std::string_view status);
void report_action_tile(gui_core::Ui& ui, const gui_core::Response& r, std::string_view label);
void report_recent_row(gui_core::Ui& ui, const gui_core::Response& r, std::string_view file_name);
void report_link(gui_core::Ui& ui, const gui_core::Response& r, std::string_view text);
// The search field's node carries its text directly.
void text_field_node(gui_core::Ui& ui, Id id, std::string_view text);
}  // namespace a11y

}  // namespace arvel_kit
