/*
 * Finds interface texts by key in static tables. A lookup tries the active language, then the
 * English base table, and at last returns the key itself, so a missing translation shows up as
 * readable text and not as an error. Results are views into the tables or into the caller's key,
 * so that key must outlive a result that fell through.
 */
#include "arvel_kit/i18n/catalog.hpp"

#include "kit_tables.hpp"

namespace arvel_kit::i18n {
namespace {

// English has no row here because kit_catalog passes it as the base table.
const LanguageTable KIT_INDEX[] = {
    {kit_tables::ZH_CN.data(), kit_tables::KEY_COUNT, CatalogLanguage::ZhCn},
    {kit_tables::ZH_HANT.data(), kit_tables::KEY_COUNT, CatalogLanguage::ZhHant},
    {kit_tables::JA.data(), kit_tables::KEY_COUNT, CatalogLanguage::Ja},
    {kit_tables::KO.data(), kit_tables::KEY_COUNT, CatalogLanguage::Ko},
    {kit_tables::DE.data(), kit_tables::KEY_COUNT, CatalogLanguage::De},
    {kit_tables::FR.data(), kit_tables::KEY_COUNT, CatalogLanguage::Fr},
    {kit_tables::ES.data(), kit_tables::KEY_COUNT, CatalogLanguage::Es},
    {kit_tables::PT.data(), kit_tables::KEY_COUNT, CatalogLanguage::Pt},
    {kit_tables::RU.data(), kit_tables::KEY_COUNT, CatalogLanguage::Ru},
};

}  // namespace

// A linear scan; with duplicate keys the first entry wins.
std::optional<std::string_view> find_entry(std::span<const CatalogEntry> table, std::string_view key) {
  for (const CatalogEntry& e : table)
    if (e.key == key) return e.text;
  return std::nullopt;
}

std::string_view Catalog::text(std::string_view key) const {
  if (active != CatalogLanguage::En && languages != nullptr) {
    for (std::size_t i = 0; i < language_count; ++i) {
      if (languages[i].language != active) continue;
      if (auto t = find_entry(languages[i].span(), key)) return *t;
      // Only the first row for the active language is searched; a key it lacks goes on to the base
      // table.
      break;
    }
  }
  if (base != nullptr)
    if (auto t = find_entry({base, base_count}, key)) return *t;
  return key;
}

std::span<const CatalogEntry> kit_english() { return kit_tables::EN; }
std::span<const LanguageTable> kit_languages() { return KIT_INDEX; }

Catalog kit_catalog(CatalogLanguage active) {
  if (active == CatalogLanguage::None) active = CatalogLanguage::En;
  return Catalog{kit_tables::EN.data(), kit_tables::KEY_COUNT, KIT_INDEX, std::size(KIT_INDEX), active};
}

std::string_view kit_text(CatalogLanguage language, std::string_view key) {
  // Languages outside 1..9 have no table of their own.
  Catalog c = kit_catalog(language);
  if (language_index(language) >= LANGUAGE_COUNT) c.active = CatalogLanguage::En;
  return c.text(key);
}

// Replaces each {name} in one pass. "{n} of {n}" with n set to "3" gives "3 of 3". The search
// resumes behind the placeholder in the source text, so braces inside the value are not expanded
// again, and other placeholders stay for a later call.
std::string fill_placeholder(std::string_view text, std::string_view name, std::string_view value) {
  std::string pattern;
  pattern.reserve(name.size() + 2);
  pattern.append("{").append(name).append("}");
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const auto hit = text.find(pattern, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos)).append(value);
    pos = hit + pattern.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace arvel_kit::i18n
