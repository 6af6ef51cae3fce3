/*
 * Turns lines, ellipses, rectangles and text into PDF operations at the end of a page's list.
 * Shapes are enclosed in q and Q, so their colour and line width do not reach whatever is drawn
 * next; text sets no colour and uses the one in force. Values are not checked here: a NaN
 * coordinate is reported when the operations are encoded.
 */
#include "engrave_core/glyphs/page_content.hpp"

#include <string>
#include <utility>

#include "base_core/text.hpp"

namespace engrave_core::glyphs {
namespace {

using pdf::Name;
using pdf::Object;
using pdf::Operation;
using pdf::Real;

void op(PageContent& page, const char* name) { page.operations.push_back(Operation{name, {}}); }

void op(PageContent& page, const char* name, std::initializer_list<float> reals) {
  Operation o{name, {}};
  o.operands.reserve(reals.size());
  for (const float r : reals) o.operands.emplace_back(Real{r});
  page.operations.push_back(std::move(o));
}

}  // namespace

void stroke_line(PageContent& page, float x1, float y1, float x2, float y2, float gray, float width) {
  op(page, "q");
  // Colour and width come before the path, because PDF allows no state operators between building
  // a path and painting it.
  op(page, "G", {gray});
  op(page, "w", {width});
  op(page, "m", {x1, y1});
  op(page, "l", {x2, y2});
  op(page, "S");
  op(page, "Q");
}

void draw_ellipse(PageContent& page, bool filled, float cx, float cy, float rx, float ry, float width) {
  constexpr float k = 0.5522848F;  // circle by four cubic Beziers
  op(page, "q");
  if (filled) {
    op(page, "rg", {0.0F, 0.0F, 0.0F});
  } else {
    op(page, "G", {0.0F});
    op(page, "w", {width});
  }
  const float kx = k * rx;
  const float ky = k * ry;
  // Starts at the rightmost point and runs counterclockwise. Each curve begins where the one
  // before ended, so the four cannot be reordered.
  op(page, "m", {cx + rx, cy});
  op(page, "c", {cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry});
  op(page, "c", {cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy});
  op(page, "c", {cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry});
  op(page, "c", {cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy});
  op(page, filled ? "f" : "S");
  op(page, "Q");
}

void fill_rect(PageContent& page, float x, float y, float w, float h) {
  op(page, "q");
  op(page, "rg", {0.0F, 0.0F, 0.0F});
  op(page, "re", {x, y, w, h});
  op(page, "f");
  op(page, "Q");
}

void show_text(PageContent& page, std::string_view text, std::string_view font, float x, float y, float size) {
  op(page, "BT");
  // The font has to be a key of the page's font resources, which the document builder fills with
  // F1 and F2.
  page.operations.push_back(Operation{"Tf", {Object{Name{std::string(font)}}, Object{Real{size}}}});
  op(page, "Td", {x, y});
  page.operations.push_back(Operation{"Tj", {Object{pdf::LiteralString{std::string(text)}}}});
  op(page, "ET");
}

// Tags may nest, but each needs its own end_marked_content on the same page.
void begin_marked_content(PageContent& page, std::string_view tag) {
  page.operations.push_back(Operation{"BMC", {Object{Name{std::string(tag)}}}});
}

void end_marked_content(PageContent& page) { op(page, "EMC"); }

// Assumes 0.52 of the font size per character, whatever the font: "120" at size 12 gives 18.72.
double text_width_estimate(std::string_view text, float size) {
  // Counting lead bytes of well-formed UTF-8 counts scalar values.
  const std::string repaired =
      base_core::text::is_valid_utf8(text) ? std::string() : base_core::text::lossy_utf8(text);
  // An empty repaired string means that the text was valid and can be counted without a copy.
  const std::string_view valid = repaired.empty() ? text : std::string_view(repaired);
  std::size_t count = 0;
  for (const char c : valid) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return static_cast<double>(size) * static_cast<double>(count) * 0.52;
}

}  // namespace engrave_core::glyphs
