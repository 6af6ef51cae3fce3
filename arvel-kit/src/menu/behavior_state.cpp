/*
 * Keeps menu state between passes in the GUI context's memory, under keys hashed from a popup, bar
 * or menu id, so callers need to hold nothing but ids. A popup has a record of rows, widths and
 * keyboard flags, a bar has its headings and keyboard target, and a menu has its open item and the
 * pass that last showed it. Changes are made on a copy that is then written back. An open item is
 * dropped once its menu misses a pass, so mark_shown has to run in every pass that draws the menu.
 */
#include <algorithm>
#include <cmath>

#include "arvel_kit/menu/menu.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "internal.hpp"

namespace arvel_kit {
namespace behavior_state {

using gui_core::Context;
using gui_core::Id;

Id navigation_id(Id popup) { return kit_glue::hash_str(popup, "arvel-menu-navigation"); }
Id bar_navigation_id(Id bar) { return kit_glue::hash_str(bar, "arvel-menu-bar-navigation"); }

namespace {
Id root_heading_id(Id popup) { return kit_glue::hash_str(navigation_id(popup), "root-heading"); }
Id complete_id(Id bar) { return kit_glue::hash_str(bar_navigation_id(bar), "complete"); }
Id menu_state_id(Id menu) { return kit_glue::hash_str(menu, "menu_state"); }

template <class F>
void update_nav(Context& ctx, Id popup, F&& f) {
  ctx.memory().update<MenuNavigation>(navigation_id(popup), [&](std::optional<MenuNavigation> old) {
    MenuNavigation n = old.value_or(MenuNavigation{});
    f(n);
    return n;
  });
}
}  // namespace

float menu_width(const Context& ctx, Id popup) {
  const auto nav = load_menu_navigation(ctx, popup);
  // The negated comparison also catches NaN, which falls back to the minimum like a missing
  // record.
  if (!nav || !(nav->width >= menu::kMinMenuWidth)) return menu::kMinMenuWidth;
  return nav->width;
}

std::optional<MenuNavigation> load_menu_navigation(const Context& ctx, Id popup) {
  return ctx.memory().read<MenuNavigation>(navigation_id(popup));
}
std::optional<MenuBarNavigation> load_bar_navigation(const Context& ctx, Id bar) {
  return ctx.memory().read<MenuBarNavigation>(bar_navigation_id(bar));
}
std::optional<Id> load_root_heading(const Context& ctx, Id popup) {
  return ctx.memory().read<Id>(root_heading_id(popup));
}
std::optional<std::vector<MenuNavEntry>> load_complete_headings(const Context& ctx, Id bar) {
  return ctx.memory().read<std::vector<MenuNavEntry>>(complete_id(bar));
}
void store_bar_navigation(Context& ctx, Id bar, const MenuBarNavigation& nav) {
  ctx.memory().write(bar_navigation_id(bar), nav);
}
void store_root_heading(Context& ctx, Id popup, Id heading) { ctx.memory().write(root_heading_id(popup), heading); }
void store_complete_headings(Context& ctx, Id bar, std::vector<MenuNavEntry> list) {
  ctx.memory().write(complete_id(bar), std::move(list));
}

namespace {

// Rows and widths register only into the popup's record of this pass; a popup
// without a record is not open.
template <class Edit>
void update_this_pass(Context& ctx, Id popup, Edit&& edit) {
  const Id key = navigation_id(popup);
  // Returning here keeps the update below from creating a default record for a popup that has
  // none.
  if (!ctx.memory().read<MenuNavigation>(key)) return;
  const std::uint64_t pass = ctx.pass_number();
  ctx.memory().update<MenuNavigation>(key, [&](std::optional<MenuNavigation> old) {
    MenuNavigation n = old.value_or(MenuNavigation{});
    if (n.pass == pass) edit(n);
    return n;
  });
}

}  // namespace

void register_row(Context& ctx, Id popup, Id row, bool enabled) {
  update_this_pass(ctx, popup, [&](MenuNavigation& n) {
    // A row registered twice keeps its first position and takes the newer enabled flag, so
    // keyboard order stays the order of first registration.
    auto it = std::find_if(n.rows.begin(), n.rows.end(), [&](const MenuNavEntry& e) { return e.id == row; });
    if (it != n.rows.end()) {
      it->enabled = enabled;
    } else {
      n.rows.push_back({row, enabled});
    }
  });
}

void record_row_width(Context& ctx, Id popup, float width) {
  // An infinite width would stick as the maximum for the rest of the pass.
  if (!std::isfinite(width)) return;
  update_this_pass(ctx, popup, [&](MenuNavigation& n) {
    if (!std::isfinite(n.measured_width) || n.measured_width < width) n.measured_width = width;
  });
}

// Mode 0 picks the first enabled entry, mode 1 the last, and other modes step from `current` with
// wrap-around. Disabled entries are left out before indexing, so a step skips them.
std::optional<Id> step_target(const std::vector<MenuNavEntry>& list, std::optional<Id> current, std::uint8_t mode,
                              bool backward) {
  std::vector<Id> on;
  for (const auto& e : list)
    if (e.enabled) on.push_back(e.id);
  if (on.empty()) return std::nullopt;
  if (mode == 0) return on.front();
  if (mode == 1) return on.back();
  const auto it = current ? std::find(on.begin(), on.end(), *current) : on.end();
  // A current entry that is missing or disabled has no position, so stepping enters the list from
  // the end it would come from.
  if (it == on.end()) return backward ? on.back() : on.front();
  const auto i = static_cast<std::size_t>(it - on.begin());
  const std::size_t n = on.size();
  // Adding n first keeps the unsigned index from wrapping below zero: with three entries, backward
  // from 0 gives (0 + 3 - 1) % 3 = 2.
  return on[backward ? (i + n - 1) % n : (i + 1) % n];
}

void focus_row(Context& ctx, Id id) {
  menu::request_focus(ctx, id);
  ctx.request_repaint();
}

// Takes the key from navigation_id, not the popup id that clear_submenu_open takes; a raw popup id
// would write to a record the loaders do not read.
void mark_submenu_open(Context& ctx, Id navigation, std::uint8_t mode) {
  ctx.memory().update<MenuNavigation>(navigation, [&](std::optional<MenuNavigation> old) {
    MenuNavigation n = old.value_or(MenuNavigation{});
    n.keyboard_opened = true;
    n.keyboard_closed = false;
    n.pending_focus = mode;
    return n;
  });
}

void clear_submenu_open(Context& ctx, Id popup) {
  update_nav(ctx, popup, [](MenuNavigation& n) {
    n.keyboard_opened = false;
    n.keyboard_closed = true;
  });
}

void open_submenu(gui_core::Ui& ui, const gui_core::Response& button, bool in_menu, Id popup, bool opened) {
  if (!opened) return;
  Context& ctx = ui.ctx();
  menu::request_focus(ctx, button.id);
  ctx.request_repaint();
  // Inside a menu the submenu opens as the open item of the enclosing popup; elsewhere the context
  // opens the popup directly.
  if (in_menu) {
    if (const auto* tag = menu::detail::popup_tag(ui)) set_open_item(ctx, tag->context.popup, button.id);
  } else {
    ctx.open_popup(popup);
  }
}

void close_submenu(gui_core::Ui& ui, const MenuPopupContext& c) {
  Context& ctx = ui.ctx();
  if (c.parent) {
    const MenuState s = load_menu_state(ctx, *c.parent);
    if (s.open_item && shown_recently(ctx, *c.parent)) set_open_item(ctx, *c.parent, std::nullopt);
  }
  ctx.close_popup(c.popup);
  // Besides ending the keyboard-opened state, this sets keyboard_closed, which stops
  // sync_open_state from putting the submenu back.
  clear_submenu_open(ctx, c.popup);
  menu::request_focus(ctx, c.opener);
  ctx.request_repaint();
}

void sync_open_state(gui_core::Ui& ui, Id button, Id popup, bool keyboard_activated, bool was_open) {
  // Activating the button of an open submenu by keyboard must not have its effect undone by
  // setting the open item again.
  if (keyboard_activated && was_open) return;
  const auto* tag = menu::detail::popup_tag(ui);
  if (tag == nullptr) return;
  const auto nav = load_menu_navigation(ui.ctx(), popup);
  if (!nav || !nav->keyboard_opened || nav->keyboard_closed) return;
  // Only a submenu still on screen is kept: one left behind when its chain
  // closed (such as by moving to another heading) must not come back with it.
  if (!shown_recently(ui.ctx(), popup)) return;
  // The GUI closes a submenu when the pointer rests over another row; one
  // opened from the keyboard stays until it is closed from the keyboard.
  set_open_item(ui.ctx(), tag->context.popup, button);
}

void bar_pass(gui_core::Ui& ui, const MenuPopupContext& c, bool backward) {
  if (!c.bar) return;
  Context& ctx = ui.ctx();
  std::vector<MenuNavEntry> headings;
  if (auto done = load_complete_headings(ctx, *c.bar)) {
    headings = std::move(*done);
  } else if (auto nav = load_bar_navigation(ctx, *c.bar)) {
    headings = nav->headings;
  }
  Id current = c.opener;
  // Within a submenu the opener is a row, not a heading, so the heading stored for the parent
  // popup is the one to step from.
  if (c.parent) {
    if (auto root = load_root_heading(ctx, *c.parent)) current = *root;
  }
  const auto target = step_target(headings, current, 2, backward);
  if (!target) return;
  // The popup id is derived from the heading id, so this must hash the same way as the code that
  // opens the heading's popup.
  ctx.close_popup(kit_glue::hash_str(current, "popup"));
  // Loading the record again before changing it keeps its other fields, including the headings.
  MenuBarNavigation nav = load_bar_navigation(ctx, *c.bar).value_or(MenuBarNavigation{});
  nav.keyboard_target = *target;
  store_bar_navigation(ctx, *c.bar, nav);
  menu::request_focus(ctx, *target);
  ctx.request_repaint();
}

// A menu last shown in pass 7 keeps its open item in pass 8 (7 + 1 < 8 is false) and loses it in
// pass 9. The reset affects the returned copy; memory changes when a caller writes it back.
MenuState load_menu_state(const Context& ctx, Id menu) {
  MenuState s = ctx.memory().read<MenuState>(menu_state_id(menu)).value_or(MenuState{});
  if (s.shown_pass + 1 < ctx.pass_number()) s.open_item.reset();
  return s;
}

void set_open_item(Context& ctx, Id menu, std::optional<Id> item) {
  MenuState s = load_menu_state(ctx, menu);
  s.open_item = item;
  ctx.memory().write(menu_state_id(menu), s);
}

void mark_shown(Context& ctx, Id menu) {
  // Loading before stamping the pass matters: a menu that returns after a gap has its old open
  // item cleared here, whereas a fresh stamp would make it look current.
  MenuState s = load_menu_state(ctx, menu);
  s.shown_pass = ctx.pass_number();
  ctx.memory().write(menu_state_id(menu), s);
}

bool shown_recently(const Context& ctx, Id menu) {
  const auto s = ctx.memory().read<MenuState>(menu_state_id(menu));
  return s && s->shown_pass + 1 >= ctx.pass_number();
}

}  // namespace behavior_state
}  // namespace arvel_kit
