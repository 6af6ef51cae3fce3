#pragma once
// Colour mixing and the painted details of kit surfaces.

#include "gui_core/painter.hpp"

namespace arvel_kit {

namespace color {
// Mixes all four stored channels; t is clamped to 0..1.
gui_core::Color32 mix(gui_core::Color32 a, gui_core::Color32 b, float t);
// Towards black (darken) or white by t; t is not clamped, channels are.
gui_core::Color32 shade(gui_core::Color32 c, bool darken, float t);
// All four channels scaled by f in linear light (r, g, b through the sRGB
// curve and back), as a fade that keeps the hue.
gui_core::Color32 scale_linear(gui_core::Color32 c, float f);
// White at this alpha.
gui_core::Color32 white(std::uint8_t alpha);
}  // namespace color

namespace paint {
void shadow(gui_core::Painter& p, gui_core::Rect rect, gui_core::CornerRadius radius, const gui_core::Shadow& s);
void top_highlight(gui_core::Painter& p, gui_core::Rect rect, gui_core::CornerRadius radius, gui_core::Color32 c);
void focus_ring(gui_core::Painter& p, gui_core::Rect rect, gui_core::CornerRadius radius, gui_core::Color32 c);
void vertical_gradient(gui_core::Painter& p, gui_core::Rect rect, gui_core::CornerRadius radius, gui_core::Color32 top,
                       gui_core::Color32 bottom);
// The mesh of a vertical gradient; empty when the rectangle is too small or
// the colours are equal (then a plain fill is the right shape).
gui_core::MeshShape vertical_gradient_mesh(gui_core::Rect rect, gui_core::CornerRadius radius, gui_core::Color32 top,
                                           gui_core::Color32 bottom);
void fill_rounded(gui_core::Painter& p, gui_core::Rect rect, std::uint8_t radius, gui_core::Color32 c);
}  // namespace paint

}  // namespace arvel_kit
