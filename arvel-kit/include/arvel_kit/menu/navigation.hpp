#pragma once
// Menu navigation records in per-id memory and the operations on them that
// the menu bar, headings, submenu rows and popup bodies share.

#include <cstdint>
#include <optional>
#include <vector>

#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

struct MenuNavEntry {
  gui_core::Id id;
  bool enabled = true;
  friend bool operator==(const MenuNavEntry&, const MenuNavEntry&) = default;
};

struct MenuNavigation {
  std::vector<MenuNavEntry> rows;
  std::uint64_t pass = 0;
  std::optional<gui_core::Id> bar;
  float measured_width = 0.0f;
  float width = 0.0f;
  bool keyboard_opened = false;
  bool keyboard_closed = false;
  // 0 first enabled row, 1 last enabled row, 2 nothing pending.
  std::uint8_t pending_focus = 2;
  friend bool operator==(const MenuNavigation&, const MenuNavigation&) = default;
};

struct MenuBarNavigation {
  std::vector<MenuNavEntry> headings;
  gui_core::Id hover_target;
  // 2 no hover switch in this pass, 1 switched at once, 0 switch deferred.
  std::uint8_t hover_state = 2;
  std::uint64_t pass = 0;
  std::optional<gui_core::Id> keyboard_target;
  std::optional<gui_core::Id> refocus_heading;
  gui_core::Id refocus_id;
  std::optional<gui_core::Vec2> pointer;
  friend bool operator==(const MenuBarNavigation&, const MenuBarNavigation&) = default;
};

struct MenuPopupContext {
  gui_core::Id opener;
  gui_core::Id popup;
  std::optional<gui_core::Id> parent;
  std::optional<gui_core::Id> bar;
};

// The GUI's record of which item of a menu is open, and when the menu was
// last shown; an item of a menu not shown in the previous pass is forgotten.
struct MenuState {
  std::optional<gui_core::Id> open_item;
  std::uint64_t shown_pass = 0;
};

struct HeadingResponse {
  gui_core::Response response;
  // 2 after an activation, else 0.
  std::uint8_t state = 0;
};

namespace behavior_state {
gui_core::Id navigation_id(gui_core::Id popup);
gui_core::Id bar_navigation_id(gui_core::Id bar);
// The stored width, at least 232.
float menu_width(const gui_core::Context& ctx, gui_core::Id popup);
std::optional<MenuNavigation> load_menu_navigation(const gui_core::Context& ctx, gui_core::Id popup);
std::optional<MenuBarNavigation> load_bar_navigation(const gui_core::Context& ctx, gui_core::Id bar);
std::optional<gui_core::Id> load_root_heading(const gui_core::Context& ctx, gui_core::Id popup);
std::optional<std::vector<MenuNavEntry>> load_complete_headings(const gui_core::Context& ctx, gui_core::Id bar);
void store_bar_navigation(gui_core::Context& ctx, gui_core::Id bar, const MenuBarNavigation& nav);
void store_root_heading(gui_core::Context& ctx, gui_core::Id popup, gui_core::Id heading);
void store_complete_headings(gui_core::Context& ctx, gui_core::Id bar, std::vector<MenuNavEntry> list);
void register_row(gui_core::Context& ctx, gui_core::Id popup, gui_core::Id row, bool enabled);
void record_row_width(gui_core::Context& ctx, gui_core::Id popup, float width);
// mode: 0 first, 1 last, 2 step.
std::optional<gui_core::Id> step_target(const std::vector<MenuNavEntry>& list, std::optional<gui_core::Id> current,
                                        std::uint8_t mode, bool backward);
void focus_row(gui_core::Context& ctx, gui_core::Id id);
void mark_submenu_open(gui_core::Context& ctx, gui_core::Id navigation, std::uint8_t mode);
void clear_submenu_open(gui_core::Context& ctx, gui_core::Id popup);
void open_submenu(gui_core::Ui& ui, const gui_core::Response& button, bool in_menu, gui_core::Id popup, bool opened);
void close_submenu(gui_core::Ui& ui, const MenuPopupContext& c);
void sync_open_state(gui_core::Ui& ui, gui_core::Id button, gui_core::Id popup, bool keyboard_activated,
                     bool was_open);
void bar_pass(gui_core::Ui& ui, const MenuPopupContext& c, bool backward);

// The GUI's per-menu record.
MenuState load_menu_state(const gui_core::Context& ctx, gui_core::Id menu);
void set_open_item(gui_core::Context& ctx, gui_core::Id menu, std::optional<gui_core::Id> item);
void mark_shown(gui_core::Context& ctx, gui_core::Id menu);
bool shown_recently(const gui_core::Context& ctx, gui_core::Id menu);
}  // namespace behavior_state

namespace behavior_menu {
// Both do nothing outside a kit popup.
void register_row(gui_core::Ui& ui, const gui_core::Response& r);
void record_width(gui_core::Ui& ui, float width);
HeadingResponse heading_response(gui_core::Context& ctx, const gui_core::Response& r, gui_core::Id popup);
void raise_popup(gui_core::Context& ctx, gui_core::Id popup, bool force);
// The popup context of the kit popup that `ui` lies in.
std::optional<MenuPopupContext> enclosing_popup(const gui_core::Ui& ui);
}  // namespace behavior_menu

namespace behavior_keyboard {
// Returns the focus mode for the popup (0 first row, 1 last row).
std::uint8_t open_keys(gui_core::Ui& ui, const gui_core::Response& button, bool in_menu, bool& opened);
void paint_focus_ring(gui_core::Ui& ui, const gui_core::Response& heading, const Theme& t, bool was_open);
}  // namespace behavior_keyboard

namespace behavior_bar {
void raise_open_chain(gui_core::Context& ctx, gui_core::Id popup);
}  // namespace behavior_bar

namespace menu {
// Removes every press of `key` without Ctrl or Command; true when one was removed.
bool consume_key(gui_core::Context& ctx, gui_core::Key key, gui_core::Id viewport);
bool consume_key_here(gui_core::Context& ctx, gui_core::Key key);
void request_focus(gui_core::Context& ctx, gui_core::Id id);
}  // namespace menu

}  // namespace arvel_kit
