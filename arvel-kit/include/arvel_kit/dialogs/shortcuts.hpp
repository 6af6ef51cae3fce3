#pragma once
// The keyboard reference sheet: a search field, category chips and the
// shortcut rows of each group with their keys drawn as key caps, in their
// Linux spelling (Ctrl for Cmd, Alt for Option).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

namespace shortcuts {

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

}  // namespace shortcuts
}  // namespace arvel_kit
