#pragma once
// The kit's pictograms: line art on a 20 x 20 grid, computed when drawn and
// scaled to the rectangle it is drawn in, in one colour.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gui_core/painter.hpp"

namespace arvel_kit {

// 0..229 are icons; 230 is the empty icon slot.
using Icon = std::uint8_t;
inline constexpr Icon kNoIcon = 230;

struct IconFrame {
  gui_core::Painter* painter = nullptr;
  float origin_x = 0.0f;
  float origin_y = 0.0f;
  float stroke_width = 0.0f;
  gui_core::Color32 stroke_color;
  float unit = 0.0f;  // points per grid unit
  gui_core::Color32 fill;
  gui_core::Vec2 map(float x, float y) const { return {origin_x + x * unit, origin_y + y * unit}; }
};

namespace icons {

bool paint(Icon icon, gui_core::Painter& painter, gui_core::Rect rect, gui_core::Color32 color);
std::optional<IconFrame> frame(gui_core::Painter& painter, gui_core::Rect rect, gui_core::Color32 color);

bool paint_0_29(Icon icon, const IconFrame& f);
bool paint_30_49(Icon icon, const IconFrame& f);
bool paint_74_99(Icon icon, const IconFrame& f);
bool paint_100_130(Icon icon, const IconFrame& f);
bool paint_131_152(Icon icon, const IconFrame& f);
bool paint_153_176(Icon icon, const IconFrame& f);
bool paint_177_194(Icon icon, const IconFrame& f);
bool paint_195_212(Icon icon, const IconFrame& f);
bool paint_213_229(Icon icon, const IconFrame& f);

// Point lists are (x, y) pairs in grid units.
void polyline(const IconFrame& f, const float* points, std::size_t count, float radius);
void polygon(const IconFrame& f, const float* points, std::size_t count, float radius);
void polygon_filled(const IconFrame& f, const float* points, std::size_t count, float radius);
void line(const IconFrame& f, float x0, float y0, float x1, float y1, float width);
void arc(const IconFrame& f, int segments, float cx, float cy, float r, float start, float end);
void ellipse_arc(const IconFrame& f, int segments, float cx, float cy, float rx, float ry, float start, float end);
void ellipse(const IconFrame& f, int segments, float cx, float cy, float rx, float ry);
void bezier(const IconFrame& f, int segments, float x0, float y0, float x1, float y1, float x2, float y2, float x3,
            float y3);
void rect_filled(const IconFrame& f, float x0, float y0, float x1, float y1, float radius);
void rect_stroked(const IconFrame& f, float x0, float y0, float x1, float y1, float radius);
void rect_stroked_mid(const IconFrame& f, float x0, float y0, float x1, float y1, float radius);
void circle(const IconFrame& f, float cx, float cy, float r);
void dot(const IconFrame& f, float cx, float cy, float r);
// The open-path stroke in screen points, with round ends when the colour is opaque.
void stroke_open_path(const IconFrame& f, std::vector<gui_core::Vec2> points);
// Grid points with every rounded corner replaced by six points on its fillet.
std::vector<gui_core::Vec2> round_corners(const float* points, std::size_t count, bool closed, float radius);

// Every id that has a drawing, in order.
std::span<const Icon> drawn();

}  // namespace icons
}  // namespace arvel_kit
