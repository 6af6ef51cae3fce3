#pragma once
// The on/off switch bound to a caller's boolean; a checkbox to accessibility.

#include <string>

#include "arvel_kit/components/control_size.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

struct ToggleOptions {
  std::string label;
  // Flipped by the control.
  bool& value;
  ControlSize size = ControlSize::Auto;
  // Off: the label is only the hover text.
  bool show_label = true;
};

namespace toggle {
// Marked changed when the value flipped.
gui_core::Response show(gui_core::Ui& ui, const ToggleOptions& options);
}  // namespace toggle

}  // namespace arvel_kit
