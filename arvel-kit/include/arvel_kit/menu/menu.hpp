#pragma once
// The menu system: a bar of headings, headings and submenu rows that open
// popups, and the popup frame and body with their keyboard navigation. The
// application supplies the callbacks that draw its headings and rows.

#include <functional>
#include <string_view>

#include "arvel_kit/menu/menu_bar.hpp"
#include "arvel_kit/menu/navigation.hpp"
#include "arvel_kit/menu/row.hpp"

namespace arvel_kit::menu {

using Rows = std::function<void(gui_core::Ui&)>;

// Styles `popup` as a menu, gives it the aligned row width and runs the body.
void popup_frame(gui_core::Ui& popup, const Theme& t, const MenuPopupContext& c, const Rows& rows);
void popup_body(gui_core::Ui& popup, const MenuPopupContext& c, const Rows& rows);
// A heading when `ui` is outside a kit popup, else a submenu row.
gui_core::Response submenu_button(gui_core::Ui& ui, std::string_view label, const Rows& rows);
// The headings callback draws each heading with submenu_button.
gui_core::Response bar(gui_core::Ui& ui, const Rows& headings);
// A menu at the pointer, once gui_core::popup::open_at_pointer opened it (a
// secondary click, a long touch): rows and submenu rows as in any menu. A
// chosen row, a press outside the menu and its submenus, or Escape closes
// it; Escape gives the keyboard focus back to `owner`. True while shown.
bool context_menu(gui_core::Ui& ui, gui_core::Id popup, gui_core::Id owner, const Rows& rows);

}  // namespace arvel_kit::menu
