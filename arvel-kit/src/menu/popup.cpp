/*
 * Draws menu popups: a themed frame with shadow and fill around rows laid out by popup_body. A
 * popup that was not shown in the previous pass is first laid out invisibly to learn its size,
 * then drawn in a later pass. context_menu wraps this in a foreground area for a popup that is
 * already open, and handles presses outside it.
 */
#include <algorithm>
#include <memory>

#include "arvel_kit/menu/menu.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "gui_core/popup.hpp"
#include "internal.hpp"

namespace arvel_kit {
namespace menu {
namespace detail {

gui_core::Id frame_rect_id(gui_core::Id popup) { return kit_glue::hash_str(popup, "arvel-menu-frame"); }

}  // namespace detail

void popup_frame(gui_core::Ui& popup, const Theme& t, const MenuPopupContext& c, const Rows& rows) {
  using gui_core::Rect;
  using gui_core::Vec2;
  gui_core::Context& ctx = popup.ctx();
  // The style is copied so that the menu's changes stay within this popup.
  auto style = std::make_shared<gui_core::Style>(popup.style());
  apply_popup_style(*style, t);
  const gui_core::StylePtr shared = style;
  popup.set_style(shared);
  popup.add_tag(std::string(theme::kScopedTag), ScopedTheme{shared, t});

  // The first pass of a popup that was not shown in the previous pass only
  // measures it; nobody sees it.
  const bool sizing = !behavior_state::shown_recently(ctx, c.popup);
  // This has to follow the sizing check, because the stamp makes shown_recently true at once and
  // the measuring pass would be skipped.
  behavior_state::mark_shown(ctx, c.popup);
  const gui_core::Id root = ctx.popup_chain_root(c.popup).value_or(c.popup);

  const float width = behavior_state::menu_width(ctx, c.popup);
  const float margin = style->spacing.menu_margin;
  if (sizing) {
    popup.set_clip_rect(Rect::nothing());
    // Another pass shows it, in this frame or the next.
    ctx.request_repaint();
  }
  // The earlier flag is put back after the body, so a popup drawn inside another pass leaves the
  // outer state as it was.
  const bool was_sizing = ctx.is_sizing_pass();
  ctx.set_sizing_pass(sizing);
  gui_core::Painter p(ctx, popup.layer(), sizing ? Rect::nothing() : ctx.screen_rect());
  // The slots are reserved before the body so that shadow and fill lie beneath the rows, though
  // their rectangles are known only afterwards.
  const gui_core::ShapeSlot shadow = p.add_slot();
  const gui_core::ShapeSlot fill = p.add_slot();
  const Vec2 origin = popup.cursor();
  const Vec2 inner = origin + Vec2{margin, margin};
  // The width is a minimum that wider content can extend. With origin x 100, margin 6 and width
  // 200, the body starts at 106, right is 306 and the frame ends at 312.
  float right = inner.x + width;
  float bottom = inner.y;
  popup.child({inner, {inner.x + width, std::max(inner.y + 1.0f, popup.max_rect().max.y)}}, [&](gui_core::Ui& body) {
    body.add_tag(std::string(detail::kPopupTag), detail::PopupTag{c, root, width});
    popup_body(body, c, rows);
    // An empty body leaves bottom at the inner top, so the frame is just its margins high.
    if (body.min_rect().is_positive()) {
      right = std::max(right, body.min_rect().max.x);
      bottom = body.min_rect().max.y;
    }
  });
  ctx.set_sizing_pass(was_sizing);
  const Rect frame{origin, {right + margin, bottom + margin}};
  const gui_core::Visuals& v = style->visuals;
  const gui_core::Shadow& sh = v.popup_shadow;
  const Rect shadow_rect = frame.translate({static_cast<float>(sh.offset_x), static_cast<float>(sh.offset_y)})
                               .expand(static_cast<float>(sh.spread));
  p.set_slot(shadow, {gui_core::RectShape{shadow_rect, v.menu_corner_radius, sh.color, {}, gui_core::StrokeKind::Inside,
                                          static_cast<float>(sh.blur)},
                      {}});
  p.set_slot(fill, {gui_core::RectShape{frame, v.menu_corner_radius, v.window_fill, v.window_stroke,
                                        gui_core::StrokeKind::Inside, 0.0f},
                    {}});
  popup.allocate_rect(frame, gui_core::Sense::hover());
  ctx.memory().write(detail::frame_rect_id(c.popup), frame);
}

bool context_menu(gui_core::Ui& ui, gui_core::Id popup, gui_core::Id owner, const Rows& rows) {
  gui_core::Context& ctx = ui.ctx();
  if (!ctx.is_popup_open(popup)) return false;
  const Theme t = theme::for_ui(ui);
  // There is no parent and no bar, so bar_pass returns early for a context menu.
  const MenuPopupContext c{owner, popup, std::nullopt, std::nullopt};
  const gui_core::StylePtr style = ui.style_ptr();
  // Read before popup_frame marks the popup as shown; afterwards it would be false.
  const bool sizing = !behavior_state::shown_recently(ctx, popup);
  ctx.show_area(popup, gui_core::Order::Foreground, gui_core::popup::position(ctx, popup), [&](gui_core::Ui& area) {
    area.set_style(style);
    popup_frame(area, t, c, rows);
  });
  // Measured in a pass nobody sees, then shown in full in the same frame.
  if (sizing) ctx.request_discard("measure the new context menu");
  gui_core::popup::close_on_press_outside(ctx, popup);
  // The result tells that the popup was open on entry; the outside-press check may have closed it
  // since.
  return true;
}

}  // namespace menu
}  // namespace arvel_kit
