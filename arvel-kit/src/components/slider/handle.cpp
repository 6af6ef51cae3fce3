/*
 * Finds where the slider's handle sits and paints it. The requested position is first clamped by
 * handle_center_x, then paint picks colours from the theme and the pointer state and draws the
 * layers from the shadow up to the centre line. The order of the drawing calls matters, since
 * later layers cover earlier ones.
 */
#include <algorithm>

#include "arvel_kit/components/slider.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "base_core/num.hpp"

namespace arvel_kit::slider {
namespace {

using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::Rect;

constexpr float kHalfWidth = kHandleWidth / 2.0f;
constexpr float kHalfHeight = kHandleHeight / 2.0f;

Color32 unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return Color32::from_rgba_unmultiplied(r, g, b, a);
}

}  // namespace

// Keeps the whole handle inside the rectangle, so the centre stays at least half a handle away
// from either end.
float handle_center_x(Rect rect, float requested_x) {
  const float lo = rect.min.x + kHalfWidth;
  const float hi = rect.max.x - kHalfWidth;
  // Too narrow for the handle (or not a rectangle at all): there is no range
  // to clamp into, so the handle stays in the middle.
  if (!(lo <= hi)) return rect.center().x;
  // NaN would pass through std::clamp unchanged, as its comparisons are false. Infinity of either
  // sign also goes to the low end.
  if (!base_core::num::is_finite(requested_x)) return lo;
  return std::clamp(requested_x, lo, hi);
}

void paint(gui_core::Painter& p, const Theme& t, Rect rect, const gui_core::Response& handle, float center_y,
           float requested_x) {
  const float h = handle_center_x(rect, requested_x);
  const Rect body{{h - kHalfWidth, center_y - kHalfHeight}, {h + kHalfWidth, center_y + kHalfHeight}};
  // A drag counts on its own, so the handle stays highlighted when the pointer leaves it.
  const bool hot = handle.hovered || handle.dragged;

  const Color32 fill = t.dark ? color::mix(t.raised, t.hover, hot ? 0.85f : 0.55f) : t.raised;
  Color32 outline = color::mix(fill, t.border, 0.8f);
  // The drag is tested first because a handle may be dragged and hovered at once.
  if (handle.dragged) {
    outline = t.accent;
  } else if (handle.hovered) {
    outline = color::scale_linear(t.accent, 0.82f);
  }
  Color32 centre_line = t.dark ? unmultiplied(0xF5, 0xF8, 0xFC, 235) : t.text;
  if (handle.dragged) {
    centre_line = t.accent;
  } else if (handle.hovered) {
    centre_line = t.dark ? color::mix(t.accent, Color32::white(), 0.35f) : t.accent;
  }

  const CornerRadius r3 = CornerRadius::same(3);
  const gui_core::Shadow shadow = t.dark ? gui_core::Shadow{0, 1, 4, 0, unmultiplied(0, 0, 0, 64)}
                                         : gui_core::Shadow{0, 1, 3, 0, unmultiplied(0, 0, 0, 13)};
  paint::shadow(p, body, r3, shadow);
  p.rect_filled(body, r3, fill);
  const gui_core::Vec2 c{h, center_y};
  p.rect_filled({{c.x - 3.5f, c.y - 7.0f}, {c.x + 3.5f, c.y + 7.0f}}, CornerRadius::same(2),
                unmultiplied(0, 0, 0, t.dark ? 52 : 18));
  const gui_core::Stroke grip{1.0f, t.dark ? unmultiplied(255, 255, 255, 26) : unmultiplied(0, 0, 0, 28)};
  for (const float x : {h - 5.0f, h + 5.0f}) p.line_segment({x, body.min.y + 3.0f}, {x, body.max.y - 3.0f}, grip);
  paint::top_highlight(p, body, r3, t.dark ? unmultiplied(255, 255, 255, 28) : unmultiplied(255, 255, 255, 120));
  // The outline is drawn inside the body's edge, so it does not make the handle larger.
  p.rect_stroke(body, r3, {1.0f, outline}, gui_core::StrokeKind::Inside);
  p.line_segment({h, body.min.y + 2.0f}, {h, body.max.y - 2.0f}, {1.8f, centre_line});
}

}  // namespace arvel_kit::slider
