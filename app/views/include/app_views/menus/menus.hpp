#pragma once
// The title bar's menu strip and its menus. The kit draws the bar, the
// headings, the rows and submenu rows and runs their keyboard navigation;
// this supplies the labels, the enable and check rules and the command of
// every row. Rows only raise commands, except View > Reset Zoom, which
// writes the zoom of the view state.

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app_state/app_state.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/menu/row.hpp"
#include "gui_core/ui.hpp"

namespace app::views::menus {

// Draws the updater's own Help row; true when it was activated. Left empty
// while the program has no updater to show.
using UpdaterRow = std::function<bool(gui_core::Ui&)>;

// What the title bar hands the menus for one pass. References only.
struct MenuBarContext {
  const state::ViewModel& view;
  const arvel_kit::i18n::Catalog& catalog;
  state::CommandList& commands;
  state::UiState& ui_state;
  bool score_loaded = false;
  bool selection_not_empty = false;
  // Audio metadata or a score.
  bool content_present = false;
  // Shown as Ctrl on Linux.
  gui_core::Modifiers command{};
  gui_core::Modifiers command_shift{};
  UpdaterRow updater_row;

  static MenuBarContext make(const state::ViewModel& view, const arvel_kit::i18n::Catalog& catalog,
                             state::UiState& ui_state, state::CommandList& commands);
};

// One entry of a menu: a row with what a click does, a row that opens a
// submenu, or a separator.
struct MenuItem {
  enum class Kind : std::uint8_t { Row, Submenu, Separator };
  Kind kind = Kind::Row;
  arvel_kit::MenuRow row;
  std::function<void()> on_click;
  std::function<void(gui_core::Ui&)> submenu;
};
using MenuItems = std::vector<MenuItem>;

// The strip of the five headings File, Edit, Playback, View and Help.
void menu_bar(gui_core::Ui& ui, const MenuBarContext& c);
void file_heading(gui_core::Ui& ui, const MenuBarContext& c);
void edit_heading(gui_core::Ui& ui, const MenuBarContext& c);
void playback_heading(gui_core::Ui& ui, const MenuBarContext& c);
void view_heading(gui_core::Ui& ui, const MenuBarContext& c);
void help_heading(gui_core::Ui& ui, const MenuBarContext& c);

// The translated heading labels in strip order.
std::vector<std::string> heading_labels(const arvel_kit::i18n::Catalog& catalog);

// One row; true when it was chosen (the menu chain closes with it). A
// disabled row is greyed and cannot be chosen.
bool menu_row(gui_core::Ui& ui, const arvel_kit::MenuRow& row);
void draw_items(gui_core::Ui& ui, const MenuItems& items);

// The menus' entries, top to bottom.
MenuItems file_items(const MenuBarContext& c);
MenuItems recent_items(std::span<const std::string> recent, const arvel_kit::i18n::Catalog& catalog,
                       state::CommandList& commands);
MenuItems edit_items(const MenuBarContext& c);
MenuItems playback_items(const MenuBarContext& c);
MenuItems loop_items(const arvel_kit::i18n::Catalog& catalog, bool loop_enabled, bool content_present,
                     state::CommandList& commands, bool loop_set);
MenuItems speed_items(const engine::domain::SessionState& session, state::CommandList& commands);
MenuItems view_items(const MenuBarContext& c);
MenuItems theme_items(const state::ViewModel& view, const arvel_kit::i18n::Catalog& catalog,
                      state::CommandList& commands);
MenuItems accent_items(const state::ViewModel& view, const arvel_kit::i18n::Catalog& catalog,
                       state::CommandList& commands);
MenuItems paper_items(const state::ViewModel& view, const arvel_kit::i18n::Catalog& catalog,
                      state::CommandList& commands);
MenuItems language_items(const state::ViewModel& view, state::CommandList& commands);
MenuItems help_items(const MenuBarContext& c);

// The last component of a recent path ("/" or "\" separated) and its icon
// by extension: project, MIDI, else audio.
std::string recent_label(std::string_view path);
arvel_kit::Icon recent_icon(std::string_view path);

// How many recent files the submenu lists.
inline constexpr std::size_t kRecentShown = 8;

}  // namespace app::views::menus

namespace app::views::shell {

// The look of the strip that holds the headings: flat headings 26 points
// high with the theme's hover and open fills, one point between them.
gui_core::StylePtr menu_strip_style(const arvel_kit::Theme& theme, const gui_core::Style& base);

}  // namespace app::views::shell
