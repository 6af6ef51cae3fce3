#pragma once
// The number field: shows a number with its prefix and suffix; a horizontal
// drag changes it (Shift for a tenth of the speed), a click turns it into a
// text editor (Enter or focus loss commits, Escape puts the value back,
// ArrowUp and ArrowDown step while typing). Results are kept inside the
// range. The number is edited in place; the response is marked changed when
// it changed.
//
// While the field types, its edit text lives in temporary per-id memory as a
// std::string under the field's id. A caller may store one there before the
// field starts typing; the field then begins with that text.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "gui_core/ui.hpp"

namespace gui_core {

// How many decimals a number may show: the fewest in min..max that read back
// as the number, else max.
struct DecimalRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  friend bool operator==(DecimalRange, DecimalRange) = default;
};

struct ValueFieldOptions {
  // Made into the field's id with the region's id (`value_field::field_id`).
  Id id;
  // The range results are kept in. A range with a NaN end or min > max
  // leaves the field inert.
  double min = -std::numeric_limits<double>::infinity();
  double max = std::numeric_limits<double>::infinity();
  // Change per point of horizontal drag.
  double speed = 1.0;
  // Change per ArrowUp/ArrowDown while typing; `speed` when absent. Shift
  // takes a tenth of it, as it does of a drag.
  std::optional<double> step;
  // Fixed decimals: shown, and kept by every result. Absent: up to two more
  // than a one-point drag needs, as many as the number has; drags keep the
  // decimals they need.
  std::optional<std::uint32_t> decimals;
  std::string prefix;
  std::string suffix;
  // The decimal separator shown and read besides "." ("," for German).
  char decimal_separator = '.';
  // Replaces the number's text (the edit text too); the prefix and suffix
  // still go around it when not typing.
  std::function<std::string(double, DecimalRange)> formatter;
  // Replaces the reading of typed text; no value keeps the number.
  std::function<std::optional<double>(std::string_view)> parser;
  // Typed text that reads as a number changes the value at once, not only
  // when the typing ends.
  bool update_while_editing = false;
  // Absent: the shown text and the button padding, at least 40 points.
  std::optional<float> width;
};

namespace value_field {

Id field_id(const Ui& ui, Id salt);
DecimalRange decimal_range(const ValueFieldOptions& o);
// The toolkit's number text: the fewest decimals of the range that read
// back as the value, else the range's maximum; "." as separator.
std::string format_number(double value, DecimalRange decimals);
// The shortest plain decimal text that reads back as the same number.
std::string plain_decimal(double value);
// The field's own reading: white space dropped, U+2212 as "-", a leading
// "+", and the separator besides "."; the whole text must be a finite number.
std::optional<double> parse_number(std::string_view text, char decimal_separator);
// The number as the field shows it while not typing, without prefix and suffix.
std::string number_text(double value, const ValueFieldOptions& o);

Response show(Ui& ui, double& value, const ValueFieldOptions& o);
// Whether the field `id` is typing (its edit has begun and not ended).
bool is_editing(const Context& ctx, Id id);

}  // namespace value_field
}  // namespace gui_core
