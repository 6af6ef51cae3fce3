// Scroll areas: the wheel, the bars, scroll requests and the offset a
// caller sets, on either axis or both.

#include <algorithm>
#include <array>
#include <cmath>

#include "gui_core/memory.hpp"
#include "gui_core/style.hpp"
#include "gui_core/ui.hpp"

namespace gui_core {
namespace {

constexpr float kUnbounded = 1e6f;

// Axis 0 is x and any other index is y, so the loops below handle both axes with one body. The
// reference points into `v`, which must outlive it.
float& ref(Vec2& v, std::size_t d) { return d == 0 ? v.x : v.y; }
float get(Vec2 v, std::size_t d) { return d == 0 ? v.x : v.y; }

// A wheel turn with either modifier counts as zoom and is left out of the scrolling sum.
bool zooms(const ScrollEvent& e) { return e.modifiers.ctrl || e.modifiers.command; }

// The pass's scrolling in points, a page being `page` on each axis.
Vec2 wheel_points(const Context& ctx, Vec2 page) {
  return ctx.with_events([page](std::span<const Event> events) {
    Vec2 sum;
    for (const Event& e : events) {
      const auto* s = std::get_if<ScrollEvent>(&e);
      if (s == nullptr || zooms(*s)) continue;
      // A page can differ in length between the axes, so the event is converted once per axis and
      // one component is taken from each result.
      sum.x += scroll_points(*s, page.x).x;
      sum.y += scroll_points(*s, page.y).y;
    }
    return sum;
  });
}

// Works per component: (NaN, 40) becomes (0, 40). std::clamp lets a NaN through, so a bad value
// has to be dropped before it reaches the offset.
Vec2 finite_or_zero(Vec2 v) { return {std::isfinite(v.x) ? v.x : 0.0f, std::isfinite(v.y) ? v.y : 0.0f}; }

// Clamped before the cast, because converting a float outside the range of uint8_t is undefined. A
// width of 5 gives 2.5 and is cut to 2.
std::uint8_t half_round(float width) { return static_cast<std::uint8_t>(std::clamp(width * 0.5f, 0.0f, 255.0f)); }

// One bar of an area: its track, and the handle on it for an offset.
struct Bar {
  // The axis the bar scrolls: 0 runs along the bottom edge, 1 along the right edge.
  std::size_t d = 1;
  Rect track;
  float handle_len = 0.0f;
  float max_offset = 0.0f;

  float track_len() const { return get(track.size(), d); }
  // The distance the handle can travel. It is zero when the handle fills the track, so code that
  // divides by it must check first.
  float room() const { return std::max(track_len() - handle_len, 0.0f); }
  // With a track of 100 starting at 20, a handle of 25 and a max_offset of 300, an offset of 150
  // gives t = 0.5 and a start of 20 + 75 * 0.5 = 57.5.
  float handle_start(float offset) const {
    const float t = max_offset > 0.0f ? std::clamp(offset / max_offset, 0.0f, 1.0f) : 0.0f;
    return get(track.min, d) + room() * t;
  }
  // The handle along the track, `across` the track's full thickness.
  Rect handle(float offset, float inset, float thickness) const {
    // `inset` is measured from the right or bottom edge of the track, and the thickness grows
    // inwards from there.
    const float a = handle_start(offset);
    if (d == 1) return {{track.max.x - inset - thickness, a}, {track.max.x - inset, a + handle_len}};
    return {{a, track.max.y - inset - thickness}, {a + handle_len, track.max.y - inset}};
  }
};

}  // namespace

// No area is involved here, so a page is the whole screen; scroll_area passes its own view
// instead.
Vec2 Context::scroll_delta() const { return wheel_points(*this, screen_size()); }

namespace scroll {

// `area` is the id that scroll_area returns in its output, not the salt it was given. An area with
// nothing stored reads as zero.
Vec2 offset(const Context& ctx, Id area) {
  return finite_or_zero(ctx.memory().read<Vec2>(area.with("gui-core-scroll")).value_or(Vec2{}));
}

// The value is not clamped here, as the content size is not looked up; the next scroll_area pass
// with this id brings it into range.
void set_offset(Context& ctx, Id area, Vec2 offset) {
  ctx.memory().write<Vec2>(area.with("gui-core-scroll"), finite_or_zero(offset));
  ctx.request_repaint();
}

float bar_reserve(const Style& style) {
  const ScrollStyle& s = style.spacing.scroll;
  return s.floating ? 0.0f : s.bar_width + s.bar_inner_margin + s.bar_outer_margin;
}

}  // namespace scroll

void Ui::scroll_area(Id salt, float max_height, const std::function<void(Ui&)>& body) {
  ScrollAreaOptions o;
  o.id = salt;
  o.max_size.y = max_height;
  scroll_area(o, body);
}

ScrollAreaOutput Ui::scroll_area(const ScrollAreaOptions& o, const std::function<void(Ui&)>& body) {
  // The salt is mixed with this Ui's id, so two areas with the same salt in one Ui would share
  // offset and content size.
  const Id area_id = id_.with_u64(o.id.value);
  const Id offset_key = area_id.with("gui-core-scroll");
  const Id content_key = area_id.with("gui-core-scroll-content");
  const std::array<bool, 2> on{o.horizontal, o.vertical};
  const ScrollStyle& bar_style = style_->spacing.scroll;
  const float reserve = scroll::bar_reserve(*style_);
  Memory& memory = ctx_->memory();

  Vec2 offset = scroll::offset(*ctx_, area_id);
  // A caller's offset replaces the stored one for this pass; a value that is not finite is ignored
  // and the stored one stays.
  if (o.offset_x && std::isfinite(*o.offset_x)) offset.x = *o.offset_x;
  if (o.offset_y && std::isfinite(*o.offset_y)) offset.y = *o.offset_y;
  const std::optional<Vec2> known = memory.read<Vec2>(content_key);

  const Vec2 avail = available_size();
  // A NaN cap means no cap. It needs its own test, because std::min with a NaN first argument
  // would return the NaN.
  auto limit_of = [&](std::size_t d) {
    const float cap = get(o.max_size, d);
    return std::max(0.0f, std::isnan(cap) ? get(avail, d) : std::min(cap, get(avail, d)));
  };
  const Vec2 limit{limit_of(0), limit_of(1)};
  // Bars show from the content of the last pass.
  auto needs_bar = [&](std::size_t d, float room) {
    // The half point of slack keeps rounding in the layout from bringing up a bar.
    return on[d] && (o.always_show_bars || (known && get(*known, d) > room + 0.5f));
  };
  std::array<bool, 2> bars{needs_bar(0, limit.x), needs_bar(1, limit.y)};
  // Limit 200 x 200, content 195 x 300, reserve 10: the vertical bar is needed at once and leaves
  // 190 across, so 195 > 190.5 brings in the horizontal bar too.
  if (reserve > 0.0f) {
    // One bar's room can make the other axis overflow.
    if (bars[0] && !bars[1]) bars[1] = needs_bar(1, limit.y - reserve);
    if (bars[1] && !bars[0]) bars[0] = needs_bar(0, limit.x - reserve);
  }
  const std::array<bool, 2> shrink{o.shrink_width, o.shrink_height};
  Vec2 size = limit;
  for (std::size_t d = 0; d < 2; ++d) {
    // The bar of the other axis takes its room from this one: a vertical bar narrows the width.
    const float bar_room = bars[1 - d] ? reserve : 0.0f;
    if (shrink[d] && known && get(*known, d) > 0.0f) ref(size, d) = std::min(get(limit, d), get(*known, d) + bar_room);
  }
  Rect outer = Rect::from_min_size(cursor_, size);
  // Reads `bars` when called. The left and top edges stay put, so recomputing it later does not
  // move the content's origin.
  auto inner_of = [&](Rect r) {
    return Rect{r.min, {r.max.x - (bars[1] ? reserve : 0.0f), r.max.y - (bars[0] ? reserve : 0.0f)}};
  };
  Rect inner = inner_of(outer);
  for (std::size_t d = 0; d < 2; ++d) {
    float& v = ref(offset, d);
    if (!on[d]) v = 0.0f;
    // Clamping before the body runs keeps content that has shrunk from being drawn scrolled past
    // its end. On a first pass the end is unknown and the offset may reach kUnbounded.
    const float top = known ? std::max(0.0f, get(*known, d) - get(inner.size(), d)) : kUnbounded;
    v = std::clamp(v, 0.0f, top);
  }
  // What this pass really draws; the end of the function compares against it to see whether
  // another frame is due.
  const Vec2 shown = offset;

  // Scrolling is done by placement: the content starts `offset` before the view, and the clip
  // hides what sticks out. A scrolling axis gets an open end so that the body is not squeezed into
  // the view.
  const Vec2 origin = inner.min - offset;
  const Rect content_max{origin, {on[0] ? origin.x + kUnbounded : inner.max.x, on[1] ? origin.y + kUnbounded : inner.max.y}};
  Ui content(*this, area_id, content_max, LayoutDir::TopDown);
  content.clip_ = clip_.intersect(inner);
  body(content);
  const Rect used = content.used_;
  // Measured from the origin rather than from used.min, so an empty lead-in before the first
  // widget counts as content.
  const Vec2 content_size = used.is_positive() ? used.max - origin : Vec2{};

  // The area serves a request whose centre lies in its own content. A nested area runs inside the
  // body and so gets its chance before the one around it.
  if (const auto want = ctx_->scroll_request_; want && used.is_positive() && used.expand(0.5f).contains(want->center())) {
    for (std::size_t d = 0; d < 2; ++d) {
      if (!on[d]) continue;
      // lo and hi are the distances of the target's start and end from the same edges of the view;
      // negative means before that edge.
      const float lo = get(want->min, d) - get(inner.min, d);
      const float hi = get(want->max, d) - get(inner.max, d);
      if (lo < 0.0f) ref(offset, d) += lo;
      if (hi > 0.0f) ref(offset, d) += std::min(hi, lo);
    }
    ctx_->scroll_request_.reset();
  }

  // Without a size from an earlier pass the area took the whole limit; it
  // still shrinks to what the content used.
  for (std::size_t d = 0; d < 2; ++d) {
    const float bar_room = bars[1 - d] ? reserve : 0.0f;
    if (shrink[d] && !(known && get(*known, d) > 0.0f) && get(content_size, d) > 0.0f) {
      ref(outer.max, d) = get(outer.min, d) + std::min(get(content_size, d) + bar_room, get(limit, d));
    }
  }
  // The shrink above may have moved outer's far edges, so the view and the scroll range are taken
  // from the new rectangle.
  inner = inner_of(outer);
  const Vec2 view = inner.size();
  const Vec2 max_offset{std::max(0.0f, content_size.x - view.x), std::max(0.0f, content_size.y - view.y)};

  const Response r = ctx_->interact(outer, area_id, Sense::hover(), layer_, clip_, enabled_);
  // One area takes the wheel in a pass. Nested areas ran within the body and come first; one with
  // nothing to scroll leaves the wheel to its parent.
  if (r.contains_pointer && !ctx_->scroll_taken()) {
    Vec2 wheel = finite_or_zero(wheel_points(*ctx_, view));
    // A vertical wheel moves an area that scrolls only sideways.
    if (on[0] && !on[1]) wheel = {wheel.x + wheel.y, 0.0f};
    bool moved = false;
    for (std::size_t d = 0; d < 2; ++d) {
      if (!on[d] || get(wheel, d) == 0.0f || !(get(max_offset, d) > 0.0f)) continue;
      // A positive delta moves the content down or right, which means a smaller offset. An area
      // already at its end still counts as moved and keeps the wheel.
      ref(offset, d) -= get(wheel, d);
      moved = true;
    }
    if (moved) ctx_->take_scroll();
  }

  std::array<Bar, 2> bar_of{};
  std::array<Response, 2> bar_input{};
  const std::optional<Vec2> pointer = ctx_->pointer_pos();
  for (std::size_t d = 0; d < 2; ++d) {
    if (!bars[d]) continue;
    Bar& b = bar_of[d];
    b.d = d;
    const float w = bar_style.bar_width;
    // Floating bars lie over the content's edge; the others beside it.
    const float other = bar_style.floating && bars[1 - d] ? w : 0.0f;
    if (d == 1) {
      // x1 is the right edge of the track. Beside the content, the outer margin stays free between
      // x1 and outer.max.x, since the reserve is the bar plus both margins.
      const float x1 = bar_style.floating ? outer.max.x - bar_style.bar_outer_margin : inner.max.x + bar_style.bar_inner_margin + w;
      b.track = {{x1 - w, inner.min.y}, {x1, inner.max.y - other}};
    } else {
      const float y1 = bar_style.floating ? outer.max.y - bar_style.bar_outer_margin : inner.max.y + bar_style.bar_inner_margin + w;
      b.track = {{inner.min.x, y1 - w}, {inner.max.x - other, y1}};
    }
    b.max_offset = get(max_offset, d);
    const float content_len = get(content_size, d);
    const float view_len = get(view, d);
    // The handle is to the track as the view is to the content: track 100, view 200 and content
    // 800 give 25, unless the style's minimum is longer.
    b.handle_len = content_len > 0.0f ? std::max(bar_style.handle_min_length, b.track_len() * view_len / content_len)
                                      : b.track_len();
    // On a very short track the minimum could exceed the track itself, and the handle would stick
    // out.
    b.handle_len = std::clamp(b.handle_len, 0.0f, std::max(b.track_len(), 0.0f));
    // With nothing to scroll the bar takes no input, though it stays in `bars` and its track may
    // still be painted.
    if (!(b.max_offset > 0.0f) || !b.track.is_positive()) continue;
    const Id bar_id = area_id.with(d == 0 ? "gui-core-scroll-bar-x" : "gui-core-scroll-bar-y");
    const Response input = ctx_->interact(b.track, bar_id, Sense{false, true, false}, layer_, clip_, enabled_);
    bar_input[d] = input;
    if (!pointer) continue;
    const Id grab_key = bar_id.with("grab");
    const float at = get(*pointer, d);
    // The offset that puts the handle's start at `start`.
    auto offset_for = [&](float start) {
      return b.room() > 0.0f ? std::clamp((start - get(b.track.min, d)) / b.room(), 0.0f, 1.0f) * b.max_offset : 0.0f;
    };
    if (input.pressed) {
      // On the handle it keeps its grip; on the track the handle comes to
      // the pointer at once (the button may be up again in this frame).
      const float start = b.handle_start(get(offset, d));
      const bool on_handle = at >= start && at <= start + b.handle_len;
      const float grab = on_handle ? at - start : b.handle_len * 0.5f;
      // The grip is kept in memory because a drag lasts over many passes while this Bar is rebuilt
      // in each.
      memory.write<float>(grab_key, grab);
      if (!on_handle) ref(offset, d) = offset_for(at - grab);
    }
    if (input.pointer_down_on) {
      // Set from the pointer's position instead of adding up movements, so a pointer that
      // overshoots the track and returns finds the handle under its grip again.
      ref(offset, d) = offset_for(at - memory.read<float>(grab_key).value_or(b.handle_len * 0.5f));
    }
  }

  // Requests, wheel and drags may have left the range; this brings the offset back against the
  // content just measured, before it is stored.
  for (std::size_t d = 0; d < 2; ++d) ref(offset, d) = on[d] ? std::clamp(get(offset, d), 0.0f, get(max_offset, d)) : 0.0f;
  memory.write<Vec2>(offset_key, offset);
  memory.write<Vec2>(content_key, content_size);
  // The area was sized from the last pass's content, and input moves the
  // offset for the next pass: either way another frame must show it.
  const bool resized = !known || std::fabs(known->x - content_size.x) > 0.5f || std::fabs(known->y - content_size.y) > 0.5f;
  if (resized || offset != shown) ctx_->request_repaint();

  Painter p = painter();
  const Visuals& v = visuals();
  // Painted after the body, so floating bars lie over the content. Handles show the new offset
  // although the content was placed with the old one.
  for (std::size_t d = 0; d < 2; ++d) {
    if (!bars[d]) continue;
    const Bar& b = bar_of[d];
    const Response& input = bar_input[d];
    const bool dragging = input.pointer_down_on;
    const bool hovered = input.hovered || input.contains_pointer;
    const bool lively = dragging || hovered;
    if (!bar_style.floating || lively) {
      const float bg = dragging ? bar_style.interact_background_opacity
                                : (hovered ? bar_style.active_background_opacity : bar_style.dormant_background_opacity);
      const float thickness = get(b.track.size(), 1 - d);
      p.rect_filled(b.track, CornerRadius::same(half_round(thickness)), v.extreme_bg_color.gamma_multiply(bg));
    }
    if (!(b.max_offset > 0.0f)) continue;
    if (bar_style.floating && !lively) {
      // Resting floating bars are a thin line at the edge.
      const float w = bar_style.floating_width;
      const Color32 c = v.widgets.inactive.fg_stroke.color.gamma_multiply(0.6f * bar_style.dormant_handle_opacity);
      p.rect_filled(b.handle(get(offset, d), 2.0f, w), CornerRadius::same(half_round(w)), c);
      continue;
    }
    // Two points stay free on either side of the handle: a bar of 10 gets a handle of 6 at an
    // inset of 2.
    const float w = std::max(bar_style.bar_width - 4.0f, 1.0f);
    const Color32 c = dragging ? v.widgets.active.fg_stroke.color.gamma_multiply(bar_style.interact_handle_opacity)
                               : v.widgets.hovered.fg_stroke.color.gamma_multiply(
                                     hovered ? bar_style.active_handle_opacity : bar_style.dormant_handle_opacity);
    p.rect_filled(b.handle(get(offset, d), 2.0f, w), CornerRadius::same(half_round(w)), c);
  }
  // Uses the shrunken rectangle, so the next widget follows what the area really takes up.
  advance(outer);
  return {area_id, offset, inner, outer, content_size};
}

}  // namespace gui_core
