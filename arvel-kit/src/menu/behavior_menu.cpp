/*
 * Implements the button that opens a menu, either as a heading or as a row inside another menu,
 * together with its painting and popup stacking. submenu_button() allocates the button, registers
 * it with the bar or the enclosing popup, applies keyboard and pointer rules to the stored open
 * state, and then shows the popup from that state. A tag on the surrounding Ui decides which role
 * applies. Rows keep their open state in the parent menu's open_item, while headings rely on the
 * context's popup state.
 */
#include <algorithm>
#include <cmath>

#include "arvel_kit/animation/transition.hpp"
#include "arvel_kit/components/control_size.hpp"
#include "arvel_kit/menu/menu.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "gui_core/popup.hpp"
#include "internal.hpp"

namespace arvel_kit {

using gui_core::Id;
using gui_core::Rect;
using gui_core::Vec2;

namespace behavior_menu {

// Does nothing outside a popup, so widgets can call it wherever they are placed. The same holds
// for record_width.
void register_row(gui_core::Ui& ui, const gui_core::Response& r) {
  if (const auto* tag = menu::detail::popup_tag(ui)) {
    behavior_state::register_row(ui.ctx(), tag->context.popup, r.id, r.enabled);
  }
}

void record_width(gui_core::Ui& ui, float width) {
  if (const auto* tag = menu::detail::popup_tag(ui)) behavior_state::record_row_width(ui.ctx(), tag->context.popup, width);
}

// force raises the popup even if it is not open yet, as on the click that opens it.
void raise_popup(gui_core::Context& ctx, Id popup, bool force) {
  if (!force && !ctx.is_popup_open(popup)) return;
  // Submenus are drawn inside their parent and must stay above it.
  std::vector<Id> seen;
  // Goes from parent to submenu so that the deepest one is raised last and stays on top; seen
  // guards against a loop in the stored links.
  for (std::optional<Id> at = popup; at && std::find(seen.begin(), seen.end(), *at) == seen.end();) {
    seen.push_back(*at);
    ctx.move_to_top({gui_core::Order::Foreground, *at});
    const MenuState s = behavior_state::load_menu_state(ctx, *at);
    at.reset();
    if (s.open_item) {
      const Id sub = kit_glue::hash_str(*s.open_item, "submenu");
      if (behavior_state::shown_recently(ctx, sub)) at = sub;
    }
  }
}

// A click raises the popup regardless of its state, otherwise it is raised if it is already open.
// The second value of the result is 2 for a click and 0 for none.
HeadingResponse heading_response(gui_core::Context& ctx, const gui_core::Response& r, Id popup) {
  const bool activated = r.clicked;
  if (activated || ctx.is_popup_open(popup)) raise_popup(ctx, popup, activated);
  return {r, static_cast<std::uint8_t>(activated ? 2 : 0)};
}

std::optional<MenuPopupContext> enclosing_popup(const gui_core::Ui& ui) {
  if (const auto* tag = menu::detail::popup_tag(ui)) return tag->context;
  return std::nullopt;
}

}  // namespace behavior_menu

namespace menu {
namespace {

constexpr gui_core::FontId kLabelFont{13.0f, gui_core::FontFamily::Proportional};

// Whether the pointer is over the menu `popup` itself, not a popup above it.
bool pointer_over_menu(const gui_core::Context& ctx, gui_core::LayerId layer, Id popup) {
  const auto pos = ctx.pointer_pos();
  const auto frame = ctx.memory().read<Rect>(detail::frame_rect_id(popup));
  // The layer test is needed because a submenu may cover part of this menu's frame, and a pointer
  // there must not count as being over the menu.
  return pos && frame && frame->contains(*pos) && ctx.layer_at(*pos) == layer;
}

// Three points form an open arrow 4 wide and 8 high that points right and is centred on c.
void paint_chevron(gui_core::Painter& p, Vec2 c, gui_core::Color32 color) {
  p.path({{c.x - 2.0f, c.y - 4.0f}, {c.x + 2.0f, c.y}, {c.x - 2.0f, c.y + 4.0f}}, false, {}, {1.5f, color});
}

void paint_submenu_row(gui_core::Ui& ui, const gui_core::Response& r, std::string_view label, bool open,
                       const Theme& t) {
  gui_core::Context& ctx = ui.ctx();
  const bool focused = ctx.window_focused() && r.has_focus;
  const float hover = transition::animate(ctx, kit_glue::hash_str(r.id, "hover"),
                                          r.hovered || focused || open ? 1.0f : 0.0f, 0.10f, Easing::EaseOutCubic,
                                          true, t.reduced_motion)
                          .value;
  // The visibility test comes after the animation call, so the hover value keeps being updated
  // while the row is out of sight.
  if (!ui.is_rect_visible(r.rect)) return;
  gui_core::Painter p = ui.painter();
  const Rect rect = r.rect;
  const float ymid = rect.center().y;
  if (hover > 0.0f) {
    p.rect_filled({{rect.min.x + 4.0f, rect.min.y + 1.0f}, {rect.max.x - 4.0f, rect.max.y - 1.0f}},
                  gui_core::CornerRadius::same(6), t.accent_soft.gamma_multiply(hover));
  }
  if (focused) p.rect_stroke(rect.expand(-0.5f), gui_core::CornerRadius::same(4), {1.0f, t.accent}, gui_core::StrokeKind::Inside);
  const gui_core::Color32 c = ui.is_enabled() ? t.text : t.text_muted.gamma_multiply(0.5f);
  text::paint_aligned(p, Anchor::left_center(), label, kLabelFont, {rect.min.x + 30.0f, ymid}, c);
  paint_chevron(p, {rect.max.x - 14.0f, ymid}, ui.is_enabled() ? t.text_muted : c);
}

void paint_heading(gui_core::Ui& ui, const gui_core::Response& r, std::string_view label, bool open, const Theme& t) {
  if (!ui.is_rect_visible(r.rect)) return;
  gui_core::Painter p = ui.painter();
  const gui_core::Visuals& v = ui.visuals();
  if (open) {
    p.rect_filled(r.rect, gui_core::CornerRadius::same(5), t.accent_soft);
  } else if (r.hovered) {
    p.rect_filled(r.rect, gui_core::CornerRadius::same(5), v.widgets.hovered.weak_bg_fill);
  }
  const gui_core::Color32 c = open ? t.accent_strong : t.text;
  text::paint_aligned(p, Anchor::center_center(), label, ui.style().text_styles.button, r.rect.center(), c);
}

}  // namespace

// Returns the response of the button itself, not of the popup. The steps depend on their order:
// the state before input is read first, input then changes it, and the popup and the painting use
// the result.
gui_core::Response submenu_button(gui_core::Ui& ui, std::string_view label, const Rows& rows) {
  gui_core::Context& ctx = ui.ctx();
  const Theme t = theme::for_ui(ui);
  const detail::PopupTag* tag = detail::popup_tag(ui);
  const bool in_menu = tag != nullptr;
  const Id id = ui.next_auto_id();
  // The suffixes must match those used by the bar and by the functions that raise popup chains,
  // which work out the same id from the button's id to find this popup.
  const Id popup = kit_glue::hash_str(id, in_menu ? "submenu" : "popup");
  std::optional<Id> bar;
  if (in_menu) {
    bar = tag->context.bar;
  } else if (const Id* b = detail::find_tag<Id>(ui, detail::kBarTag)) {
    bar = *b;
  }
  // Taken before any input is handled, so that a click on an open menu can later be told from one
  // that has just opened it.
  const bool was_open = in_menu ? behavior_state::load_menu_state(ctx, tag->context.popup).open_item == id
                                : ctx.is_popup_open(popup);

  // 1-2: the button.
  gui_core::Response r;
  if (in_menu) {
    // The 64 extra units leave room for the label's indent and the chevron. A label 90 wide needs
    // 154 and gets the minimum of 200; one 180 wide gets 244.
    const float w = std::max(text::measure_width(ui.painter(), label, kLabelFont) + 64.0f, 200.0f);
    // Records what this row needs by itself, not the widened size allocated below. Otherwise the
    // common width would feed back into its own measurement and could not shrink.
    behavior_menu::record_width(ui, w);
    float occupied = ui.min_rect().is_positive() ? ui.min_rect().width() : 0.0f;
    occupied = std::max(occupied, tag->min_width);
    r = ui.allocate_with_id(id, {std::isfinite(occupied) ? std::max(w, occupied) : w, kRowHeight},
                            gui_core::Sense::clicks());
  } else {
    const gui_core::FontId font = ui.style().text_styles.button;
    const float w = text::measure_width(ui.painter(), label, font) + 14.0f;
    r = ui.allocate_with_id(id, {w, ui.style().spacing.interact_size_y}, gui_core::Sense::clicks());
  }
  const bool enabled = ui.is_enabled();
  a11y::report_menu_row(ui, r, label, enabled, std::nullopt);

  // 3: registration.
  bool pending = false;
  bool switched_now = false;  // the bar opened this heading's popup for the pointer in this pass
  // A heading that becomes disabled must not leave its menu open.
  if (!in_menu && !enabled) ctx.close_popup(popup);
  if (in_menu) {
    behavior_menu::register_row(ui, r);
  } else if (bar) {
    const std::uint64_t pass = ctx.pass_number();
    ctx.memory().update<MenuBarNavigation>(behavior_state::bar_navigation_id(*bar),
                                           [&](std::optional<MenuBarNavigation> old) {
                                             MenuBarNavigation n = old.value_or(MenuBarNavigation{});
                                             // A record from another pass is left alone, since its
                                             // list does not describe the headings being drawn
                                             // now. A heading seen twice updates its entry instead
                                             // of adding a second one.
                                             if (n.pass == pass) {
                                               auto it = std::find_if(n.headings.begin(), n.headings.end(),
                                                                      [&](const MenuNavEntry& e) { return e.id == id; });
                                               if (it != n.headings.end()) {
                                                 it->enabled = enabled;
                                               } else {
                                                 n.headings.push_back({id, enabled});
                                               }
                                             }
                                             switched_now =
                                                 n.pass == pass && n.hover_state == 1 && n.hover_target == id;
                                             // The bar sets this when an arrow key moves on from
                                             // an open menu. It is cleared on first use so the
                                             // menu opens once, and it is used up even if the
                                             // heading is disabled.
                                             if (n.keyboard_target == id) {
                                               n.keyboard_target.reset();
                                               pending = true;
                                             }
                                             return n;
                                           });
  }

  // 4-7: opening from the keyboard.
  const bool keyboard_activated = r.clicked_by_key;
  bool opened = pending && enabled;
  const std::uint8_t mode = behavior_keyboard::open_keys(ui, r, in_menu, opened);
  // Covers arrow keys and the bar's request through opened, and Enter or Space on a closed menu
  // through keyboard_activated. mode goes to the popup's navigation record to say which row is to
  // get the focus.
  if (opened || (keyboard_activated && !was_open)) {
    behavior_state::mark_submenu_open(ctx, behavior_state::navigation_id(popup), mode);
  }
  behavior_state::open_submenu(ui, r, in_menu, popup, opened);

  // 8-9: the GUI's popup rules, then the popup.
  bool hover_opened = false;
  if (in_menu) {
    const Id parent = tag->context.popup;
    const MenuState s = behavior_state::load_menu_state(ctx, parent);
    const bool is_open = s.open_item == id;
    // Closed from the keyboard (Escape, ArrowLeft), it stays closed under a
    // pointer that rests on its row until the pointer moves.
    const auto nav = behavior_state::load_menu_navigation(ctx, popup);
    const bool held_closed = nav && nav->keyboard_closed && !opened && ctx.pointer_delta() == Vec2{};
    // Hovering opens a submenu only when no other item of this menu is open, whereas a click
    // replaces the open item directly.
    if (enabled && !is_open && (r.clicked || (r.hovered && !s.open_item && !held_closed))) {
      behavior_state::set_open_item(ctx, parent, id);
      hover_opened = !r.clicked;
    } else if (is_open && keyboard_activated) {
      // Enter or Space on the row of an open submenu closes it, as Escape
      // would: it stays closed under a resting pointer.
      behavior_state::set_open_item(ctx, parent, std::nullopt);
      behavior_state::clear_submenu_open(ctx, popup);
    } else if (is_open && !opened && !r.hovered && pointer_over_menu(ctx, ui.layer(), parent)) {
      // The pointer went on to another row of this menu.
      behavior_state::set_open_item(ctx, parent, std::nullopt);
    }
    behavior_state::sync_open_state(ui, id, popup, keyboard_activated, was_open);
    // Checked last, so that a disabled row ends up closed whatever the steps above decided.
    if (!enabled && behavior_state::load_menu_state(ctx, parent).open_item == id) {
      behavior_state::set_open_item(ctx, parent, std::nullopt);
    }
  } else if (enabled && r.clicked && !opened) {
    // Needs both the state before input and the state now. A popup that was closed at first but
    // has been opened during this call matches neither branch and stays open, so one click does
    // not open and close it.
    if (was_open && ctx.is_popup_open(popup)) {
      ctx.close_popup(popup);
    } else if (!ctx.is_popup_open(popup)) {
      ctx.open_popup(popup);
    }
  }
  if (r.clicked) button::consume_activation(ui, r);

  // Worked out afresh, because the steps above may have changed the stored state since was_open
  // was read.
  const bool open = in_menu ? behavior_state::load_menu_state(ctx, tag->context.popup).open_item == id
                            : enabled && ctx.is_popup_open(popup);
  if (in_menu) {
    // An open submenu sits above its menu in the popup chain, so a press on
    // it is a press inside the menu and a chosen row closes them together.
    if (open && ctx.is_popup_open(tag->context.popup)) {
      ctx.open_popup(popup, tag->context.popup);
    } else if (!open && ctx.is_popup_open(popup)) {
      ctx.close_popup(popup);
    }
  }
  if (open) {
    const bool sizing = !behavior_state::shown_recently(ctx, popup);
    // Empty until the popup has been measured; the corrections for the screen edges below are
    // skipped until then.
    const std::optional<Vec2> known = ctx.area_size(popup);
    const Vec2 screen = ctx.screen_size();
    Vec2 pos;
    if (in_menu) {
      const float margin = ui.style().spacing.menu_margin;
      pos = {r.rect.max.x + margin + 4.0f, r.rect.min.y - margin};
      // Flips the submenu to the left of its row when it would cross the right edge. With a screen
      // 800 wide, a row from 400 to 600, a margin of 6 and a submenu 200 wide, 610 + 200 is too
      // far, so it moves to 400 - 6 - 4 - 200 = 190.
      if (known && pos.x + known->x > screen.x) pos.x = std::max(0.0f, r.rect.min.x - margin - 4.0f - known->x);
      if (known && pos.y + known->y > screen.y) pos.y = std::max(0.0f, screen.y - known->y);
    } else {
      pos = {r.rect.min.x, r.rect.max.y + 2.0f};
      // A heading's menu slides left along the bar instead of flipping, so it stays below the
      // heading.
      if (known && pos.x + known->x > screen.x) pos.x = std::max(0.0f, screen.x - known->x);
    }
    const MenuPopupContext c{id, popup, in_menu ? std::optional<Id>(tag->context.popup) : std::nullopt, bar};
    const gui_core::StylePtr region_style = ui.style_ptr();
    ctx.show_area(popup, gui_core::Order::Foreground, pos, [&](gui_core::Ui& area) {
      area.set_style(region_style);
      popup_frame(area, t, c, rows);
    });
    // A menu opened by the pointer in this pass has no recent size, so the pass is repeated before
    // the user sees it with unsettled widths. Menus opened by a click or key do not ask for this
    // here.
    if ((hover_opened || switched_now) && sizing) ctx.request_discard("measure the newly hovered menu");
  }

  if (!in_menu) {
    // A press anywhere but on the heading or its popups closes the menu.
    gui_core::popup::close_on_press_outside(ctx, popup, r.rect);
    // Called for its effect of raising the popup chain.
    behavior_menu::heading_response(ctx, r, popup);
    // Read again because the press handled just above may have closed the menu; the heading is
    // then painted as closed in the same pass.
    const bool now_open = ctx.is_popup_open(popup);
    paint_heading(ui, r, label, now_open, t);
    if (!now_open) behavior_keyboard::paint_focus_ring(ui, r, t, was_open);
  } else {
    paint_submenu_row(ui, r, label, open, t);
  }
  return r;
}

}  // namespace menu
}  // namespace arvel_kit
