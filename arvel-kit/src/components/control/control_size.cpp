/*
 * Turns a control size into a height and a text size, resolving Auto through the theme's
 * comfortable flag, and lets a control that was just activated use up its activation keys.
 */
#include "arvel_kit/components/control_size.hpp"

#include "arvel_kit/primitives/state.hpp"

namespace arvel_kit {

namespace control_size {

ControlSize resolve(ControlSize size, const Theme& t) {
  if (size != ControlSize::Auto) return size;
  return t.comfortable ? ControlSize::Medium : ControlSize::Small;
}

bool is_compact_auto(ControlSize size, const Theme& t) { return size == ControlSize::Auto && !t.comfortable; }

float height(ControlSize size, const Theme& t) {
  switch (resolve(size, t)) {
    case ControlSize::Large: return 34.0f;
    case ControlSize::Medium: return 28.0f;
    // Covers Small; Auto cannot arrive here, because resolve has already replaced it.
    default: return 24.0f;
  }
}

float text_size(ControlSize size, const Theme& t) {
  switch (resolve(size, t)) {
    case ControlSize::Large: return 13.5f;
    case ControlSize::Medium: return 13.0f;
    default: return 12.0f;
  }
}

}  // namespace control_size

namespace button {

// Acts only when the window is focused and the control both has focus and was clicked in this
// pass, so keys meant for something else stay available.
void consume_activation(gui_core::Ui& ui, const gui_core::Response& r) {
  gui_core::Context& ctx = ui.ctx();
  if (!ctx.window_focused() || !r.has_focus || !r.clicked) return;
  input::consume_activation_keys(ctx, ctx.viewport_id());
}

}  // namespace button

}  // namespace arvel_kit
