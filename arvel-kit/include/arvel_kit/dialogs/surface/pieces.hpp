#pragma once
// Small pieces the kit's dialogs share: the icon tile, the tone pill and
// the full-width divider.

#include <functional>
#include <string_view>
#include <variant>

#include "arvel_kit/icons.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

// What an icon tile shows: a kit icon, or a painter of a custom glyph that
// gets the tile shrunk by 6 on every side.
using TileGlyph = std::variant<Icon, std::function<void(gui_core::Painter&, gui_core::Rect)>>;

namespace dialogs {
// A tone-tinted rounded square of `size` with a glyph and an optional
// turning ring (`ring_phase` 0..1 puts its start clockwise from the top).
gui_core::Rect icon_tile(gui_core::Ui& ui, const Theme& t, const TileGlyph& glyph, Tone tone, bool ring, float size,
                         float ring_phase);
// The tile's corner radius for a tile of `size`.
std::uint8_t icon_tile_radius(float size);
}  // namespace dialogs

namespace pill {
void show(gui_core::Ui& ui, const Theme& t, std::string_view text, Tone tone);
}  // namespace pill

namespace layout {
void divider(gui_core::Ui& ui, const Theme& t);
}  // namespace layout

}  // namespace arvel_kit
