#pragma once
// The small read-only badge: tone-coloured text on a faint pill.

#include <string>

#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

struct Badge {
  std::string text;
  Tone tone = Tone::Neutral;
};

namespace badge {
// Hover sense only.
gui_core::Response show(gui_core::Ui& ui, const Badge& badge);
}  // namespace badge

}  // namespace arvel_kit
