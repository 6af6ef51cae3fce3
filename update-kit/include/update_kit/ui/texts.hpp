#pragma once
// The update dialog's own texts in the ten interface languages. The title
// also labels the Help menu's row.

#include <string_view>

#include "arvel_kit/i18n/catalog_language.hpp"
#include "gui_core/context.hpp"

namespace update_kit::ui {

struct UpdateTexts {
  std::string_view title;
  std::string_view automatic;
  std::string_view check;
  std::string_view checking;
  std::string_view up_to_date;
  std::string_view new_version;
  std::string_view download;
  std::string_view downloading;
  std::string_view show_installer;
  std::string_view install;
  std::string_view preparing;
  std::string_view ready;
  std::string_view incomplete;
};

// English for None and any id outside the ten languages.
const UpdateTexts& texts_for(arvel_kit::CatalogLanguage language);
// The texts of the kit's active language.
const UpdateTexts& texts(const gui_core::Context& ctx);

}  // namespace update_kit::ui
