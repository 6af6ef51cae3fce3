/*
 * Declares one constant table of catalog entries per language, all of the same length, so that a
 * single count serves for each of them.
 */
#pragma once

#include <array>

#include "arvel_kit/i18n/catalog.hpp"

namespace app::state::catalog_tables {

inline constexpr std::size_t KEY_COUNT = 134;
using Table = std::array<arvel_kit::i18n::CatalogEntry, KEY_COUNT>;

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

}  // namespace app::state::catalog_tables
