#pragma once
// The active language and the persisted selection in the GUI's per-id memory,
// and the choice of language at start-up.

#include <functional>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include "arvel_kit/i18n/catalog_language.hpp"
#include "gui_core/context.hpp"

namespace arvel_kit::i18n {

inline constexpr std::string_view ACTIVE_RECORD = "arvel.language.active";
inline constexpr std::string_view SELECTION_RECORD = "arvel.language.selection";

// Reads one environment variable; absent when it is not set.
using Environment = std::function<std::optional<std::string>(std::string_view)>;
// The process environment.
Environment process_environment();

// None when no language is stored.
CatalogLanguage active_language(const gui_core::Context& ctx);
void store_language(gui_core::Context& ctx, CatalogLanguage language);
void store_active_language(gui_core::Context& ctx, CatalogLanguage language);
std::optional<std::string> load_selection(const gui_core::Context& ctx);
void set_language(gui_core::Context& ctx, CatalogLanguage language);

// The desktop's preferred tags: LANGUAGE split at ':', then LC_ALL,
// LC_MESSAGES and LANG, each cut at '.' or '@', '_' as '-', no empties or repeats.
std::vector<std::string> preferred_tags(const Environment& env);
// Selection, then environment, then English; stores the active record only.
CatalogLanguage detect_language(gui_core::Context& ctx, const Environment& env);
CatalogLanguage detect_language(gui_core::Context& ctx);

}  // namespace arvel_kit::i18n
