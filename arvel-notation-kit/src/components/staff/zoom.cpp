#include "arvel_notation_kit/components/staff/zoom.hpp"

#include <algorithm>
#include <cmath>


namespace arvel_notation_kit::zoom {
namespace {

StaffZoom clamped(StaffZoom z) { return std::clamp(z, kMinStaffZoom, kMaxStaffZoom); }

// Points per wheel unit in the zoom exponent: a line zooms by 2^(36/220).
float wheel_scale(gui_core::ScrollUnit unit) {
  switch (unit) {
    case gui_core::ScrollUnit::Line: return 36.0f;
    case gui_core::ScrollUnit::Page: return 180.0f;
    case gui_core::ScrollUnit::Point: break;
  }
  return 1.0f;
}

}  // namespace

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

// In whole numbers, so 1235 is exactly 123.5 and rounds up.
std::uint32_t percent(StaffZoom zoom) { return (static_cast<std::uint32_t>(clamped(zoom)) + 5) / 10; }

StaffZoom scaled(StaffZoom zoom, float factor) {
  const float z = static_cast<float>(clamped(zoom));
  const float v = std::round(factor * (z / 1000.0f) * 1000.0f);
  // NaN stays at the bottom of the range, like any value below it.
  const float in_range = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 65535.0f);
  return clamped(static_cast<StaffZoom>(in_range));
}

float pointer_zoom_factor(const gui_core::Context& ctx) {
  if (const std::optional<float> pinch = ctx.multi_touch_zoom()) return *pinch;
  if (ctx.button_down(gui_core::PointerButton::Primary)) return 1.0f;
  return ctx.with_events([](std::span<const gui_core::Event> events) {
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
  if (!(std::fabs(f - 1.0f) > 0.0001f)) return;
  zoom = scaled(zoom, f);
  clear_scroll_delta(ctx, ctx.viewport_id());
}

}  // namespace arvel_notation_kit::zoom
