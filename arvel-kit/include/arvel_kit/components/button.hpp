#pragma once
// The kit's push button: variants, metrics, layout and the show operation.
// Icon buttons take their colours from `button::colors` too.

#include <cstdint>
#include <optional>
#include <string>

#include "arvel_kit/components/control_size.hpp"
#include "arvel_kit/icons.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/input.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

enum class ButtonVariant : std::uint8_t { Primary = 0, Secondary = 1, Ghost = 2, DangerSoft = 3, Danger = 4 };

struct ButtonOptions {
  std::string label;
  float min_width = 0.0f;
  std::optional<gui_core::KeyboardShortcut> shortcut;
  gui_core::Sense sense = gui_core::Sense::clicks();
  Icon leading_icon = kNoIcon;
  Icon trailing_icon = kNoIcon;
  Tone status = Tone::None;
  ButtonVariant variant = ButtonVariant::Secondary;
  ControlSize size = ControlSize::Auto;
  bool selected = false;
  bool fill_width = false;
};

struct ButtonColors {
  std::optional<Color32> border;  // no variant has one
  Color32 fill;
  Color32 hover_fill;
  Color32 text;
  friend bool operator==(const ButtonColors&, const ButtonColors&) = default;
};

struct ButtonMetrics {
  float height = 24.0f;
  float text_size = 12.0f;
  float padding = 9.0f;
  float icon = 14.0f;
  std::uint8_t radius = 5;
  friend bool operator==(const ButtonMetrics&, const ButtonMetrics&) = default;
};

struct ButtonLayoutInput {
  bool has_label = false;
  bool has_status = false;
  bool has_leading = false;
  bool has_trailing = false;
  bool has_shortcut = false;
  float label_width = 0.0f;
  float shortcut_width = 0.0f;
  float icon = 14.0f;
  float padding = 9.0f;
  float min_width = 0.0f;
  float height = 24.0f;
  bool fill_width = false;
  // The region's available width, used by `fill_width`.
  float available_width = 0.0f;
};

struct ButtonLayout {
  float status_slot = 0.0f;
  float leading_slot = 0.0f;
  float trailing_slot = 0.0f;
  float shortcut_slot = 0.0f;
  float left_padding = 0.0f;
  float content_width = 0.0f;
  float total_width = 0.0f;
  // Reserved at the right end; the label is clipped before it.
  float right_padding = 0.0f;
  friend bool operator==(const ButtonLayout&, const ButtonLayout&) = default;
};

namespace button {
// `Auto` resolves by density; the compact `Auto` draws a 14.5-point icon.
ButtonMetrics metrics(ControlSize size, const Theme& t);
ButtonColors colors(const Theme& t, ButtonVariant variant, bool selected);
ButtonLayout layout(const ButtonLayoutInput& in);
// The shortcut as the platform spells it, with the arrow keys as symbols.
std::string shortcut_text(const gui_core::KeyboardShortcut& s);
// The soft drop shadow under raised controls (buttons, segment indicators).
gui_core::Shadow control_shadow(const Theme& t);
// Press fill: darker in the dark theme, lighter in the light one.
Color32 pressed_fill(const Theme& t, Color32 hover_fill);
// The 0.10 s hover emphasis under the control's id with the salt "hover".
float hover_emphasis(gui_core::Context& ctx, gui_core::Id id, bool target, const Theme& t);
// Whether the control's focus ring shows: focused, in a focused window.
bool shows_focus(const gui_core::Ui& ui, const gui_core::Response& r);
// The buttons' hover target: an enabled control hovered or showing focus.
bool hovered_or_focused(const gui_core::Ui& ui, const gui_core::Response& r);
// The focus ring of buttons and chips: inset by 0.75, 1.5 points inside.
void paint_focus_ring(gui_core::Painter& p, gui_core::Rect rect, std::uint8_t radius, Color32 c);
gui_core::Response show(gui_core::Ui& ui, const ButtonOptions& options);
}  // namespace button

namespace a11y {
A11yInfo button_widget_info(const ButtonOptions& options, bool enabled);
}  // namespace a11y

}  // namespace arvel_kit
