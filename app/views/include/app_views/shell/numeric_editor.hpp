#pragma once
// The numeric value editor: a number field between a decrease and an
// increase stepper in one frame. The value is edited in place; typing is
// taken over when the field reports a change or gives up focus, and Escape
// while typing puts the value back and is taken from the pass, so that a
// dialog around the editor stays open.

#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "arvel_kit/components/control_size.hpp"
#include "gui_core/ui.hpp"

namespace app::views {

struct NumericEditorOptions {
  explicit NumericEditorOptions(float& edited) : value(edited) {}

  // Combined with the region's id into the editor's id.
  std::string id;
  float& value;
  double step = 1.0;
  float min = 0.0F;
  float max = 1.0F;
  // Not a number: the available width.
  float width = std::numeric_limits<float>::quiet_NaN();
  arvel_kit::ControlSize size = arvel_kit::ControlSize::Auto;
  // (decrease, increase); the kit's "value.decrease" and "value.increase" when absent.
  std::optional<std::pair<std::string, std::string>> button_labels;
  // The steppers stay enabled while the field is typed in.
  bool steppers_follow_focus = false;
};

// The response of the whole editor, marked changed when the value differs
// from its value at the start of the pass.
gui_core::Response numeric_editor(const NumericEditorOptions& options, gui_core::Ui& ui);

}  // namespace app::views
