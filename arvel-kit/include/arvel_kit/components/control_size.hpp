#pragma once
// The size scale every kit control shares, and the activation-key rule of
// the controls that a Space or Enter press can activate.

#include <cstdint>

#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

enum class ControlSize : std::uint8_t { Auto = 0, Small = 1, Medium = 2, Large = 3 };

namespace control_size {
// `Auto` by density: `Medium` when comfortable, else `Small`. The compact
// `Auto` keeps a few metrics of its own, so callers that care ask
// `is_compact_auto` on the unresolved size.
ControlSize resolve(ControlSize size, const Theme& t);
bool is_compact_auto(ControlSize size, const Theme& t);
// 24, 28 or 34 points.
float height(ControlSize size, const Theme& t);
// The label text size that goes with the height: 12, 13 or 13.5 points.
float text_size(ControlSize size, const Theme& t);
}  // namespace control_size

namespace button {
// Run after an activatable control: when the window has focus, the control
// holds keyboard focus and was clicked this pass, Space and Enter without
// modifiers leave this pass's input, so no later handler acts on them too.
void consume_activation(gui_core::Ui& ui, const gui_core::Response& r);
}  // namespace button

}  // namespace arvel_kit
