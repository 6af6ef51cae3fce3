#pragma once
// The window's status bar: 29 points docked at the bottom, a status message
// on the left (in a tinted pill with a tone icon unless neutral) and a
// secondary text on the right that never takes more than half the bar.

#include <optional>
#include <string>
#include <vector>

#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

struct StatusBarOptions {
  // When set, the message's tooltip is the title, a line break and the message.
  std::optional<std::string> title;
  // The secondary text; when absent, the non-empty `items` joined with " · ".
  std::optional<std::string> detail;
  std::string message;
  std::vector<std::string> items;
  gui_core::Id id;
  Tone tone = Tone::Neutral;
  // Round the bottom corners (radius 10) unless the window is maximised or
  // full screen.
  bool rounded = false;
};

namespace status_bar {

inline constexpr float kHeight = 29.0f;

// The bar as the region's bottom panel: the region's later content (its
// central panel) stays above it. Returns the panel's interaction (hover only).
gui_core::Response show(gui_core::Ui& ui, const StatusBarOptions& options);

// Lays out and paints the content of the bar inside the panel's margins.
gui_core::Response contents(gui_core::Ui& ui, const StatusBarOptions& options, const Theme& t);

// The secondary text the bar shows for these options.
std::string secondary_text(const StatusBarOptions& options);

}  // namespace status_bar
}  // namespace arvel_kit
