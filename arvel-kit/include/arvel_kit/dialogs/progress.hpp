#pragma once
// The progress dialog: a blocking sheet for work in progress with a smoothed
// bar (or a moving band while the amount left is open), the elapsed time, an
// optional step list and an optional cancel footer. It is open while the
// caller presents it every pass.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arvel_kit/dialogs/strings.hpp"
#include "arvel_kit/icons.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

enum class ProgressStepState : std::uint8_t { Pending = 0, Active = 1, Done = 2, Failed = 3 };

struct ProgressStep {
  std::string label;
  ProgressStepState state = ProgressStepState::Pending;
};

struct ProgressDialogOptions {
  std::optional<float> progress;  // 0..1; absent shows the moving band
  gui_core::Id id;
  std::string title;
  std::optional<std::string> subtitle;  // hidden when blank
  std::string message;                  // "Working…" when blank
  std::vector<ProgressStep> steps;
  std::optional<std::string> detail;        // right end of the elapsed line; hidden when blank
  std::optional<std::string> cancel_label;  // "Cancel" when absent
  float elapsed = 0.0f;                     // seconds
  float width = 520.0f;
  bool cancellable = false;
  bool cancelling = false;
  Icon icon = kNoIcon;
};

// The header row's width and its text column's, for the available width.
struct ProgressHeaderWidths {
  float row = 0.0f;
  float text = 0.0f;
  friend bool operator==(const ProgressHeaderWidths&, const ProgressHeaderWidths&) = default;
};

namespace progress {
inline constexpr std::string_view kPercentSalt = "pct";
inline constexpr std::string_view kCancelSalt = "dk-prog-cancel";

// "59s" under a minute, else minutes and two-digit seconds ("62:05").
std::string elapsed_text(float seconds);
// 520 when the wanted width is not finite, else at least 240.
float sheet_width(float wanted);
// A fraction that is not finite counts as 0; others are clamped to 0..1.
float clean_fraction(float fraction);
// `percent_reserve` is 0 without a percentage.
ProgressHeaderWidths header_widths(float available_width, bool close_button, float percent_reserve);
// Width of the determinate fill on a track `track_width` wide; 0 draws none.
float fill_width(float shown, float track_width);

// One pass of the dialog; true exactly once for each cancel request.
bool present(gui_core::Context& ctx, const ProgressDialogOptions& options);
// Header row, message, bar and elapsed line.
void bar_block(gui_core::Ui& ui, const ProgressDialogOptions& options, const DialogStrings& strings,
               bool close_button);
void steps_list(gui_core::Ui& ui, const ProgressDialogOptions& options);
}  // namespace progress

}  // namespace arvel_kit
