/*
 * Opens, places, draws and closes popups on top of the context's chain of open ones. An open popup
 * is drawn by calling show or popover in each pass; its first pass is clipped to nothing and only
 * measures, and later ones use that size for placing. The corner and the last pass shown are kept
 * in the context's memory under keys made from the popup's id. Closing is checked after the body
 * has run, so content can take an Escape first.
 */
#include "gui_core/popup.hpp"

#include <algorithm>
#include <cmath>

#include "gui_core/memory.hpp"

namespace gui_core::popup {
namespace {

Id corner_key(Id id) { return id.with("gui-core-popup-at"); }

// The popup's frame at `pos` with its content; the shown frame.
Rect framed(Ui& ui, Id id, Vec2 pos, float width, const std::function<void(Ui&)>& body) {
  Context& ctx = ui.ctx();
  const Id shown_key = id.with("gui-core-popup-shown");
  const std::uint64_t pass = ctx.pass_number();
  // Must be read before the write below. Last shown in pass 7, a popup at pass 8 gives 8 >= 8 and
  // carries on; last shown in 6 it gives 7 >= 8, false, and is measured again.
  const std::optional<std::uint64_t> last = ctx.memory().read<std::uint64_t>(shown_key);
  // Nobody sees a popup's first pass: it only learns its size.
  const bool sizing = !(last && *last + 1 >= pass);
  ctx.memory().write<std::uint64_t>(shown_key, pass);
  const StylePtr style = ui.style_ptr();
  const float w = std::isfinite(width) ? std::max(width, 0.0f) : 0.0f;
  Rect frame;
  ctx.show_area(id, Order::Foreground, pos, [&](Ui& area) {
    area.set_style(style);
    if (sizing) area.set_clip_rect(Rect::nothing());
    const Visuals& v = style->visuals;
    const float margin = style->spacing.menu_margin;
    // The shadow reaches beyond the area, which starts at the frame.
    Painter p = Painter(ctx, area.layer(), sizing ? Rect::nothing() : ctx.screen_rect()).with_opacity(area.opacity());
    // The frame's size is known only after the body, yet shadow and fill must lie behind the
    // content, so their places are reserved first, the shadow lowest.
    const ShapeSlot shadow = p.add_slot();
    const ShapeSlot fill = p.add_slot();
    const Vec2 inner = pos + Vec2{margin, margin};
    float right = inner.x + w;
    float bottom = inner.y;
    const bool was_sizing = ctx.is_sizing_pass();
    // A popup drawn within another's sizing pass stays in sizing mode too; the old value is put
    // back after the body.
    ctx.set_sizing_pass(was_sizing || sizing);
    area.child({inner, {inner.x + w, std::max(inner.y + 1.0f, area.max_rect().max.y)}}, [&](Ui& content) {
      body(content);
      // The width is a minimum. With width 200 and margin 6, empty content leaves a frame of 212
      // by 12, and content 250 wide stretches it to 262.
      if (content.min_rect().is_positive()) {
        right = std::max(right, content.min_rect().max.x);
        bottom = content.min_rect().max.y;
      }
    });
    ctx.set_sizing_pass(was_sizing);
    frame = {pos, {right + margin, bottom + margin}};
    const Shadow& sh = v.popup_shadow;
    const Rect cast = frame.translate({static_cast<float>(sh.offset_x), static_cast<float>(sh.offset_y)})
                          .expand(static_cast<float>(sh.spread));
    // Opacity is multiplied in by hand because set_slot, unlike the drawing calls, doesn't fade
    // colours.
    p.set_slot(shadow, {RectShape{cast, v.menu_corner_radius, sh.color.gamma_multiply(p.opacity()), {},
                                  StrokeKind::Inside, static_cast<float>(sh.blur)},
                        {}});
    Stroke stroke = v.window_stroke;
    stroke.color = stroke.color.gamma_multiply(p.opacity());
    p.set_slot(fill, {RectShape{frame, v.menu_corner_radius, v.window_fill.gamma_multiply(p.opacity()), stroke,
                                StrokeKind::Inside, 0.0f},
                      {}});
    area.allocate_rect(frame, Sense::hover());
  });
  if (sizing) {
    ctx.request_discard("measure the new popup");
    ctx.request_repaint();  // when no pass is left in this frame
  }
  return frame;
}

}  // namespace

void open(Ui& ui, Id id) {
  Context& ctx = ui.ctx();
  const Id here = ui.layer().id;
  // Opened from inside an open popup, the new one joins the chain above it; from elsewhere it
  // starts a new chain, which closes the others.
  if (here != id && ctx.is_popup_open(here)) {
    ctx.open_popup(id, here);
  } else {
    ctx.open_popup(id);
  }
  ctx.request_repaint();
}

void open_at(Ui& ui, Id id, Vec2 pos) {
  open(ui, id);
  ui.ctx().memory().write<Vec2>(corner_key(id), pos);
}

void open_at_pointer(Ui& ui, Id id) {
  const Context& ctx = ui.ctx();
  std::optional<Vec2> at = ctx.pointer_pos();
  if (!at) at = ctx.latest_pointer_pos();
  if (at) {
    open_at(ui, id, *at);
  } else {
    open(ui, id);
  }
}

Vec2 position(const Context& ctx, Id id) {
  Vec2 at = ctx.memory().read<Vec2>(corner_key(id)).value_or(ctx.latest_pointer_pos().value_or(Vec2{}));
  const Vec2 size = ctx.area_size(id).value_or(Vec2{});
  const Vec2 screen = ctx.screen_size();
  // The lower bound is applied last, so a popup larger than the screen keeps its top left corner
  // visible. On a screen 800 wide, x = 750 moves to 600 for a width of 200 and to 0 for 900.
  at.x = std::max(0.0f, std::min(at.x, screen.x - size.x));
  at.y = std::max(0.0f, std::min(at.y, screen.y - size.y));
  return at;
}

bool close_on_press_outside(Context& ctx, Id id, std::optional<Rect> keep) {
  // The press that opened the popup may still be among this pass's events and would close it at
  // once.
  if (!ctx.is_popup_open(id) || ctx.popup_opened_pass(id) == ctx.pass_number()) return false;
  const bool outside = ctx.with_events([&](std::span<const Event> events) {
    return std::any_of(events.begin(), events.end(), [&](const Event& e) {
      const auto* b = std::get_if<PointerButtonEvent>(&e);
      if (b == nullptr || !b->pressed || (keep && keep->contains(b->pos))) return false;
      const std::optional<LayerId> layer = ctx.layer_at(b->pos);
      // A popup opened above this one counts as inside; one below it in the chain counts as
      // outside.
      return !layer || !ctx.in_popup_chain(id, *layer);
    });
  });
  if (outside) ctx.close_popup(id);
  return outside;
}

bool close_on_escape(Context& ctx, Id id, std::optional<Id> focus) {
  if (ctx.topmost_popup() != id) return false;
  const bool taken = ctx.edit_events([](std::vector<Event>& events) {
    const auto it = std::find_if(events.begin(), events.end(), [](const Event& e) {
      const auto* k = std::get_if<KeyEvent>(&e);
      return k != nullptr && k->pressed && k->key == Key::Escape && !k->modifiers.ctrl && !k->modifiers.command;
    });
    if (it == events.end()) return false;
    // Removed so that one Escape closes one level: the parent, topmost once this popup closes,
    // doesn't see the same key.
    events.erase(it);
    return true;
  });
  if (!taken) return false;
  ctx.close_popup(id);
  if (focus) ctx.request_focus(*focus);
  ctx.request_repaint();
  return true;
}

void close_chain(const Ui& ui) {
  Context& ctx = ui.ctx();
  // Closes from the root, which takes every popup above it along; outside an open popup there is
  // no root and nothing happens.
  if (const auto root = ctx.popup_chain_root(ui.layer().id)) {
    ctx.close_popup(*root);
    ctx.request_repaint();
  }
}

std::optional<Rect> show(Ui& ui, Id id, float width, const std::function<void(Ui&)>& body,
                         std::optional<Id> focus_on_escape) {
  Context& ctx = ui.ctx();
  if (!ctx.is_popup_open(id)) return std::nullopt;
  const Rect frame = framed(ui, id, position(ctx, id), width, body);
  close_on_press_outside(ctx, id);
  close_on_escape(ctx, id, focus_on_escape);
  return frame;
}

std::optional<Rect> popover(Ui& ui, const Response& anchor, Id id, float width, const std::function<void(Ui&)>& body) {
  Context& ctx = ui.ctx();
  if (anchor.clicked) {
    if (ctx.is_popup_open(id)) {
      ctx.close_popup(id);
      ctx.request_repaint();
    } else {
      open(ui, id);
    }
  }
  if (!ctx.is_popup_open(id)) return std::nullopt;
  constexpr float kGap = 4.0f;
  const Rect a = anchor.rect;
  const Vec2 screen = ctx.screen_size();
  Vec2 pos{a.min.x, a.max.y + kGap};
  if (const auto size = ctx.area_size(id)) {
    // Flips above the anchor only if the popup overflows below and fits above. With a screen 600
    // high, an anchor from 560 to 580 and a height of 100, 584 + 100 is too far, so y becomes 456.
    if (pos.y + size->y > screen.y && a.min.y - kGap - size->y >= 0.0f) pos.y = a.min.y - kGap - size->y;
    pos.x = std::max(0.0f, std::min(pos.x, screen.x - size->x));
  }
  const Rect frame = framed(ui, id, pos, width, body);
  // Presses on the anchor are spared: otherwise the press would close the popup and the click that
  // follows would open it again.
  close_on_press_outside(ctx, id, a);
  close_on_escape(ctx, id, anchor.id);
  return frame;
}

}  // namespace gui_core::popup
