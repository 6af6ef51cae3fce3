/*
 * Joins the per-language tables into one catalog, with English passed as the base table and the
 * other languages reached through an index. All tables share one key count.
 */
#include "app_state/catalog.hpp"

#include "tables.hpp"

namespace app::state {
namespace {

using arvel_kit::CatalogLanguage;
using arvel_kit::i18n::LanguageTable;
namespace t = catalog_tables;

// English is absent because app_catalog() hands it over separately.
const LanguageTable INDEX[] = {
    {t::ZH_CN.data(), t::KEY_COUNT, CatalogLanguage::ZhCn}, {t::ZH_HANT.data(), t::KEY_COUNT, CatalogLanguage::ZhHant},
    {t::JA.data(), t::KEY_COUNT, CatalogLanguage::Ja},      {t::KO.data(), t::KEY_COUNT, CatalogLanguage::Ko},
    {t::DE.data(), t::KEY_COUNT, CatalogLanguage::De},      {t::FR.data(), t::KEY_COUNT, CatalogLanguage::Fr},
    {t::ES.data(), t::KEY_COUNT, CatalogLanguage::Es},      {t::PT.data(), t::KEY_COUNT, CatalogLanguage::Pt},
    {t::RU.data(), t::KEY_COUNT, CatalogLanguage::Ru},
};

}  // namespace

// A language value outside the known range falls back to English before the catalog is built.
arvel_kit::i18n::Catalog app_catalog(CatalogLanguage active) {
  if (arvel_kit::language_index(active) >= arvel_kit::LANGUAGE_COUNT) active = CatalogLanguage::En;
  return {t::EN.data(), t::KEY_COUNT, INDEX, std::size(INDEX), active};
}

std::span<const arvel_kit::i18n::CatalogEntry> app_english() { return t::EN; }
std::span<const LanguageTable> app_languages() { return INDEX; }

}  // namespace app::state
