#pragma once
// The painted parts around dialog cards (scrim, drop shadow, outline, tone
// icon) and the sheet's footer band with its measured height. The modal
// uses the same painters, so both kinds of dialog look alike.

#include <cstdint>
#include <functional>
#include <optional>

#include "arvel_kit/icons.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

namespace sheet {
// The card's soft shadow; an empty shape when the opacity is too low.
gui_core::Shape shadow_shape(gui_core::Rect rect, std::uint8_t radius, bool dark, float opacity);
// A 1-point outline inside the card's edge (and a top highlight when dark).
void paint_outline(gui_core::Painter& p, gui_core::Rect rect, std::uint8_t radius, const Theme& t, float opacity);
// A 34 x 34 tone-tinted badge with `icon` centred in it.
void paint_tone_icon(gui_core::Ui& ui, const Theme& t, Icon icon, Tone tone);
// Footer band: separator, tinted frame and a fixed-height row for `footer`.
// Measures the band and stores a new reserve under `key` when it moved.
void footer(gui_core::Context& ctx, gui_core::Ui& ui, gui_core::Id key, const Theme& t,
            const std::function<void(gui_core::Ui&)>& footer, float card_width, float body_width,
            gui_core::Vec2 item_spacing, float footer_height);
}  // namespace sheet

namespace frame {
void store_measured_height(gui_core::Context& ctx, gui_core::Id key, float height);
}  // namespace frame

}  // namespace arvel_kit
