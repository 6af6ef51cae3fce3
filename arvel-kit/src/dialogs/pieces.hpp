#pragma once
// Layout helpers the kit's dialogs share: item spacing of a region, plain
// and wrapped labels, the strong text family and a checkbox.

#include <string_view>

#include "arvel_kit/components/button.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit::dialogs::detail {

// The sheet width a dialog asks for: 520 when not finite, else at least 240.
float requested_width(float width);
void set_spacing(gui_core::Ui& ui, gui_core::Vec2 spacing);
gui_core::FontId strong_font(const gui_core::Ui& ui, float size);
gui_core::GalleyPtr line(const gui_core::Ui& ui, std::string_view text, gui_core::FontId font, Color32 color);
gui_core::GalleyPtr wrapped(const gui_core::Ui& ui, std::string_view text, gui_core::FontId font, Color32 color,
                            float width);
// Allocates the galley's size at the cursor and paints it there.
gui_core::Response label(gui_core::Ui& ui, const gui_core::GalleyPtr& galley);
// The width `button::show` will give a button without a shortcut, so it
// can be centred before it is drawn.
float button_width(const gui_core::Ui& ui, const ButtonOptions& o);
// A 14-point box with a tick; flips `value` when clicked. True on a flip.
bool checkbox(gui_core::Ui& ui, const Theme& t, bool& value, std::string_view text, gui_core::FontId font,
              Color32 text_color);

}  // namespace arvel_kit::dialogs::detail
