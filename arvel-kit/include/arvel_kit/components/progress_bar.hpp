#pragma once
// A linear progress bar with an optional header line (label on the left,
// value text or percentage on the right): a determinate fill that glides to
// each new value with a moving sheen, or a busy segment.

#include <cstdint>
#include <optional>
#include <string>

#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

struct ProgressBarOptions {
  std::string label;                      // empty for none
  std::optional<std::string> value_text;  // wins over the percentage
  gui_core::Id id;                        // combined with the region's id
  float fraction = 0.0f;                  // 0..1
  float height = 6.0f;
  Tone tone = Tone::Info;
  bool indeterminate = false;
  bool show_percent = false;
};

namespace progress_bar {
// Runs in a child region of its own; returns the bar's hover response.
gui_core::Response show(gui_core::Ui& ui, const ProgressBarOptions& options);
// The rounded percentage of a fraction: negative and NaN give 0, values
// beyond the 32-bit range its largest value.
std::uint32_t percent(float fraction);
}  // namespace progress_bar

}  // namespace arvel_kit
