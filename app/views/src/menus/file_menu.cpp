// The File menu and its recent-files submenu. Opening rows go through the
// dispatcher's unsaved-changes guard; the menu never asks itself.

#include <algorithm>
#include <cctype>

#include "app_views/menus/menus.hpp"
#include "items.hpp"

namespace app::views::menus {
namespace {

using gui_core::Key;
using state::Command;

// The length test must come first: with a tail longer than the text, the iterator below would
// start before the text begins.
bool ends_with_ascii_nocase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()),
                    [](char a, char b) {
                      // std::tolower is undefined for negative values other than EOF, and a plain
                      // char may be negative for bytes outside ASCII, as in UTF-8 paths. Hence the
                      // cast.
                      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    });
}

}  // namespace

// Cuts after the last slash or backslash, whichever comes later, so both path styles work on each
// platform: "songs/a.mid" and "songs\a.mid" both give "a.mid". A path without a separator is
// returned whole, and one that ends in a separator gives an empty label.
std::string recent_label(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Goes by the ending alone and doesn't look at the file itself. Case is ignored, so "A.MID"
// matches; other endings get the icon that the row for opening audio uses.
arvel_kit::Icon recent_icon(std::string_view path) {
  if (ends_with_ascii_nocase(path, ".tmbx")) return 56;
  if (ends_with_ascii_nocase(path, ".mid")) return 115;
  return 57;
}

// The rows that create or open something, and the quit row, are enabled in every state; saving and
// exporting need a score. The two audio rows raise the same command and differ in its flag, false
// for the song and true for the stem.
MenuItems file_items(const MenuBarContext& c) {
  using detail::keys;
  using detail::raise;
  const auto& t = c.catalog;
  auto& out = c.commands;
  const bool score = c.score_loaded;
  return {
      detail::row({t.text("menu.new_blank"), 55, keys(c.command, Key::N)}, raise(out, {Command::NewBlank{}})),
      detail::row({t.text("menu.open_demo"), 217}, raise(out, {Command::OpenDemo{}})),
      detail::separator(),
      detail::row({t.text("menu.open_audio"), 57, keys(c.command, Key::O)}, raise(out, {Command::OpenAudio{false}})),
      detail::row({t.text("menu.open_stem"), 102}, raise(out, {Command::OpenAudio{true}})),
      detail::row({t.text("menu.open_midi"), 115}, raise(out, {Command::ImportMidi{}})),
      detail::row({t.text("menu.open_project"), 50}, raise(out, {Command::OpenProject{}})),
      detail::submenu(t.text("menu.recent"),
                      [&c](gui_core::Ui& ui) { draw_items(ui, recent_items(c.view.recent_files, c.catalog, c.commands)); }),
      detail::separator(),
      detail::row({t.text("menu.save_project"), 65, keys(c.command, Key::S), score}, raise(out, {Command::SaveProject{}})),
      detail::row({t.text("menu.save_project_as"), 55, keys(c.command_shift, Key::S), score},
                  raise(out, {Command::SaveProjectAs{}})),
      detail::separator(),
      detail::row({t.text("menu.export_pdf"), 64, keys(c.command, Key::E), score}, raise(out, {Command::ExportPdf{}})),
      detail::row({t.text("menu.export_midi"), 115, std::nullopt, score}, raise(out, {Command::ExportMidi{}})),
      detail::separator(),
      detail::row({t.text("menu.quit"), 28, keys(c.command, Key::Q)}, raise(out, {Command::Quit{}})),
  };
}

// The list is shown in the order given, so the caller decides which entry comes first, and entries
// past kRecentShown are left out.
MenuItems recent_items(std::span<const std::string> recent, const arvel_kit::i18n::Catalog& catalog,
                       state::CommandList& commands) {
  MenuItems items;
  if (recent.empty()) {
    // A disabled row explains the empty list. It has no callback, which draw_items allows for by
    // testing on_click before calling it.
    items.push_back(detail::row({catalog.text("menu.recent_empty"), 197, std::nullopt, false}, nullptr));
    return items;
  }
  // Taking more elements than a span holds is undefined, so the count is capped at its size: with
  // three paths and a larger limit, three are taken.
  for (const std::string& path : recent.first(std::min(recent.size(), kRecentShown))) {
    items.push_back(
        detail::row({recent_label(path), recent_icon(path)}, detail::raise(commands, {Command::OpenPath{path}})));
  }
  return items;
}

}  // namespace app::views::menus
