/*
 * Gives widgets their shared plumbing on top of the GUI context: one-shot flags in context memory,
 * derived ids, input queries, marquee selection and accessibility reports. The input helpers come
 * in two kinds: those that consume edit the event list, so later readers no longer find the key,
 * while the others take a const context and just look. Marquee selection is built on the press and
 * release summary and keeps its progress in an anchor that the caller must hold from frame to
 * frame. The accessibility helpers fill an info record and pass it to one shared report call,
 * except the text field node, which is addressed by id.
 */
#include "arvel_kit/primitives/state.hpp"

#include <algorithm>
#include <cmath>

#include "base_core/num.hpp"
#include "gui_core/a11y.hpp"

namespace arvel_kit {
namespace {

using gui_core::Event;
using gui_core::Key;
using gui_core::KeyEvent;

// Ctrl and command are the sole modifiers compared, so a press with some other modifier held still
// matches.
struct KeyPattern {
  Key key;
  bool command = false;  // the command modifier must be held (else Ctrl/command must not be)
};

// Key releases and other event types never match. The modifier test is an equality: Ctrl+Enter
// fails a plain Enter pattern, just as S alone fails the command pattern.
bool matches(const Event& e, KeyPattern p) {
  const auto* k = std::get_if<KeyEvent>(&e);
  if (k == nullptr || !k->pressed || k->key != p.key) return false;
  // Either modifier counts as command, so one pattern serves platforms with different shortcut
  // keys.
  const bool cmd = k->modifiers.ctrl || k->modifiers.command;
  return cmd == p.command;
}

// Removes all matching presses, not just the first, and returns how many went: two Enter presses
// in one frame give 2. When the context is working on another viewport the events stay untouched
// and the result is 0.
std::size_t consume(gui_core::Context& ctx, Id viewport, KeyPattern p) {
  if (viewport != ctx.viewport_id()) return 0;
  return ctx.edit_events([p](std::vector<Event>& events) {
    return static_cast<std::size_t>(std::erase_if(events, [p](const Event& e) { return matches(e, p); }));
  });
}

}  // namespace

namespace kit {

void store_flag(gui_core::Context& ctx, Id id, bool value) { ctx.memory().write<bool>(id, value); }

std::optional<bool> take_flag(gui_core::Context& ctx, Id id) { return ctx.memory().take<bool>(id); }

// Carries an event across discarded passes so that it fires once, in a pass that is kept. Example:
// a discarded pass with fresh true stores the flag and returns false; the next pass has fresh
// false, finds the stored true and returns true.
bool latch_flag(gui_core::Context& ctx, Id latch, bool fresh) {
  if (ctx.will_discard()) {
    // A discarded pass without a fresh event writes nothing, so a flag stored by an earlier
    // discarded pass survives.
    if (fresh) store_flag(ctx, latch, true);
    return false;
  }
  // Taken before looking at fresh: skipping this when fresh is true would leave an old flag behind
  // to fire again later.
  const auto stored = take_flag(ctx, latch);
  return fresh || stored.value_or(false);
}

}  // namespace kit

namespace motion {
double now(const gui_core::Context& ctx) { return ctx.input_time(); }
}  // namespace motion

namespace kit_glue {
// This id has no parent, so equal text and number give the same id wherever it is called; the
// helpers below derive theirs from a parent.
Id hash_str_default(std::string_view text, std::uint64_t n) { return Id::from_str_int(text, n); }
Id hash_str(Id parent, std::string_view text) { return parent.with(text); }
Id id_with_u64(Id parent, std::uint64_t v) { return parent.with_u64(v); }
Id id_with_str_index(Id parent, std::string_view text, std::uint64_t i) { return parent.with_index(text, i); }
Id id_with_str_indices(Id parent, std::string_view text, std::uint64_t i, std::uint64_t j) {
  return parent.with_indices(text, i, j);
}
}  // namespace kit_glue

namespace input {

bool consume_enter(gui_core::Context& ctx, Id viewport) { return consume(ctx, viewport, {Key::Enter}) > 0; }
bool consume_escape(gui_core::Context& ctx, Id viewport) { return consume(ctx, viewport, {Key::Escape}) > 0; }
bool consume_command_s(gui_core::Context& ctx, Id viewport) { return consume(ctx, viewport, {Key::S, true}) > 0; }

// Down is tried first and ends the call. If both arrows arrive in one frame the result is 1 and
// the ArrowUp press stays in the list for a later call. Several presses of one arrow collapse into
// a single step.
std::optional<int> consume_arrows_vertical(gui_core::Context& ctx, Id viewport) {
  if (consume(ctx, viewport, {Key::ArrowDown}) > 0) return 1;
  if (consume(ctx, viewport, {Key::ArrowUp}) > 0) return -1;
  return std::nullopt;
}

void consume_activation_keys(gui_core::Context& ctx, Id viewport) {
  consume(ctx, viewport, {Key::Space});
  consume(ctx, viewport, {Key::Enter});
}

// Leaves the event in place and ignores modifiers, so Ctrl+Escape counts here although
// consume_escape would not take it.
bool escape_pressed(const gui_core::Context& ctx) {
  return ctx.with_events([](std::span<const Event> events) {
    return std::any_of(events.begin(), events.end(), [](const Event& e) {
      const auto* k = std::get_if<KeyEvent>(&e);
      return k != nullptr && k->pressed && k->key == Key::Escape;
    });
  });
}

// Folds the frame's primary button events in order. The pressed flag stays set once seen, while
// released follows the last event: press then release gives both true, release then press gives
// pressed alone. Each position is that of the last event of its kind.
PrimaryButtonSummary primary_press_release(const gui_core::Context& ctx) {
  PrimaryButtonSummary s = ctx.with_events([](std::span<const Event> events) {
    PrimaryButtonSummary out;
    for (const Event& e : events) {
      const auto* b = std::get_if<gui_core::PointerButtonEvent>(&e);
      if (b == nullptr || b->button != gui_core::PointerButton::Primary) continue;
      out.released = !b->pressed;
      if (b->pressed) {
        out.pressed = true;
        out.press_pos = b->pos;
      } else {
        out.release_pos = b->pos;
      }
    }
    return out;
  });
  // Read from the button state rather than the events, so it stays true during a long hold that
  // produces no button events.
  s.held = ctx.button_down(gui_core::PointerButton::Primary);
  // Losing window focus cancels just like Escape.
  s.cancel = escape_pressed(ctx) || !ctx.window_focused();
  return s;
}

bool button_down(const gui_core::Context& ctx, std::uint8_t button) {
  // The range check comes before the cast, so an index outside the enum answers false instead of
  // reaching the context.
  if (button >= gui_core::kPointerButtons) return false;
  return ctx.button_down(static_cast<gui_core::PointerButton>(button));
}

std::optional<gui_core::Vec2> press_origin(const gui_core::Context& ctx) { return ctx.press_origin(); }
std::optional<gui_core::Vec2> latest_pointer_position(const gui_core::Context& ctx) {
  return ctx.latest_pointer_pos();
}
ViewportFlags viewport_flags(const gui_core::Context& ctx) {
  return {ctx.maximized().value_or(false), ctx.fullscreen().value_or(false)};
}
float max_click_distance(const gui_core::Context& ctx) { return ctx.max_click_distance(); }

}  // namespace input

namespace modal {
// Unlike primary_press_release, both flags stay set whatever the order, so a release followed by a
// press reports both.
PointerClicks pointer_clicks(const gui_core::Context& ctx) {
  PointerClicks c = ctx.with_events([](std::span<const Event> events) {
    PointerClicks out;
    for (const Event& e : events) {
      const auto* b = std::get_if<gui_core::PointerButtonEvent>(&e);
      if (b == nullptr || b->button != gui_core::PointerButton::Primary) continue;
      (b->pressed ? out.primary_pressed : out.primary_released) = true;
    }
    return out;
  });
  c.position = ctx.pointer_pos();
  return c;
}
}  // namespace modal

namespace interact {

// Arms the anchor on a press, and on release returns the press and release points if the pointer
// travelled far enough. The order of the checks matters: cancel beats press, and press is handled
// before release so both can happen in one frame.
std::optional<std::pair<gui_core::Vec2, gui_core::Vec2>> marquee_release(gui_core::Ui& ui,
                                                                         const gui_core::Response& area,
                                                                         MarqueeAnchor& anchor) {
  gui_core::Context& ctx = ui.ctx();
  // Leaving before the anchor is touched means a rerun can neither arm nor clear it a second time.
  if (ctx.is_repeated_pass()) return std::nullopt;  // once per frame
  const PrimaryButtonSummary s = input::primary_press_release(ctx);
  if (s.cancel || !area.enabled) {
    anchor.pressed = 0;
    return std::nullopt;
  }
  if (s.pressed) {
    const auto top = ctx.layer_at(s.press_pos);
    // When press and release share a frame, the area may not report the pointer as down on it, so
    // the topmost layer at the press point decides instead.
    const bool ours = area.pointer_down_on || (s.released && top && *top == area.layer);
    // A press outside the rectangle stores its position with pressed at 0, which leaves the anchor
    // unarmed.
    anchor = ours ? MarqueeAnchor{area.rect.contains(s.press_pos) ? 1u : 0u, s.press_pos.x, s.press_pos.y}
                  : MarqueeAnchor{};
  }
  if (s.released) {
    // Copied before clearing, so the paths below all leave the anchor unarmed.
    const MarqueeAnchor taken = anchor;
    anchor.pressed = 0;
    if (taken.pressed == 0) return std::nullopt;
    if (!area.drag_stopped) {
      const gui_core::Vec2 from{taken.press_x, taken.press_y};
      // The comparison is strict: travel of exactly the click distance still counts as a click and
      // returns nothing.
      if (gui_core::distance(from, s.release_pos) > input::max_click_distance(ctx)) {
        return std::pair{from, s.release_pos};
      }
    }
  }
  // Drops an anchor whose button went up without a release event in this frame.
  if (!s.held) anchor.pressed = 0;
  return std::nullopt;
}

}  // namespace interact

namespace a11y {

void report(gui_core::Ui& ui, const gui_core::Response& r, const A11yInfo& info) {
  gui_core::a11y::report(ui.ctx(), r, info);
}

namespace {
A11yInfo info(A11yRole role, bool enabled, std::string_view label) {
  A11yInfo i;
  i.role = role;
  i.enabled = enabled;
  i.label = std::string(label);
  return i;
}
}  // namespace

void report_button(gui_core::Ui& ui, const gui_core::Response& r, std::string_view label, bool selected) {
  A11yInfo i = info(A11yRole::Button, ui.is_enabled(), label);
  // False leaves the field at its default instead of writing it, so a plain button is not
  // described as an unselected toggle.
  if (selected) i.selected = true;
  report(ui, r, i);
}
void report_icon_button(gui_core::Ui& ui, const gui_core::Response& r, std::string_view tooltip, bool toggled_on) {
  report_button(ui, r, tooltip, toggled_on);
}
// Whether a selection value is present picks the role: without one the chip is plain text, with
// one it is selectable.
void report_chip(gui_core::Ui& ui, const gui_core::Response& r, std::string_view label, std::optional<bool> selected) {
  A11yInfo i = info(selected ? A11yRole::SelectableLabel : A11yRole::Label, ui.is_enabled(), label);
  i.selected = selected;
  report(ui, r, i);
}
void report_chip_remove(gui_core::Ui& ui, const gui_core::Response& r, std::string_view remove_label) {
  report(ui, r, info(A11yRole::Button, ui.is_enabled(), remove_label));
}
void report_badge(gui_core::Ui& ui, const gui_core::Response& r, std::string_view text) {
  report(ui, r, info(A11yRole::Label, ui.is_enabled(), text));
}
void report_checkbox(gui_core::Ui& ui, const gui_core::Response& r, std::string_view label, bool checked) {
  A11yInfo i = info(A11yRole::CheckBox, ui.is_enabled(), label);
  i.selected = checked;
  report(ui, r, i);
}
void report_segment(gui_core::Ui& ui, const gui_core::Response& r, std::string_view label, bool current,
                    bool segment_enabled) {
  A11yInfo i = info(A11yRole::RadioButton, ui.is_enabled() && segment_enabled, label);
  i.selected = current;
  report(ui, r, i);
}
void report_select(gui_core::Ui& ui, const gui_core::Response& r, std::string_view shown) {
  report(ui, r, info(A11yRole::ComboBox, ui.is_enabled(), shown));
}
// The enabled state comes from the option alone; ui.is_enabled() is not consulted.
void report_selectable(gui_core::Ui& ui, const gui_core::Response& r, std::string_view text, bool current,
                       bool option_enabled) {
  A11yInfo i = info(A11yRole::SelectableLabel, option_enabled, text);
  i.selected = current;
  report(ui, r, i);
}
void report_search_input(gui_core::Ui& ui, const gui_core::Response& r, std::string_view label,
                         std::string_view current, std::optional<std::string_view> previous,
                         std::string_view placeholder) {
  A11yInfo i = info(A11yRole::TextInput, ui.is_enabled(), label);
  i.current_text = std::string(current);
  // The previous text is passed on just when it differs, so an unchanged field is not reported as
  // an edit.
  if (previous && *previous != current) i.prev_text = std::string(*previous);
  i.hint = std::string(placeholder);
  report(ui, r, i);
}
void report_search(gui_core::Ui& ui, const gui_core::Response& r, std::string_view clear_label) {
  report(ui, r, info(A11yRole::Button, ui.is_enabled(), clear_label));
}
void report_progress(gui_core::Ui& ui, const gui_core::Response& r, std::optional<std::string_view> caption,
                     std::optional<float> fraction) {
  A11yInfo i;
  i.role = A11yRole::ProgressIndicator;
  i.enabled = true;
  if (caption) i.label = std::string(*caption);
  // Turns a fraction into whole percent: 0.125 becomes 12.5 and rounds to 13. Without a fraction
  // the value stays unset, which suits progress of unknown length.
  if (fraction) i.value = base_core::num::round_half_away(static_cast<double>(*fraction) * 100.0);
  report(ui, r, i);
}
void report_menu_row(gui_core::Ui& ui, const gui_core::Response& r, std::string_view label, bool row_enabled,
                     std::optional<bool> checked) {
  A11yInfo i = info(A11yRole::Button, row_enabled, label);
  i.selected = checked;
  report(ui, r, i);
}
void report_window_control(gui_core::Ui& ui, const gui_core::Response& r, std::string_view tooltip) {
  report(ui, r, info(A11yRole::Button, true, tooltip));
}
void report_status(gui_core::Ui& ui, const gui_core::Response& r, std::string_view status) {
  report(ui, r, info(A11yRole::Label, true, status));
}
void report_action_tile(gui_core::Ui& ui, const gui_core::Response& r, std::string_view label) {
  report(ui, r, info(A11yRole::Button, ui.is_enabled(), label));
}
void report_recent_row(gui_core::Ui& ui, const gui_core::Response& r, std::string_view file_name) {
  report(ui, r, info(A11yRole::Button, ui.is_enabled(), file_name));
}
void report_link(gui_core::Ui& ui, const gui_core::Response& r, std::string_view text) {
  report(ui, r, info(A11yRole::Link, ui.is_enabled(), text));
}
void text_field_node(gui_core::Ui& ui, Id id, std::string_view text) {
  A11yInfo i;
  i.role = A11yRole::TextInput;
  i.enabled = ui.is_enabled();
  i.current_text = std::string(text);
  ui.ctx().a11y_node(id, i);
}

}  // namespace a11y
}  // namespace arvel_kit
