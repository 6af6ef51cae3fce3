#pragma once
// The standard dialogs' texts: one fixed record of entries per language.
// Placeholders: {product} in 14 and 25, {target} in 28, {query} in 47,
// {max} in 56, {token} in 65.

#include <array>
#include <string_view>

#include "arvel_kit/i18n/catalog_language.hpp"
#include "gui_core/context.hpp"

namespace arvel_kit {

inline constexpr std::size_t DIALOG_STRING_COUNT = 69;

struct DialogStrings {
  std::array<std::string_view, DIALOG_STRING_COUNT> entries;
  std::string_view operator[](std::size_t i) const { return i < entries.size() ? entries[i] : std::string_view{}; }
};

namespace dialogs {
// The record of a language id; ids outside 0..9 read as English.
const DialogStrings& strings_for(CatalogLanguage language);
const DialogStrings& active_strings(const gui_core::Context& ctx);
}  // namespace dialogs

}  // namespace arvel_kit
