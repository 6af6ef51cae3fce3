// The View menu with its four preference submenus, and the Help menu.

#include <array>

#include "app_views/menus/menus.hpp"
#include "items.hpp"

namespace app::views::menus {
namespace {

using gui_core::Key;
using state::Command;

// One row of a preference submenu: the catalog key of its label, the value it stands for and its
// icon. choices() compares the value with the current setting and also wraps it into the row's
// command, so label and effect cannot drift apart.
template <class Value>
struct Choice {
  std::string_view key;
  Value value;
  arvel_kit::Icon icon;
};

// The appearance rows are not in the order of the values.
constexpr std::array<Choice<state::ThemeSetting>, 3> kThemes{{
    {"theme.system", state::ThemeSetting::system, 202},
    {"theme.dark", state::ThemeSetting::dark, 201},
    {"theme.light", state::ThemeSetting::light, 200},
}};
// All four rows share one icon number, so only the label and the mark on the current value tell
// them apart.
constexpr std::array<Choice<state::AccentSetting>, 4> kAccents{{
    {"accent.orange", state::AccentSetting::orange, 99},
    {"accent.teal", state::AccentSetting::teal, 99},
    {"accent.blue", state::AccentSetting::blue, 99},
    {"accent.graphite", state::AccentSetting::graphite, 99},
}};
constexpr std::array<Choice<state::PaperStyle>, 2> kPapers{{
    {"paper.theme", state::PaperStyle::match_theme, 98},
    {"paper.ivory", state::PaperStyle::studio_ivory, 54},
}};
// Each language in its own script, never translated; in the order of Locale.
constexpr std::array<std::string_view, 10> kLanguageNames{
    "English", "简体中文", "繁體中文", "日本語", "한국어", "Deutsch", "Français", "Español", "Português", "Русский",
};

// Builds one row per table entry, in table order, so reordering a table reorders its menu. make
// runs here for each row while the list is built, not when the row is picked. The last flag is
// true for the entry equal to current; a value that the table lacks leaves every row unmarked.
template <class Value, std::size_t N, class Make>
MenuItems choices(const std::array<Choice<Value>, N>& table, Value current, const arvel_kit::i18n::Catalog& catalog,
                  state::CommandList& commands, Make make) {
  MenuItems items;
  for (const auto& choice : table) {
    items.push_back(detail::row({catalog.text(choice.key), choice.icon, std::nullopt, true, choice.value == current},
                                detail::raise(commands, make(choice.value))));
  }
  return items;
}

}  // namespace

// The four submenu lambdas hold c by reference and build their rows only when drawn, so the marks
// show the view state of that moment. The context, with the view, catalog and command list it
// refers to, must therefore outlive the returned items.
MenuItems view_items(const MenuBarContext& c) {
  const auto& t = c.catalog;
  return {
      detail::submenu(t.text("menu.theme_sub"),
                      [&c](gui_core::Ui& ui) { draw_items(ui, theme_items(c.view, c.catalog, c.commands)); }),
      detail::submenu(t.text("menu.accent_sub"),
                      [&c](gui_core::Ui& ui) { draw_items(ui, accent_items(c.view, c.catalog, c.commands)); }),
      detail::submenu(t.text("menu.paper_sub"),
                      [&c](gui_core::Ui& ui) { draw_items(ui, paper_items(c.view, c.catalog, c.commands)); }),
      detail::submenu(t.text("menu.language_sub"),
                      [&c](gui_core::Ui& ui) { draw_items(ui, language_items(c.view, c.commands)); }),
      detail::separator(),
      detail::row({t.text("menu.auto_scroll"), 46, detail::plain(Key::F), true, c.view.follow_playhead},
                  detail::raise(c.commands, {Command::ToggleFollowPlayhead{}})),
      // The one row that changes view state itself: nothing to save or undo.
      detail::row({t.text("menu.reset_zoom"), 45},
                  [&c] {
                    // The two zooms are kept on different scales, so neither reset value can be
                    // reused for the other.
                    c.ui_state.score_zoom = 1000;
                    c.ui_state.grid.zoom = 1.0F;
                  }),
  };
}

MenuItems theme_items(const state::ViewModel& view, const arvel_kit::i18n::Catalog& catalog,
                      state::CommandList& commands) {
  return choices(kThemes, view.theme, catalog, commands,
                 [](state::ThemeSetting v) { return Command{Command::SetTheme{v}}; });
}

MenuItems accent_items(const state::ViewModel& view, const arvel_kit::i18n::Catalog& catalog,
                       state::CommandList& commands) {
  return choices(kAccents, view.accent, catalog, commands,
                 [](state::AccentSetting v) { return Command{Command::SetAccent{v}}; });
}

MenuItems paper_items(const state::ViewModel& view, const arvel_kit::i18n::Catalog& catalog,
                      state::CommandList& commands) {
  return choices(kPapers, view.paper_style, catalog, commands,
                 [](state::PaperStyle v) { return Command{Command::SetPaperStyle{v}}; });
}

// Takes no catalog, because the names are fixed. The loop index is cast straight to Locale: row 3,
// 日本語, sends the locale whose value is 3. Inserting a name anywhere but at the matching place in
// the enum makes each later row select the wrong language.
MenuItems language_items(const state::ViewModel& view, state::CommandList& commands) {
  MenuItems items;
  for (std::size_t i = 0; i < kLanguageNames.size(); ++i) {
    const auto locale = static_cast<state::Locale>(i);
    items.push_back(detail::row({kLanguageNames[i], 196, std::nullopt, true, view.locale == locale},
                                detail::raise(commands, {Command::SetLocale{locale}})));
  }
  return items;
}

// Both rows only raise a command; nothing is opened here. The settings shortcut is built from
// c.command, while the view menu's F stands alone.
MenuItems help_items(const MenuBarContext& c) {
  const auto& t = c.catalog;
  return {
      detail::row({t.text("menu.settings"), 195, detail::keys(c.command, Key::Comma)},
                  detail::raise(c.commands, {Command::OpenSettings{}})),
      detail::separator(),
      detail::row({t.text("menu.about"), 132}, detail::raise(c.commands, {Command::OpenAbout{}})),
  };
}

}  // namespace app::views::menus
