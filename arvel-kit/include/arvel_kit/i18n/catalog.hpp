#pragma once
// Message catalogues: an English table of key and text pairs plus one table
// per language, looked up with English and then the key as fallback.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "arvel_kit/i18n/catalog_language.hpp"

namespace arvel_kit::i18n {

struct CatalogEntry {
  std::string_view key;
  std::string_view text;
};

struct LanguageTable {
  const CatalogEntry* entries = nullptr;
  std::size_t count = 0;
  CatalogLanguage language = CatalogLanguage::None;
  std::span<const CatalogEntry> span() const { return {entries, count}; }
};

struct Catalog {
  const CatalogEntry* base = nullptr;
  std::size_t base_count = 0;
  const LanguageTable* languages = nullptr;
  std::size_t language_count = 0;
  CatalogLanguage active = CatalogLanguage::En;

  // Borrowed from the static tables, or the key itself when nothing has it.
  std::string_view text(std::string_view key) const;
};

std::optional<std::string_view> find_entry(std::span<const CatalogEntry> table, std::string_view key);

// The kit's own catalogue with the given active language (None reads as English).
Catalog kit_catalog(CatalogLanguage active);
std::span<const CatalogEntry> kit_english();
// The nine translated kit tables, languages 1 to 9 in order.
std::span<const LanguageTable> kit_languages();
std::string_view kit_text(CatalogLanguage language, std::string_view key);

// Replaces every "{name}" left to right; inserted values are not scanned again.
std::string fill_placeholder(std::string_view text, std::string_view name, std::string_view value);

}  // namespace arvel_kit::i18n
