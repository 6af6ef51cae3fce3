/*
 * Handles the keyboard side of menus: opening them from a focused button, drawing the focus ring
 * and moving between the rows of an open popup. popup_body() resets the popup's navigation record,
 * runs the rows callback, which registers rows and widths in that record, and then reads it back
 * to settle the common width and act on one key. Requests that cannot be met in a pass, such as
 * focusing the first row, are kept in the record for the next one.
 */
#include <algorithm>
#include <cmath>

#include "arvel_kit/menu/menu.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "internal.hpp"

namespace arvel_kit {

using gui_core::Id;
using gui_core::Key;

namespace behavior_keyboard {

// The result tells which row gets the focus when the menu opens: 0 the first, 1 the last, so
// ArrowUp on a heading enters the menu from the bottom. opened is raised here but not cleared,
// since the caller may already have set it.
std::uint8_t open_keys(gui_core::Ui& ui, const gui_core::Response& button, bool in_menu, bool& opened) {
  gui_core::Context& ctx = ui.ctx();
  if (!ui.is_enabled() || !button.has_focus || !ctx.window_focused()) return 0;
  if (in_menu) {
    // The key is tested before opened, so the short circuit of || cannot leave it unconsumed.
    opened = menu::consume_key_here(ctx, Key::ArrowRight) || opened;
    return 0;
  }
  if (menu::consume_key_here(ctx, Key::ArrowUp)) {
    opened = true;
    return 1;
  }
  if (menu::consume_key_here(ctx, Key::ArrowDown)) opened = true;
  return 0;
}

void paint_focus_ring(gui_core::Ui& ui, const gui_core::Response& heading, const Theme& t, bool was_open) {
  gui_core::Context& ctx = ui.ctx();
  // Clicking an open heading closes its menu; the ring would only linger.
  if (was_open && heading.clicked && !heading.clicked_by_key) ctx.surrender_focus(heading.id);
  // The ring is for keyboard use, so it is left out while the pointer is on the heading or the
  // window is inactive.
  if (!ctx.window_focused() || !ctx.has_focus(heading.id) || heading.hovered) return;
  if (!ui.is_rect_visible(heading.rect)) return;
  ui.painter().rect_stroke(heading.rect.expand(-0.75f), gui_core::CornerRadius::same(5), {1.0f, t.accent_strong},
                           gui_core::StrokeKind::Inside);
}

}  // namespace behavior_keyboard

namespace menu {

void popup_body(gui_core::Ui& popup, const MenuPopupContext& c, const Rows& rows) {
  gui_core::Context& ctx = popup.ctx();
  const Id nav_id = behavior_state::navigation_id(c.popup);
  const MenuNavigation old = behavior_state::load_menu_navigation(ctx, c.popup).value_or(MenuNavigation{});
  // Read before the record is reset below, which sets the request to 2, meaning none.
  const std::uint8_t old_pending = old.pending_focus;
  const float in_force = std::isfinite(old.width) ? std::max(old.width, kMinMenuWidth) : kMinMenuWidth;

  // Starts from the old record so that the row width stays in force during this pass. The reset
  // must be stored before rows() runs, because the rows add themselves to the stored copy.
  MenuNavigation fresh = old;
  fresh.rows.clear();
  fresh.pending_focus = 2;
  fresh.keyboard_closed = false;
  fresh.pass = ctx.pass_number();
  fresh.bar = c.bar;
  fresh.measured_width = 0.0f;
  // Moving the pointer hands the menu back to the pointer rules.
  if (ctx.pointer_delta() != gui_core::Vec2{}) fresh.keyboard_opened = false;
  ctx.memory().write(nav_id, fresh);

  std::optional<Id> root;
  // A submenu takes over the root heading of its parent, so every level of a menu refers to the
  // same heading; a top-level popup uses its own opener.
  if (c.parent) root = behavior_state::load_root_heading(ctx, *c.parent);
  behavior_state::store_root_heading(ctx, c.popup, root.value_or(c.opener));

  rows(popup);

  // Widths: the widest row of this pass is every row's width from the next.
  const auto measured = behavior_state::load_menu_navigation(ctx, c.popup);
  float new_width = kMinMenuWidth;
  if (measured && std::isfinite(measured->measured_width)) new_width = std::max(measured->measured_width, kMinMenuWidth);
  // The tolerance of half a unit keeps tiny differences in measurement from asking for a new pass
  // again and again.
  if (std::fabs(new_width - in_force) > 0.5f) {
    ctx.memory().update<MenuNavigation>(nav_id, [&](std::optional<MenuNavigation> n) {
      MenuNavigation v = n.value_or(MenuNavigation{});
      v.width = new_width;
      return v;
    });
    if (ctx.is_sizing_pass()) {
      ctx.request_discard("align menu row widths");
    } else {
      ctx.request_repaint();
    }
  }

  // Puts back the focus request that the reset cleared, for passes in which no row can take the
  // focus yet.
  auto keep_pending = [&] {
    ctx.memory().update<MenuNavigation>(nav_id, [&](std::optional<MenuNavigation> n) {
      MenuNavigation v = n.value_or(MenuNavigation{});
      v.pending_focus = old_pending;
      return v;
    });
  };
  // Keys reach the first pass of a frame only, so they are acted on there
  // even when that pass is thrown away; what they change lives on.
  if (ctx.is_sizing_pass() || !popup.clip_rect().is_positive()) {
    keep_pending();
    return;
  }
  if (consume_key_here(ctx, Key::Escape)) {
    behavior_state::close_submenu(popup, c);
    return;
  }
  const MenuNavigation now = behavior_state::load_menu_navigation(ctx, c.popup).value_or(MenuNavigation{});
  const std::optional<Id> focused = ctx.focused();
  // No focus at all, or focus on the opener, still counts as belonging to this popup, so the first
  // arrow key can enter the list.
  if (focused && *focused != c.opener &&
      std::none_of(now.rows.begin(), now.rows.end(), [&](const MenuNavEntry& e) { return e.id == *focused; })) {
    return;  // focus is in another popup, which handles the keys
  }

  std::uint8_t mode = 2;
  // ArrowDown uses these defaults unchanged, which is why its branch below is empty.
  bool backward = false;
  // A waiting focus request goes before the keys, and no key is consumed for it.
  if (old_pending == 0 || old_pending == 1) {
    mode = old_pending;
  } else if (consume_key_here(ctx, Key::Home)) {
    mode = 0;
  } else if (consume_key_here(ctx, Key::End)) {
    mode = 1;
  } else if (consume_key_here(ctx, Key::ArrowUp)) {
    backward = true;
  } else if (consume_key_here(ctx, Key::ArrowDown)) {
  } else if (consume_key_here(ctx, Key::ArrowLeft)) {
    // In a submenu ArrowLeft goes back one level; in a top-level menu it is passed on to the bar
    // to move to the neighbouring heading.
    if (c.parent) {
      behavior_state::close_submenu(popup, c);
    } else {
      behavior_state::bar_pass(popup, c, true);
    }
    return;
  } else if (consume_key_here(ctx, Key::ArrowRight)) {
    behavior_state::bar_pass(popup, c, false);
    return;
  } else {
    return;
  }

  if (const auto target = behavior_state::step_target(now.rows, focused, mode, backward)) {
    behavior_state::focus_row(ctx, *target);
  } else if (old_pending == 0 || old_pending == 1) {
    // No row could be chosen, for example because none is registered yet, so the request is tried
    // again in the next pass.
    keep_pending();
  }
  ctx.memory().update<MenuNavigation>(nav_id, [](std::optional<MenuNavigation> n) {
    MenuNavigation v = n.value_or(MenuNavigation{});
    v.keyboard_opened = true;
    return v;
  });
}

}  // namespace menu
}  // namespace arvel_kit
