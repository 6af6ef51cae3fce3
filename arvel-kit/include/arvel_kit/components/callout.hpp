#pragma once
// The callout: an inline, tone-coloured message panel in the caller's
// layout, with an optional action button and dismiss button. It keeps no
// state; the caller shows it every pass it should be seen.

#include <optional>
#include <string>
#include <string_view>

#include "arvel_kit/icons.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

struct CalloutOptions {
  std::optional<std::string> action_label;
  std::optional<std::string> hover_text;  // tooltip over the whole callout
  std::string message;
  std::string body;  // not shown when empty
  std::string dismiss_label;
  gui_core::Id id;  // salt of the callout's region inside the caller's
  Icon icon = kNoIcon;  // kNoIcon: the tone's icon
  Tone tone = Tone::Info;
  bool dismissible = false;
};

// Both flags are for this pass only.
struct CalloutResponse {
  gui_core::Response response;
  bool action_clicked = false;
  bool dismissed = false;
};

struct CalloutLayout {
  float action_width = 0.0f;  // 0 without an action label
  float dismiss_slot = 0.0f;
  float text_width = 0.0f;
  bool inline_actions = true;
  bool wide = true;
  friend bool operator==(const CalloutLayout&, const CalloutLayout&) = default;
};

namespace tone {
// The icon a tone shows when the caller gives none (toasts, callouts).
Icon default_icon(Tone tone);
}  // namespace tone

namespace callout {
// `available_width` is the width inside the frame; `label_width` the action
// label laid out at 12 points, absent without an action.
CalloutLayout plan(float available_width, std::optional<float> label_width, bool dismissible);
CalloutLayout plan_layout(const gui_core::Ui& ui, const CalloutOptions& options, float available_width);
// Draws nothing and returns false when not shown.
bool dismiss_button(gui_core::Ui& ui, bool shown, std::string_view tooltip);
gui_core::Response action_button(gui_core::Ui& ui, std::string_view label, float min_width, Tone tone);
CalloutResponse show(const CalloutOptions& options, gui_core::Ui& ui);
}  // namespace callout

}  // namespace arvel_kit
