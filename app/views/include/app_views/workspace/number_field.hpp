#pragma once
// The number field: the toolkit's value field, shown and typed with the
// interface language's decimal separator, in the editor's font, with a hover
// hint of its own. It is the editable centre of the numeric value editor,
// which draws the frame and the steppers around it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "arvel_kit/i18n/catalog_language.hpp"
#include "gui_core/value_field.hpp"

namespace app::views {

struct NumberFieldInputs {
  explicit NumberFieldInputs(double& edited) : value(edited) {}

  double& value;
  double step = 1.0;
  // min <= max, neither NaN, and the region enabled.
  bool bounds_valid = true;
  double min = 0.0;
  double max = 1.0;
  gui_core::FontId font;
  // The field's id salt (the field's id is the region's id combined with it).
  gui_core::Id id;
  // The rectangle the field fills; its region is clipped to it.
  gui_core::Rect rect;
  // Where the edit text lives (the field's id); absent before the field first existed.
  std::optional<gui_core::Id> edit_text_id;
  std::optional<std::uint32_t> decimals;
  std::optional<std::string> prefix;
  std::optional<std::string> suffix;
  std::optional<std::string> hint;
  bool steppers_follow_focus = false;
  arvel_kit::CatalogLanguage language = arvel_kit::CatalogLanguage::En;
};

namespace number_field {

inline constexpr std::string_view kTextStyle = "arvel-number-field-value";

gui_core::Response show(gui_core::Ui& ui, const NumberFieldInputs& inputs);
// White space dropped, U+2212 read as "-", every comma as "."; none when the
// rest is not a decimal number.
std::optional<double> parse(std::string_view text);
// While typing the plain decimal form, else the toolkit's number text for the
// decimal range; both with the language's decimal separator.
std::string format(double value, gui_core::DecimalRange range, bool focused, arvel_kit::CatalogLanguage language);
// The field's hover hint: the value when the style's explanation tooltips
// were on, then the hint (the kit's "value.edit_hint" in the active
// language when none is given).
const gui_core::Response& show_value_popup(gui_core::Ui& ui, const gui_core::Response& response, double value,
                                           bool explanations, const std::optional<std::string>& hint);

}  // namespace number_field
}  // namespace app::views
