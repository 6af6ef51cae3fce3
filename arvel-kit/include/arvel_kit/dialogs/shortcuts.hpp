#pragma once
// The keyboard reference sheet: a search field, category chips and the
// shortcut rows of each group with their keys drawn as key caps, in their
// Linux spelling (Ctrl for Cmd, Alt for Option).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arvel_kit/dialogs/strings.hpp"
#include "arvel_kit/icons.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

struct ShortcutRow {
  // Alternatives separated by " / ", keys within one joined by "+".
  std::string keys;
  std::string description;
};

struct ShortcutGroup {
  std::string title;
  std::vector<ShortcutRow> rows;
  Icon icon = kNoIcon;
};

struct FilteredRow {
  std::string keys;  // the Linux key label
  std::string description;
  friend bool operator==(const FilteredRow&, const FilteredRow&) = default;
};

struct FilteredGroup {
  std::vector<FilteredRow> rows;
  std::string title;
  std::size_t position = 0;  // index in the dialog's groups
  Icon icon = kNoIcon;
  friend bool operator==(const FilteredGroup&, const FilteredGroup&) = default;
};

struct ShortcutsDialogOptions {
  gui_core::Id id;
  std::vector<ShortcutGroup> groups;
  // "Keyboard Shortcuts" and its subtitle from the dialog strings when absent.
  std::optional<std::string> title;
  std::optional<std::string> subtitle;
  // Not finite means 520; at least 240.
  float width = 520.0f;
};

namespace shortcuts {

// Shown while called every pass; true on the pass on which it is to close.
bool present(const ShortcutsDialogOptions& o, gui_core::Context& ctx);
// The sheet's body: search field, category chips and the rows.
void body(gui_core::Ui& ui, const Theme& t, const ShortcutsDialogOptions& o, const DialogStrings& s);

std::string linux_key_label(std::string_view keys);
// Full Unicode case folding, so "STRASSE" and "straße" or "ПАУЗА" and
// "пауза" compare equal; ill-formed UTF-8 is repaired first.
std::string fold_case(std::string_view text);
// The alternatives of a key text, each trimmed; empty ones are kept.
std::vector<std::string> key_alternatives(std::string_view keys);
// The key caps of one alternative.
std::vector<std::string> key_tokens(std::string_view alternative);
// `category` past the last group counts as all categories.
std::vector<FilteredGroup> filter_rows(const std::vector<ShortcutGroup>& groups, std::string_view query,
                                       std::optional<std::size_t> category);


// The filter kept in per-id memory while the dialog is open.
std::string load_query(const gui_core::Context& ctx, gui_core::Id dialog);
std::optional<std::size_t> load_category(const gui_core::Context& ctx, gui_core::Id dialog);
void store_filter(gui_core::Context& ctx, gui_core::Id dialog, const std::string& query,
                  std::optional<std::size_t> category);
void clear_filter(gui_core::Context& ctx, gui_core::Id dialog);

// Key caps of a whole key text: measured width, and painted left to right
// from `left`, centred on `cy`, with the row's hover emphasis `e`.
float measure_keys(const gui_core::Painter& p, std::string_view keys);
void key_chips(gui_core::Painter& p, const Theme& t, std::string_view keys, float left, float cy, float e);
// The key column: clamp(widest, 80, clamp(max(W, 240) * 0.46, 156, 276)).
float key_column_width(float body_width, float widest);

}  // namespace shortcuts
}  // namespace arvel_kit
