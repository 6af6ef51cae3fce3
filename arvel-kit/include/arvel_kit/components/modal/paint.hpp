#pragma once
// The modal's scrim and its click-outside rule. The scrim painter is shared
// with the dialog sheet.

#include <cstdint>

#include "arvel_kit/primitives/state.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit::modal {

inline constexpr std::string_view kScrimArmedSalt = "scrim-armed";

// One rounded rectangle in the scrim colour of the theme at `opacity`;
// nothing when the opacity is about 0 or the rectangle 2 points or less.
void paint_scrim_rect(gui_core::Painter& p, gui_core::Rect rect, std::uint8_t radius, bool dark, float opacity);
// The scrim over the whole window, following the window's corners.
void paint_scrim(gui_core::Context& ctx, gui_core::Ui& ui, bool dark, float opacity);

// A press outside the card arms the scrim, the next release outside (or a
// click on the backdrop outside the card) dismisses; a press on the card or
// on another layer never does.
bool scrim_dismissed(gui_core::Context& ctx, gui_core::Id modal_id, const gui_core::Response& area,
                     gui_core::Rect card);
bool load_scrim_armed(const gui_core::Context& ctx, gui_core::Id modal_id);
// Reads and clears the armed flag.
bool disarm_scrim(gui_core::Context& ctx, gui_core::Id modal_id);

}  // namespace arvel_kit::modal
