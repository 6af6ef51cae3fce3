#pragma once
// The pill-shaped chip, optionally selectable and removable.

#include <optional>
#include <string>

#include "arvel_kit/components/control_size.hpp"
#include "arvel_kit/icons.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

struct ChipOptions {
  // Shown as a coloured dot when there is no icon.
  std::optional<Color32> dot;
  std::string label;
  // Tooltip and accessible label of the remove control.
  std::string remove_label;
  bool selected = false;
  bool removable = false;
  // Not interactive: hover only.
  bool passive = false;
  ControlSize size = ControlSize::Auto;
  Icon icon = kNoIcon;
};

struct ChipResponse {
  gui_core::Response response;
  bool removed = false;
};

namespace chip {
ChipResponse show(gui_core::Ui& ui, const ChipOptions& options);
}  // namespace chip

}  // namespace arvel_kit
