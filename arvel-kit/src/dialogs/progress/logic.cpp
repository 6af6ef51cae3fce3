/*
 * Does the arithmetic and time formatting of the progress dialog from the arguments alone, with no
 * drawing and no stored state.
 */
#include <algorithm>
#include <cstdint>
#include <string>

#include "arvel_kit/dialogs/progress.hpp"
#include "base_core/num.hpp"

namespace arvel_kit::progress {

namespace num = base_core::num;

std::string elapsed_text(float seconds) {
  // Rounds half away from zero; NaN and negatives give 0, huge values the maximum.
  const auto s = num::round_to<std::uint32_t>(static_cast<double>(seconds));
  // Rounding comes before this test, so 59.5 prints as 1:00, and 65 as 1:05. Hours are not split
  // off: 3600 gives 60:00.
  if (s < 60) return std::to_string(s) + "s";
  const std::uint32_t rest = s % 60;
  return std::to_string(s / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

float sheet_width(float wanted) { return num::is_finite(wanted) ? std::max(wanted, 240.0f) : 520.0f; }

float clean_fraction(float fraction) { return num::is_finite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f; }

ProgressHeaderWidths header_widths(float available_width, bool close_button, float percent_reserve) {
  const float avail = num::is_finite(available_width) ? available_width : 0.0f;
  ProgressHeaderWidths w;
  // With 400 points, a close button and 58 reserved, the row is 368 and the text 250.
  w.row = std::max(std::max(avail, 220.0f) - (close_button ? 32.0f : 0.0f), 180.0f);
  w.text = std::max(w.row - 46.0f - 14.0f - percent_reserve, 96.0f);
  return w;
}

float fill_width(float shown, float track_width) {
  // The negated comparisons also send NaN to 0.
  if (!(shown > 0.001f) || !(track_width > 0.0f)) return 0.0f;
  // The inner min keeps the lower bound from exceeding the upper on tracks under 8 points.
  return std::clamp(shown * track_width, std::min(8.0f, track_width), track_width);
}

}  // namespace arvel_kit::progress
