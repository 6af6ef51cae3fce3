#pragma once
// The kit catalogue's static tables, one per language, keys in one order.

#include <array>

#include "arvel_kit/i18n/catalog.hpp"

namespace arvel_kit::i18n::kit_tables {

inline constexpr std::size_t KEY_COUNT = 119;
using Table = std::array<CatalogEntry, KEY_COUNT>;

extern const Table EN;
extern const Table ZH_CN;
extern const Table ZH_HANT;
extern const Table JA;
extern const Table KO;
extern const Table DE;
extern const Table FR;
extern const Table ES;
extern const Table PT;
extern const Table RU;

}  // namespace arvel_kit::i18n::kit_tables
