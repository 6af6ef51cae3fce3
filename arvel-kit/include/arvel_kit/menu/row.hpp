#pragma once
// One menu row (icon or check mark, label, right-aligned shortcut) and the
// style every menu popup puts on its region before its rows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "arvel_kit/icons.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

struct MenuRow {
  std::string label;
  std::optional<gui_core::KeyboardShortcut> shortcut;
  bool enabled = true;
  // The check mark replaces the icon.
  bool checked = false;
  bool danger = false;
  // 0 normal; any other value tints the hover amber; 1 also colours label and icon.
  std::uint8_t attention = 0;
  Icon icon = kNoIcon;
};

namespace menu {

inline constexpr float kRowHeight = 28.0f;
inline constexpr float kMinMenuWidth = 232.0f;

MenuRow row_label(std::string_view text);
// A disabled row goes through add_row_enabled.
gui_core::Response row(gui_core::Ui& ui, const MenuRow& r);
gui_core::Response add_row_enabled(gui_core::Ui& ui, bool enabled, const MenuRow& r);
void apply_popup_style(gui_core::Style& style, const Theme& t);
// The shortcut as the row shows it: "Ctrl+Shift+S", "Ctrl+↑".
std::string shortcut_text(const gui_core::KeyboardShortcut& s);

}  // namespace menu
}  // namespace arvel_kit
