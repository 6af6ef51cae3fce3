/*
 * Builds the MenuItem values that the menus collect into lists and draw_items later turns into
 * widgets. A row pairs its description with a callback, usually one from raise that queues a
 * command, while a submenu carries a body that draws its own entries.
 */
#pragma once
// Small makers of menu entries shared by the menus.

#include <functional>
#include <optional>
#include <string_view>

#include "app_views/menus/menus.hpp"

namespace app::views::menus::detail {

// Lives for the length of a call to row. The label is a view, so the text behind it, such as a
// temporary string, has to last until that call returns.
struct RowSpec {
  // Not explicit, so callers can write a braced list and stop after the last value they need.
  RowSpec(std::string_view text, arvel_kit::Icon icon_id = arvel_kit::kNoIcon,
          std::optional<gui_core::KeyboardShortcut> combo = std::nullopt, bool on = true, bool check = false)
      : label(text), icon(icon_id), shortcut(combo), enabled(on), checked(check) {}
  std::string_view label;
  arvel_kit::Icon icon;
  std::optional<gui_core::KeyboardShortcut> shortcut;
  bool enabled;
  bool checked;
};

inline MenuItem row(const RowSpec& spec, std::function<void()> on_click) {
  MenuItem item;
  item.row = arvel_kit::menu::row_label(spec.label);
  item.row.icon = spec.icon;
  item.row.shortcut = spec.shortcut;
  item.row.enabled = spec.enabled;
  item.row.checked = spec.checked;
  item.on_click = std::move(on_click);
  return item;
}

inline MenuItem submenu(std::string_view label, std::function<void(gui_core::Ui&)> body) {
  MenuItem item;
  item.kind = MenuItem::Kind::Submenu;
  item.row = arvel_kit::menu::row_label(label);
  item.submenu = std::move(body);
  return item;
}

inline MenuItem separator() {
  MenuItem item;
  item.kind = MenuItem::Kind::Separator;
  return item;
}

// A click that raises `command`.
inline std::function<void()> raise(state::CommandList& commands, state::Command command) {
  // The list is held by reference and must outlive the callback; the command is held by value.
  return [&commands, command = std::move(command)] { state::push_command(commands, command); };
}

inline gui_core::KeyboardShortcut keys(gui_core::Modifiers modifiers, gui_core::Key key) { return {modifiers, key}; }
inline gui_core::KeyboardShortcut plain(gui_core::Key key) { return {{}, key}; }

}  // namespace app::views::menus::detail
