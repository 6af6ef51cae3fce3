/*
 * Changes a zoom value owned by the caller in two ways: a row of two step buttons around a
 * percentage, and a pinch or wheel gesture over a rectangle. A click in the row picks a fixed step
 * or the default, while a gesture folds the pass's input into one factor and multiplies by it, so
 * the zoom can land between steps. The gesture reads the wheel movement before zeroing it, and has
 * to run before the scroll area uses those events.
 */
#include "arvel_notation_kit/components/staff/zoom.hpp"

#include <algorithm>
#include <cmath>

#include "arvel_kit/components/button.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/i18n/window.hpp"

namespace arvel_notation_kit::zoom {
namespace {

namespace kit = arvel_kit;

constexpr kit::Icon kZoomInIcon = 44;
constexpr kit::Icon kZoomOutIcon = 45;
constexpr float kPercentMinWidth = 48.0f;

StaffZoom clamped(StaffZoom z) { return std::clamp(z, kMinStaffZoom, kMaxStaffZoom); }

// Points per wheel unit in the zoom exponent: a line zooms by 2^(36/220).
float wheel_scale(gui_core::ScrollUnit unit) {
  switch (unit) {
    case gui_core::ScrollUnit::Line: return 36.0f;
    case gui_core::ScrollUnit::Page: return 180.0f;
    // Points are the base unit and share the final return: 22 of them give an exponent of 22/220 =
    // 0.1.
    case gui_core::ScrollUnit::Point: break;
  }
  return 1.0f;
}

}  // namespace

// Both comparisons are strict, so a zoom resting on a step moves to its neighbour: 1000 goes in to
// 1250 and out to 750. Returning the first match relies on STAFF_ZOOM_STEPS being in ascending
// order.
std::optional<StaffZoom> step_target(StaffZoom zoom, ZoomDirection direction) {
  if (direction == ZoomDirection::In) {
    for (const StaffZoom s : STAFF_ZOOM_STEPS)
      if (s > zoom) return s;
    return std::nullopt;
  }
  for (auto it = STAFF_ZOOM_STEPS.rbegin(); it != STAFF_ZOOM_STEPS.rend(); ++it)
    if (*it < zoom) return *it;
  return std::nullopt;
}

gui_core::Response step_button_enabled(gui_core::Ui& ui, bool enabled, const kit::IconButtonOptions& options) {
  if (enabled) return kit::icon_button::show(ui, options);
  return ui.enabled_scope(false, [&](gui_core::Ui& off) { return kit::icon_button::show(off, options); });
}

gui_core::Response step_button(gui_core::Ui& ui, StaffZoom& zoom, ZoomDirection direction) {
  const std::optional<StaffZoom> target = step_target(zoom, direction);
  const bool in = direction == ZoomDirection::In;
  kit::IconButtonOptions options;
  options.tooltip = std::string(kit::i18n::kit_text(kit::i18n::active_language(ui.ctx()), in ? "zoom.in" : "zoom.out"));
  options.icon = in ? kZoomInIcon : kZoomOutIcon;
  options.status = kit::Tone::None;
  options.variant = kit::ButtonVariant::Ghost;
  options.size = kit::IconButtonSize::Auto;
  options.selected = false;
  const gui_core::Response r = step_button_enabled(ui, target.has_value(), options);
  // The target was found before the button was drawn; testing it again keeps the dereference valid
  // whatever the response reports.
  if (r.clicked && target) zoom = *target;
  return r;
}

void control(gui_core::Ui& ui, StaffZoom& zoom, std::string_view hover_text) {
  const StaffZoom entry = zoom;
  const bool rtl = ui.layout_dir() == gui_core::LayoutDir::RightToLeft;
  // A right-to-left row places the first button rightmost.
  step_button(ui, zoom, rtl ? ZoomDirection::In : ZoomDirection::Out);

  kit::ButtonOptions centre;
  // Read after the first button has run, so a click there already shows its new percentage in this
  // pass.
  centre.label = kit::i18n::percent_text(kit::i18n::active_language(ui.ctx()), percent(zoom));
  centre.min_width = kPercentMinWidth;
  centre.shortcut = std::nullopt;
  centre.sense = gui_core::Sense::clicks();
  centre.leading_icon = kit::kNoIcon;
  centre.trailing_icon = kit::kNoIcon;
  centre.status = kit::Tone::None;
  centre.variant = kit::ButtonVariant::Ghost;
  centre.size = kit::ControlSize::Auto;
  centre.selected = false;
  centre.fill_width = false;
  const gui_core::Response reset = kit::button::show(ui, centre);
  if (!hover_text.empty()) ui.tooltip(reset, hover_text);
  if (reset.clicked) zoom = kDefaultStaffZoom;

  step_button(ui, zoom, rtl ? ZoomDirection::Out : ZoomDirection::In);
  if (zoom != entry) ui.ctx().request_repaint();
}

// In whole numbers, so 1235 is exactly 123.5 and rounds up.
std::uint32_t percent(StaffZoom zoom) { return (static_cast<std::uint32_t>(clamped(zoom)) + 5) / 10; }

StaffZoom scaled(StaffZoom zoom, float factor) {
  const float z = static_cast<float>(clamped(zoom));
  const float v = std::round(factor * (z / 1000.0f) * 1000.0f);
  // NaN stays at the bottom of the range, like any value below it.
  const float in_range = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 65535.0f);
  // The value was limited to 0..65535 first because converting a float outside the integer's range
  // is undefined. An infinite factor arrives here as 65535 and ends at 2400.
  return clamped(static_cast<StaffZoom>(in_range));
}

float pointer_zoom_factor(const gui_core::Context& ctx) {
  // A touch pinch takes precedence: it is returned even with the primary button down, and the
  // pass's wheel and zoom events are then ignored.
  if (const std::optional<float> pinch = ctx.multi_touch_zoom()) return *pinch;
  if (ctx.button_down(gui_core::PointerButton::Primary)) return 1.0f;
  return ctx.with_events([](std::span<const gui_core::Event> events) {
    // The whole list is searched before a factor is gathered, so a release cancels the zoom even
    // when it follows the wheel event.
    const bool released = std::any_of(events.begin(), events.end(), [](const gui_core::Event& e) {
      const auto* b = std::get_if<gui_core::PointerButtonEvent>(&e);
      return b != nullptr && b->button == gui_core::PointerButton::Primary && !b->pressed;
    });
    if (released) return 1.0f;
    float factor = 1.0f;
    for (const gui_core::Event& e : events) {
      if (const auto* z = std::get_if<gui_core::ZoomEvent>(&e)) {
        factor *= z->factor;
      } else if (const auto* s = std::get_if<gui_core::ScrollEvent>(&e)) {
        if (s->modifiers.ctrl || s->modifiers.command) factor *= std::exp2(wheel_scale(s->unit) * s->delta.y / 220.0f);
      }
    }
    return factor;
  });
}

void clear_scroll_delta(gui_core::Context& ctx, gui_core::Id viewport) {
  if (viewport != ctx.viewport_id()) return;
  ctx.edit_events([](std::vector<gui_core::Event>& events) {
    for (gui_core::Event& e : events)
      if (auto* s = std::get_if<gui_core::ScrollEvent>(&e)) s->delta.y = 0.0f;
  });
}

void handle_zoom_gesture(gui_core::Ui& ui, gui_core::Rect rect, StaffZoom& zoom) {
  gui_core::Context& ctx = ui.ctx();
  const std::optional<gui_core::Vec2> pos = ctx.pointer_pos();
  if (!pos || !rect.intersect(ui.clip_rect()).contains(*pos)) return;
  if (const auto top = ctx.layer_at(*pos); top && *top != ui.layer()) return;
  const float f = pointer_zoom_factor(ctx);
  // The negated comparison makes a NaN factor return here too. A factor such as 1.00005 leaves
  // both the zoom and the wheel movement as they were.
  if (!(std::fabs(f - 1.0f) > 0.0001f)) return;
  zoom = scaled(zoom, f);
  clear_scroll_delta(ctx, ctx.viewport_id());
}

}  // namespace arvel_notation_kit::zoom
