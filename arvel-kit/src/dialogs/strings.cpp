/*
 * Finds the dialog texts for a language, or for the context's active one.
 */
#include "arvel_kit/dialogs/strings.hpp"

#include "arvel_kit/i18n/window.hpp"
#include "strings_tables.hpp"

namespace arvel_kit::dialogs {
namespace {

// language_index supplies the subscript, so entries must follow its numbering. strings_for falls
// back to the first entry for an index out of range.
const DialogStrings* const RECORDS[LANGUAGE_COUNT] = {
    &dialog_tables::EN, &dialog_tables::ZH_CN, &dialog_tables::ZH_HANT, &dialog_tables::JA, &dialog_tables::KO,
    &dialog_tables::DE, &dialog_tables::FR,    &dialog_tables::ES,      &dialog_tables::PT, &dialog_tables::RU,
};

}  // namespace

const DialogStrings& strings_for(CatalogLanguage language) {
  const auto id = language_index(language);
  return id < LANGUAGE_COUNT ? *RECORDS[id] : *RECORDS[0];
}

const DialogStrings& active_strings(const gui_core::Context& ctx) { return strings_for(i18n::active_language(ctx)); }

}  // namespace arvel_kit::dialogs
