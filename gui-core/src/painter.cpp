/*
 * Turns drawing calls into shapes recorded on the painter's layer in the context, to be
 * tessellated later. The drawing calls fade their colours, build a shape and end in add, which
 * settles its clip and appends it, so call order is paint order. A slot holds a place in that
 * order for a shape whose geometry is known only later.
 */
#include "gui_core/painter.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include "gui_core/context.hpp"

namespace gui_core {

void Painter::add(Shape shape) {
  // A clip without positive area counts as unset and takes the painter's; any other is narrowed to
  // it, so a shape can't paint past the painter's clip.
  shape.clip = shape.clip.is_positive() ? shape.clip.intersect(clip_) : clip_;
  ctx_->add_shape(layer_, std::move(shape));
}

void Painter::rect(Rect r, CornerRadius radius, Color32 fill, Stroke stroke, StrokeKind kind) {
  stroke.color = fade(stroke.color);
  add({RectShape{r, radius, fade(fill), stroke, kind, 0.0f}, {}});
}

void Painter::blurred_rect(Rect r, CornerRadius radius, Color32 fill, float blur) {
  // A negative or NaN blur fails the comparison and becomes 0, which the renderer draws as a plain
  // rectangle.
  add({RectShape{r, radius, fade(fill), {}, StrokeKind::Inside, blur > 0.0f ? blur : 0.0f}, {}});
}

void Painter::line_segment(Vec2 a, Vec2 b, Stroke stroke) {
  stroke.color = fade(stroke.color);
  add({PathShape{{a, b}, false, {}, stroke}, {}});
}

void Painter::path(std::vector<Vec2> points, bool closed, Color32 fill, Stroke stroke) {
  stroke.color = fade(stroke.color);
  add({PathShape{std::move(points), closed, fade(fill), stroke}, {}});
}

namespace {
constexpr int kCircleSegments = 24;

// The unit circle's points, worked out once.
const std::array<Vec2, kCircleSegments>& unit_circle() {
  static const auto table = [] {
    std::array<Vec2, kCircleSegments> t{};
    for (int i = 0; i < kCircleSegments; ++i) {
      // Steps of 15 degrees: i = 6 gives 90, the point (0, 1). The last is 345, since the closed
      // path joins it to the first.
      const float a = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / kCircleSegments;
      t[static_cast<std::size_t>(i)] = {std::cos(a), std::sin(a)};
    }
    return t;
  }();
  return table;
}

std::vector<Vec2> circle_points(Vec2 center, float radius) {
  std::vector<Vec2> pts;
  pts.reserve(kCircleSegments);
  for (const Vec2 u : unit_circle()) pts.push_back({center.x + radius * u.x, center.y + radius * u.y});
  return pts;
}
}  // namespace

void Painter::circle_filled(Vec2 center, float radius, Color32 fill) {
  path(circle_points(center, radius), true, fill, {});
}

void Painter::circle_stroke(Vec2 center, float radius, Stroke stroke) {
  path(circle_points(center, radius), true, {}, stroke);
}

void Painter::mesh(MeshShape m) {
  if (opacity_ < 1.0f)
    for (auto& v : m.vertices) v.color = fade(v.color);
  add({std::move(m), {}});
}

void Painter::galley(Vec2 pos, GalleyPtr g, std::optional<Color32> override_color) {
  if (override_color) override_color = fade(*override_color);
  // One layout may serve several draws, so the opacity travels in the shape and the galley's own
  // colours stay untouched.
  add({TextShape{pos, std::move(g), override_color, opacity_}, {}});
}

GalleyPtr Painter::layout_no_wrap(std::string_view text, FontId font, Color32 color) const {
  return ctx_->layout_no_wrap(text, font, color);
}

Rect Painter::text(Vec2 pos, std::string_view text, FontId font, Color32 color) {
  // The override colour decides, so one layout serves every colour the text
  // is drawn in (a hover fade, a theme change).
  GalleyPtr g = layout_no_wrap(text, font, Color32::white());
  // Read before the move below empties g.
  const Rect r = g->rect.translate(pos);
  galley(pos, std::move(g), color);
  return r;
}

// NoShape draws nothing, so a slot that is never set stays invisible.
ShapeSlot Painter::add_slot() { return ctx_->add_shape(layer_, {NoShape{}, clip_}); }

void Painter::set_slot(ShapeSlot slot, Shape shape) {
  shape.clip = shape.clip.is_positive() ? shape.clip.intersect(clip_) : clip_;
  ctx_->set_shape(slot, std::move(shape));
}

}  // namespace gui_core
