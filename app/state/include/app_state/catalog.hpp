#pragma once
// The application's message catalogue: an English table and nine translated
// tables of one key order, read through the kit's Catalog handle.

#include <span>

#include "arvel_kit/i18n/catalog.hpp"

namespace app::state {

arvel_kit::i18n::Catalog app_catalog(arvel_kit::CatalogLanguage active);
std::span<const arvel_kit::i18n::CatalogEntry> app_english();
// Languages 1 to 9 in order.
std::span<const arvel_kit::i18n::LanguageTable> app_languages();

}  // namespace app::state
