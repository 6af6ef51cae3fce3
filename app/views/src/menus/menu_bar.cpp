// The strip of five headings and the drawing of menu entries. Help begins
// with the updater's own row, there once the updater has started.

#include <array>
#include <memory>

#include "app_views/menus/menus.hpp"
#include "arvel_kit/components/settings_row.hpp"
#include "arvel_kit/menu/menu.hpp"
#include "arvel_kit/theme.hpp"
#include "update_kit/ui/dialog.hpp"

namespace app::views::menus {
namespace {

namespace kit = arvel_kit;
using gui_core::Ui;

// The order is tied to the numbers the five heading functions pass, 0 for File up to 4 for Help.
// Moving a key without its number would put a menu under the wrong heading.
constexpr std::array<std::string_view, 5> kHeadingKeys{"menu.file", "menu.edit", "menu.playback", "menu.view",
                                                       "menu.help"};

void heading(Ui& ui, const MenuBarContext& c, std::size_t index, const std::function<void(Ui&)>& body) {
  kit::menu::submenu_button(ui, c.catalog.text(kHeadingKeys[index]), body);
}

}  // namespace

// Gathers what the menus need to know for one drawing. The flags are worked out here once, so a
// change of score or selection shows after the context is made again. The command list is kept by
// reference, as the row callbacks push into it.
MenuBarContext MenuBarContext::make(const state::ViewModel& view, const kit::i18n::Catalog& catalog,
                                    state::UiState& ui_state, state::CommandList& commands) {
  MenuBarContext c{view, catalog, commands, ui_state, false, false, false, {}, {}, {}};
  c.score_loaded = view.project.score.has_value();
  c.selection_not_empty = !ui_state.selection.empty();
  // Either audio or a score counts as content, so a score without a recording still enables the
  // transport rows.
  c.content_present = view.project.audioMetadata.has_value() || c.score_loaded;
  c.command.command = true;
  c.command_shift.command = true;
  c.command_shift.shift = true;
  // A callable that draws and handles its own row, so the Help menu needs no command for it.
  c.updater_row = update_kit::ui::dialog::menu_item;
  return c;
}

// The title bar measures these to reserve room for the strip. They come from the same keys as the
// drawn headings, so the measured texts match those on screen in each language.
std::vector<std::string> heading_labels(const kit::i18n::Catalog& catalog) {
  std::vector<std::string> out;
  for (std::string_view key : kHeadingKeys) out.emplace_back(catalog.text(key));
  return out;
}

// The style is set inside a scope so that the strip's narrow spacing and colours end with it, and
// before the bar is begun so that the headings pick it up.
void menu_bar(Ui& ui, const MenuBarContext& c) {
  ui.scope([&](Ui& scope) {
    scope.set_style(shell::menu_strip_style(kit::theme::for_ui(scope), scope.style()));
    kit::menu::bar(scope, [&](Ui& strip) {
      file_heading(strip, c);
      edit_heading(strip, c);
      playback_heading(strip, c);
      view_heading(strip, c);
      help_heading(strip, c);
    });
  });
}

// The items are built inside the popup's body, so a list is made when its menu is drawn. The four
// heading functions below follow the same pattern.
void file_heading(Ui& ui, const MenuBarContext& c) {
  heading(ui, c, 0, [&](Ui& popup) { draw_items(popup, file_items(c)); });
}
void edit_heading(Ui& ui, const MenuBarContext& c) {
  heading(ui, c, 1, [&](Ui& popup) { draw_items(popup, edit_items(c)); });
}
void playback_heading(Ui& ui, const MenuBarContext& c) {
  heading(ui, c, 2, [&](Ui& popup) { draw_items(popup, playback_items(c)); });
}
void view_heading(Ui& ui, const MenuBarContext& c) {
  heading(ui, c, 3, [&](Ui& popup) { draw_items(popup, view_items(c)); });
}
void help_heading(Ui& ui, const MenuBarContext& c) {
  // The updater's callable may be empty, and calling an empty std::function throws, hence the
  // test.
  heading(ui, c, 4, [&](Ui& popup) {
    // The updater's row comes first and handles its own activation.
    if (c.updater_row) c.updater_row(popup);
    draw_items(popup, help_items(c));
  });
}

bool menu_row(Ui& ui, const kit::MenuRow& row) { return kit::menu::add_row_enabled(ui, row.enabled, row).clicked; }

// Draws the entries in order and runs a chosen row's callback on the spot, in the middle of the
// loop. That suits callbacks that just queue a command; one that altered this list would upset the
// iteration.
void draw_items(Ui& ui, const MenuItems& items) {
  for (const MenuItem& item : items) {
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        kit::divider::horizontal(ui);
        break;
      case MenuItem::Kind::Submenu:
        // Just the label and the body are used here, so an icon or a disabled state set on a
        // submenu's row would have no effect.
        kit::menu::submenu_button(ui, item.row.label, item.submenu);
        break;
      case MenuItem::Kind::Row:
        if (menu_row(ui, item.row) && item.on_click) item.on_click();
        break;
    }
  }
}

}  // namespace app::views::menus

namespace app::views::shell {

// Works on a copy of the base style, so the style passed in keeps its values. The four states
// share one radius and have no stroke, which keeps a heading's outline the same as the pointer
// moves over it.
gui_core::StylePtr menu_strip_style(const arvel_kit::Theme& theme, const gui_core::Style& base) {
  auto style = std::make_shared<gui_core::Style>(base);
  gui_core::WidgetStates& w = style->visuals.widgets;
  const gui_core::CornerRadius radius = gui_core::CornerRadius::same(5);
  for (gui_core::WidgetVisuals* v : {&w.inactive, &w.hovered, &w.active, &w.open}) {
    v->bg_stroke = {};
    v->corner_radius = radius;
  }
  // Both fills of a state get the same colour, so the look doesn't depend on which of them a
  // widget paints. The active state isn't assigned here and keeps the base style's fills.
  w.inactive.bg_fill = w.inactive.weak_bg_fill = gui_core::Color32{};
  w.hovered.bg_fill = w.hovered.weak_bg_fill = theme.hover;
  w.open.bg_fill = w.open.weak_bg_fill = theme.accent_soft;
  style->spacing.item_spacing.x = 1.0F;
  style->spacing.button_padding = {7.0F, 3.0F};
  style->spacing.interact_size_y = 26.0F;
  return style;
}

}  // namespace app::views::shell
