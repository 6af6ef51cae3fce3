#pragma once
// The file-drop overlay: dims the window while files are dragged over it and
// shows a centred message pill. Painting only; the caller decides when.

#include <cstdint>
#include <string_view>

#include "gui_core/painter.hpp"

namespace arvel_kit::drop_overlay {

void paint(gui_core::Painter& p, gui_core::Rect window, std::uint8_t corner_radius, bool dark,
           gui_core::Color32 accent, std::string_view message);

}  // namespace arvel_kit::drop_overlay
