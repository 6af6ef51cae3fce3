#pragma once
// Small rules the shell's views share.

#include <optional>
#include <string>
#include <string_view>

#include "arvel_kit/i18n/catalog_language.hpp"

namespace app::views::shell::detail {

// A label the kit takes as optional: absent when the catalogue gave nothing.
inline std::optional<std::string> unless_empty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// The fixed English/Chinese text pairs pick Chinese for both Chinese languages.
inline bool chinese(arvel_kit::CatalogLanguage language) {
  return language == arvel_kit::CatalogLanguage::ZhCn || language == arvel_kit::CatalogLanguage::ZhHant;
}

}  // namespace app::views::shell::detail
