#pragma once
// A page's content stream as a list of operations, and the primitive builders
// that append to it. Appending never fails and never reorders.

#include <cstdint>
#include <string_view>
#include <vector>

#include "engrave_core/pdf/object.hpp"

namespace engrave_core::glyphs {

struct PageContent {
  std::vector<pdf::Operation> operations;
};

// q, gray G, width w, x1 y1 m, x2 y2 l, S, Q.
void stroke_line(PageContent& page, float x1, float y1, float x2, float y2, float gray, float width);
// Four Bezier quarters; filled in black, or stroked in black with the width.
void draw_ellipse(PageContent& page, bool filled, float cx, float cy, float rx, float ry, float width);
// A black filled rectangle.
void fill_rect(PageContent& page, float x, float y, float w, float h);
// BT, font size Tf, x y Td, (text) Tj, ET.
void show_text(PageContent& page, std::string_view text, std::string_view font, float x, float y, float size);
void begin_marked_content(PageContent& page, std::string_view tag);
void end_marked_content(PageContent& page);

// size x characters x 0.52, counting Unicode scalar values (each ill-formed
// UTF-8 sequence as one): stands in for font metrics when aligning text.
// Kept in 64 bits so an aligned position is rounded to 32 bits only once.
double text_width_estimate(std::string_view text, float size);

}  // namespace engrave_core::glyphs
