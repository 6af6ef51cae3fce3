/*
 * Lays out widgets in a rectangle by moving a cursor, and gets each one's Response from the shared
 * Context. An allocation works out its rectangle, lets advance() grow used_ and move the cursor,
 * then passes the rectangle on with this Ui's layer, clip and enabled state. Call order matters,
 * since each allocation shifts where the next one lands and which automatic id it gets. The
 * spinner and tooltip build on these steps.
 */
#include "gui_core/ui.hpp"

#include <algorithm>
#include <cmath>

namespace gui_core {

Ui::Ui(Context& ctx, Id id, Rect max_rect, LayerId layer, StylePtr style)
    : ctx_(&ctx),
      id_(id),
      max_rect_(max_rect),
      used_(Rect::nothing()),
      cursor_(max_rect.min),
      layer_(layer),
      clip_(max_rect),
      style_(std::move(style)) {}

// Layer, clip, style, enabled state and opacity are copied once, so later changes to the parent do
// not reach this child. The clip is the parent's, not max_rect. For RightToLeft the cursor starts
// at the top right corner.
Ui::Ui(Ui& parent, Id id, Rect max_rect, LayoutDir dir)
    : ctx_(parent.ctx_),
      parent_(&parent),
      id_(id),
      max_rect_(max_rect),
      used_(Rect::nothing()),
      cursor_(dir == LayoutDir::RightToLeft ? Vec2{max_rect.max.x, max_rect.min.y} : max_rect.min),
      dir_(dir),
      layer_(parent.layer_),
      clip_(parent.clip_),
      style_(parent.style_),
      enabled_(parent.enabled_),
      opacity_(parent.opacity_) {}

const std::any* Ui::own_tag(std::string_view name) const {
  for (const auto& [n, v] : tags_)
    if (n == name) return &v;
  return nullptr;
}

Vec2 Ui::available_size() const {
  const float w = dir_ == LayoutDir::RightToLeft ? cursor_.x - max_rect_.min.x : max_rect_.max.x - cursor_.x;
  return {std::max(0.0f, w), std::max(0.0f, max_rect_.max.y - cursor_.y)};
}

// Unlike available_size(), this does not clamp: a cursor past the edge yields a rectangle whose
// min lies beyond its max.
Rect Ui::remaining() const {
  if (dir_ == LayoutDir::RightToLeft) return {max_rect_.min, {cursor_.x, max_rect_.max.y}};
  return {cursor_, max_rect_.max};
}

void Ui::advance(Rect placed) {
  // Only inverted rectangles are skipped; one of zero size still counts and adds a gap.
  if (placed.min.x > placed.max.x || placed.min.y > placed.max.y) return;  // nothing placed
  used_ = used_.union_with(placed);
  const Vec2 gap = style_->spacing.item_spacing;
  switch (dir_) {
    // With the cursor at 10, a height of 20 and a gap of 4, it moves to 34. The max keeps a
    // rectangle placed further up through allocate_rect() from pulling the cursor back.
    case LayoutDir::TopDown: cursor_.y = std::max(cursor_.y, placed.max.y + gap.y); break;
    case LayoutDir::LeftToRight: cursor_.x = std::max(cursor_.x, placed.max.x + gap.x); break;
    case LayoutDir::RightToLeft: cursor_.x = std::min(cursor_.x, placed.min.x - gap.x); break;
  }
}

// The id depends on how many automatic ids came before, so a widget that appears or vanishes
// shifts those after it. Use allocate_with_id() where identity must hold.
Id Ui::next_auto_id() { return id_.with_index("auto", ++auto_counter_); }

Response Ui::allocate(Vec2 size, Sense sense) { return allocate_with_id(next_auto_id(), size, sense); }

Response Ui::allocate_with_id(Id id, Vec2 size, Sense sense) {
  // Negative sizes become zero, and so does NaN, because std::max keeps its first argument when
  // the comparison fails.
  const Vec2 s{std::max(0.0f, size.x), std::max(0.0f, size.y)};
  // In RightToLeft the cursor marks the right edge: at x = 200, a width of 50 starts at 150.
  const Vec2 at = dir_ == LayoutDir::RightToLeft ? Vec2{cursor_.x - s.x, cursor_.y} : cursor_;
  const Rect r = Rect::from_min_size(at, s);
  advance(r);
  return ctx_->interact(r, id, sense, layer_, clip_, enabled_);
}

Response Ui::allocate_rect(Rect rect, Sense sense) {
  advance(rect);
  return ctx_->interact(rect, next_auto_id(), sense, layer_, clip_, enabled_);
}

Response Ui::interact(Rect rect, Id id, Sense sense) { return ctx_->interact(rect, id, sense, layer_, clip_, enabled_); }

void Ui::add_space(float amount) {
  // Negative amounts and NaN are ignored. Space moves the cursor but does not grow used_.
  if (!(amount > 0.0f)) return;
  switch (dir_) {
    case LayoutDir::TopDown: cursor_.y += amount; break;
    case LayoutDir::LeftToRight: cursor_.x += amount; break;
    case LayoutDir::RightToLeft: cursor_.x -= amount; break;
  }
}

Response Ui::spinner(float size, Color32 color) {
  const Response r = allocate({size, size}, Sense::hover());
  // The line is 2 wide and reaches 1 beyond the radius, so an inset of 1.5 keeps it inside the
  // square; size 16 gives radius 6.5.
  const float radius = size * 0.5f - 1.5f;
  if (!(radius > 0.0f)) return r;
  const double t = ctx_->input_time();
  // One turn per second: t = 2.25 gives a quarter turn. The remainder is taken in double, since a
  // large time cast to float first would lose its fraction.
  const float start = static_cast<float>(std::fmod(std::isfinite(t) ? t : 0.0, 1.0)) * 6.2831853f;
  std::vector<Vec2> arc;
  constexpr int kPoints = 24;
  for (int i = 0; i <= kPoints; ++i) {
    const float a = start + 4.7f * static_cast<float>(i) / kPoints;
    arc.push_back({r.rect.center().x + radius * std::cos(a), r.rect.center().y + radius * std::sin(a)});
  }
  painter().path(std::move(arc), false, {}, {2.0f, color});
  ctx_->request_repaint_after(0.016);
  return r;
}

void Ui::tooltip(const Response& r, std::string_view text) {
  if (!r.hovered) return;
  ctx_->mark_tooltip_hover(r.id);
  if (!ctx_->tooltip_due(r.id)) {
    // The delay is checked only when a frame runs, and a resting pointer may cause none, so one is
    // requested.
    ctx_->request_repaint_after(static_cast<double>(style_->spacing.tooltip_delay));
    return;
  }
  const Visuals& v = visuals();
  const FontId font{13.0f, FontFamily::Proportional};
  const GalleyPtr g = ctx_->layout_no_wrap(text, font, v.text_color());
  // Twice the {6, 4} offset at which the text is drawn, giving equal padding on opposite sides.
  const Vec2 size = g->size() + Vec2{12, 8};
  // Beside the pointer, moved back inside the window where it would run off
  // an edge (the title bar's controls sit at the right edge).
  Vec2 at = ctx_->pointer_pos().value_or(r.rect.max) + Vec2{12, 18};
  const Rect screen = ctx_->screen_rect();
  // On a screen from 0 to 800, a box 200 wide at 750 moves to 600. The left edge is applied last,
  // so a box wider than the screen keeps its start visible.
  at.x = std::max(screen.min.x, std::min(at.x, screen.max.x - size.x));
  at.y = std::max(screen.min.y, std::min(at.y, screen.max.y - size.y));
  ctx_->show_area(r.id.with("gui-core-tooltip"), Order::Tooltip, at, [&](Ui& t) {
    const Rect box = Rect::from_min_size(at, size);
    Painter p = t.painter();
    p.rect(box, CornerRadius::same(6), v.window_fill, v.window_stroke);
    p.galley(at + Vec2{6, 4}, g, v.text_color());
    t.allocate_rect(box, Sense::hover());
  });
}

}  // namespace gui_core
