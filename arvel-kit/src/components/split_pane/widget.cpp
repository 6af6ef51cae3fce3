/*
 * Divides a rectangle into a primary pane, a divider and a secondary pane, and lets the user drag
 * the divider. In begin, the stored size is clamped to the allowed range and the divider is placed
 * and made interactive; drag_divider then returns the size to use, and the layout is computed
 * again so the panes follow within the same frame. The start of a drag lives in the context's
 * memory, keyed by the divider's id, until the button is up.
 */
#include <algorithm>
#include <optional>

#include "arvel_kit/components/split_pane.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "base_core/num.hpp"

namespace arvel_kit::split_pane {
namespace {

using gui_core::Color32;
using gui_core::Rect;
using gui_core::Vec2;
namespace num = base_core::num;

bool side_by_side(SplitSide s) { return s == SplitSide::Left || s == SplitSide::Right; }

float along(Vec2 p, SplitSide s) { return side_by_side(s) ? p.x : p.y; }

// allowed_range never crosses, but a direct caller of drag_divider may pass
// a crossed range: its lowest end wins instead of an empty std::clamp.
float clamp_to(float v, std::pair<float, float> range) {
  // Infinity lands on the low end as well, whichever its sign.
  if (!num::is_finite(v)) return range.first;
  return std::max(range.first, std::min(v, range.second));
}

// A minimum that is negative, NaN or infinite counts as none.
double usable_minimum(float v) { return num::is_finite(v) && v > 0.0f ? static_cast<double>(v) : 0.0; }

// Gives the position of the last primary release among the current events, or nothing when there
// was none; a later release replaces an earlier one.
std::optional<Vec2> last_primary_release(const gui_core::Context& ctx) {
  return ctx.with_events([](std::span<const gui_core::Event> events) {
    std::optional<Vec2> at;
    for (const gui_core::Event& e : events) {
      const auto* b = std::get_if<gui_core::PointerButtonEvent>(&e);
      if (b != nullptr && b->button == gui_core::PointerButton::Primary && !b->pressed) at = b->pos;
    }
    return at;
  });
}

}  // namespace

std::pair<float, float> allowed_range(const SplitPaneOptions& o, float room) {
  const double r = num::is_finite(room) && room > 0.0f ? static_cast<double>(room) : 0.0;
  const double lo = usable_minimum(o.min_primary);
  const double hi = usable_minimum(o.min_secondary);
  // A room of 500 with minimums of 100 and 150 lets the primary pane range from 100 to 350.
  if (r >= lo + hi) return {static_cast<float>(lo), static_cast<float>(std::max(lo, r - hi))};
  // Both minimums are not negative and their sum exceeds r >= 0, so it is positive.
  const auto shared = static_cast<float>(r * lo / (lo + hi));
  // When the minimums do not fit, the room is shared in their proportion and the divider cannot
  // move: a room of 100 with minimums of 100 and 300 gives the primary pane 25.
  return {shared, shared};
}

// Returns primary pane, divider and secondary pane in that order, with u as the primary size and c
// as the divider's thickness. Right and Bottom measure from the far edge: for Right, a width of
// 400 from x 0 with u 100 and c 8 puts the primary at 300 to 400 and the divider at 292 to 300.
SplitLayout layout(const Rect& whole, SplitSide side, float u, float c) {
  const Vec2 a = whole.min;
  const Vec2 b = whole.max;
  switch (side) {
    case SplitSide::Left:
      return {{a, {a.x + u, b.y}}, {{a.x + u, a.y}, {a.x + u + c, b.y}}, {{a.x + u + c, a.y}, b}};
    case SplitSide::Right:
      return {{{b.x - u, a.y}, b}, {{b.x - u - c, a.y}, {b.x - u, b.y}}, {a, {b.x - u - c, b.y}}};
    case SplitSide::Top:
      return {{a, {b.x, a.y + u}}, {{a.x, a.y + u}, {b.x, a.y + u + c}}, {{a.x, a.y + u + c}, b}};
    case SplitSide::Bottom:
      return {{{a.x, b.y - u}, b}, {{a.x, b.y - u - c}, {b.x, b.y - u}}, {a, {b.x, b.y - u - c}}};
  }
  return {};
}

// Returns the size for this frame. The caller's size is written just for a double click or a drag
// that changes it, so a size clamped by a small window is not stored.
float drag_divider(const SplitPaneOptions& o, gui_core::Ui& ui, const gui_core::Response& divider, float& size,
                   std::pair<float, float> range, float current) {
  gui_core::Context& ctx = ui.ctx();
  gui_core::Memory& memory = ctx.memory();
  const gui_core::Id key = divider.id.with("resize");
  // Dropping the record means an interrupted drag does not resume; a new press has to anchor it
  // again.
  if (!ctx.window_focused() || !divider.enabled) {
    memory.remove<SplitDrag>(key);
    return current;
  }
  if (divider.pressed) {
    // Anchored where the button went down, even if the pointer moved on
    // within the same frame.
    const PrimaryButtonSummary buttons = input::primary_press_release(ctx);
    const std::optional<Vec2> at = buttons.pressed ? std::optional<Vec2>(buttons.press_pos) : input::press_origin(ctx);
    // The size is later worked out from the whole distance since the press, so a pointer that ran
    // past a limit must come back before the divider moves again.
    if (at) memory.write<SplitDrag>(key, {along(*at, o.side), current});
  }
  const std::optional<SplitDrag> drag = memory.read<SplitDrag>(key);
  const bool held = ctx.button_down(gui_core::PointerButton::Primary);
  if (!held) memory.remove<SplitDrag>(key);  // the copy still serves this frame's release

  if (divider.double_clicked) {
    // The default is stored unclamped but used clamped, so the full default can return once there
    // is room for it.
    size = o.default_size;
    return clamp_to(o.default_size, range);
  }
  if (!drag) return current;
  std::optional<Vec2> at;
  // While the button is held the divider follows the pointer. After that it takes the place of the
  // release, since the pointer may have moved on, and a plain click leaves the size alone.
  if (divider.dragged && held) {
    at = ctx.pointer_pos();
  } else if (!divider.clicked) {
    at = last_primary_release(ctx);
  }
  if (!at) return current;
  float delta = along(*at, o.side) - drag->start_coord;
  // These primary panes lie at the far edge, so moving the divider towards that edge shrinks them:
  // from a size of 300, a move of 20 to the left gives 320 for Right.
  if (o.side == SplitSide::Right || o.side == SplitSide::Bottom) delta = -delta;
  const float next = clamp_to(drag->start_size + delta, range);
  if (next == current) return current;
  size = next;
  ctx.request_repaint();
  return next;
}

void paint_handle(const SplitPaneOptions& o, gui_core::Ui& ui, const gui_core::Response& divider,
                  const Rect& rect, const Theme& t) {
  const bool across = side_by_side(o.side);
  const bool hot = divider.hovered || divider.dragged;
  // The cursor is set before the visibility check and so does not depend on painting.
  if (hot) {
    ui.ctx().set_cursor(across ? gui_core::CursorIcon::ResizeHorizontal : gui_core::CursorIcon::ResizeVertical);
  }
  if (!ui.is_rect_visible(rect)) return;
  gui_core::Painter p = ui.painter().with_clip(rect);

  gui_core::Stroke line{1.0f, t.border};
  if (divider.dragged) {
    line = {1.5f, t.accent};
  } else if (divider.hovered) {
    line = {1.5f, color::mix(t.border, t.accent, 0.55f)};
  }
  const Vec2 c = rect.center();
  if (across) {
    p.line_segment({c.x, rect.min.y}, {c.x, rect.max.y}, line);
  } else {
    p.line_segment({rect.min.x, c.y}, {rect.max.x, c.y}, line);
  }

  const float cross = hot ? 3.0f : 2.0f;
  const float length = hot ? 26.0f : 14.0f;
  const Vec2 half = across ? Vec2{cross / 2.0f, length / 2.0f} : Vec2{length / 2.0f, cross / 2.0f};
  const Color32 grip = hot ? t.accent : color::mix(t.border, t.text_muted, 0.35f);
  p.rect_filled({c - half, c + half}, gui_core::CornerRadius::same(2), grip);
}

namespace detail {

SplitLayout begin(gui_core::Ui& ui, const SplitPaneOptions& o, float& size, gui_core::Response& divider) {
  const Rect whole = Rect::from_min_size(ui.cursor(), ui.available_size());
  ui.allocate_rect(whole, gui_core::Sense::hover());
  const float extent = side_by_side(o.side) ? whole.width() : whole.height();
  // An area thinner than the divider gives all its extent to it, which leaves a room of zero
  // rather than a negative one.
  const float thickness = std::min(extent, kDividerThickness);
  const std::pair<float, float> range = allowed_range(o, extent - thickness);
  const float n = clamp_to(num::is_finite(size) ? size : o.default_size, range);
  const gui_core::Id split = ui.id().with_u64(o.id.value);
  divider = ui.interact(layout(whole, o.side, n, thickness).divider, split.with("handle"),
                        gui_core::Sense::click_and_drag());
  const float u = drag_divider(o, ui, divider, size, range, n);
  return layout(whole, o.side, u, thickness);
}

}  // namespace detail
}  // namespace arvel_kit::split_pane
