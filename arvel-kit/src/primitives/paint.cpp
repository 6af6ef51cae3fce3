/*
 * Provides colour arithmetic and the painted effects built on it: shadows, highlights, focus rings
 * and vertical gradients. Colour results are brought back to bytes through shared helpers that
 * clamp and round. The effects take a painter and a rounded rectangle, and several return without
 * drawing when the shape is too small or the colour is fully transparent. Gradients are built as a
 * mesh first, with a flat fill when no mesh results.
 */
#include "arvel_kit/primitives/paint.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "base_core/num.hpp"

namespace arvel_kit {
namespace {

using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::Rect;
using gui_core::Vec2;
namespace num = base_core::num;

std::uint8_t channel(float v) { return num::round_to<std::uint8_t>(num::clamp_pass_nan(v, 0.0f, 255.0f)); }

// Opaque, transparent, or built from unmultiplied values.
Color32 build(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  if (a == 0) return Color32::transparent();
  if (a == 255) return Color32::from_rgb(r, g, b);
  return Color32::from_rgba_unmultiplied(r, g, b, a);
}

// The colour's r, g, b before premultiplication.
std::array<std::uint8_t, 3> unmultiplied(Color32 c) {
  // Zero alpha must leave here, as the division below would be by zero; at full alpha the stored
  // values are already the plain ones.
  if (c.a == 255 || c.a == 0) return {c.r, c.g, c.b};
  auto un = [a = static_cast<float>(c.a)](std::uint8_t v) {
    // A stored 64 at alpha 128 gives 64 * 255 / 128 + 0.5 = 128. The minimum covers channels
    // larger than alpha, which would exceed 255.
    return num::saturating_cast<std::uint8_t>(std::min(255.0f, static_cast<float>(v) * 255.0f / a + 0.5f));
  };
  return {un(c.r), un(c.g), un(c.b)};
}

// The sum is formed in unsigned, so 250 + 10 is 260 and is capped at 255 instead of wrapping to 4.
std::uint8_t add_sat(std::uint8_t a, unsigned b) { return static_cast<std::uint8_t>(std::min(255u, a + b)); }

}  // namespace

namespace color {

Color32 mix(Color32 a, Color32 b, float t) {
  // NaN yields the first colour unmixed. For opaque colours, 100 and 200 at t = 0.25 give 125.
  t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
  auto m = [t](std::uint8_t x, std::uint8_t y) {
    return channel(static_cast<float>(x) * (1.0f - t) + static_cast<float>(y) * t);
  };
  return build(m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a));
}

Color32 shade(Color32 c, bool darken, float t) {
  const float target = darken ? 0.0f : 255.0f;
  auto m = [&](std::uint8_t x) { return channel(static_cast<float>(x) * (1.0f - t) + target * t); };
  return build(m(c.r), m(c.g), m(c.b), c.a);
}

namespace {
float linear_from_srgb(std::uint8_t v) {
  const float s = static_cast<float>(v);
  // The sRGB curve with the byte range folded into its constants: 255 gives (255 + 14.025) /
  // 269.025 = 1. Dark values use the linear part.
  return s <= 10.0f ? s / 3294.6f : std::pow((s + 14.025f) / 269.025f, 2.4f);
}
std::uint8_t srgb_from_linear(float l) {
  if (!(l > 0.0f)) return 0;
  if (l <= 0.0031308f) return channel(3294.6f * l);
  if (l <= 1.0f) return channel(269.025f * std::pow(l, 1.0f / 2.4f) - 14.025f);
  return 255;
}
}  // namespace

Color32 white(std::uint8_t alpha) { return Color32::from_rgba_unmultiplied(255, 255, 255, alpha); }

// Colour channels are scaled in linear light but alpha directly. Halving a channel of 255
// therefore gives about 188, not 128. Negative and NaN factors count as 0, and results above full
// brightness stop at 255.
Color32 scale_linear(Color32 c, float f) {
  f = std::isnan(f) ? 0.0f : std::max(f, 0.0f);
  auto m = [f](std::uint8_t v) { return srgb_from_linear(linear_from_srgb(v) * f); };
  return {m(c.r), m(c.g), m(c.b), channel(static_cast<float>(c.a) * f)};
}

}  // namespace color

namespace paint {

void shadow(gui_core::Painter& p, Rect rect, CornerRadius radius, const gui_core::Shadow& s) {
  if (rect.width() <= 1.0f || rect.height() <= 1.0f || s.color.a == 0) return;
  const Rect r = rect.translate({static_cast<float>(s.offset_x), static_cast<float>(s.offset_y)})
                     .expand(static_cast<float>(s.spread));
  // Corners grow with the spread, so the enlarged shadow keeps an outline parallel to the
  // rectangle.
  const CornerRadius cr{add_sat(radius.nw, s.spread), add_sat(radius.ne, s.spread), add_sat(radius.sw, s.spread),
                        add_sat(radius.se, s.spread)};
  p.blurred_rect(r, cr, s.color, static_cast<float>(s.blur));
}

void top_highlight(gui_core::Painter& p, Rect rect, CornerRadius radius, Color32 c) {
  if (c.a == 0 || rect.width() <= 4.0f || rect.height() <= 3.0f) return;
  // The line starts and ends beyond the top corner curves, where a straight segment would stick
  // out of the shape.
  const float x0 = rect.min.x + std::max(static_cast<float>(radius.nw), 2.0f);
  const float x1 = rect.max.x - std::max(static_cast<float>(radius.ne), 2.0f);
  if (x1 - x0 <= 2.0f) return;
  const auto rgb = unmultiplied(c);
  const auto alpha = std::max<std::uint8_t>(1, channel(static_cast<float>(c.a) * 0.55f));
  const Color32 line = Color32::from_rgba_unmultiplied(rgb[0], rgb[1], rgb[2], alpha);
  const float y = rect.min.y + 1.0f;
  p.line_segment({x0, y}, {x1, y}, {1.0f, line});
}

void focus_ring(gui_core::Painter& p, Rect rect, CornerRadius radius, Color32 c) {
  const auto rgb = unmultiplied(c);
  const CornerRadius halo_r{add_sat(radius.nw, 2), add_sat(radius.ne, 2), add_sat(radius.sw, 2),
                            add_sat(radius.se, 2)};
  // The halo lies between 1.5 and 4.5 outside the rectangle, leaving a gap before the solid ring
  // inside the edge. Its alpha is fixed, whatever the alpha of the given colour.
  p.rect_stroke(rect.expand(1.5f), halo_r, {3.0f, Color32::from_rgba_unmultiplied(rgb[0], rgb[1], rgb[2], 44)},
                gui_core::StrokeKind::Outside);
  p.rect_stroke(rect, radius, {1.5f, c}, gui_core::StrokeKind::Inside);
}

// Builds a strip of horizontal rows with a left and a right vertex each, inset to follow the
// corners. An empty mesh means the area is too small or the two colours are equal.
gui_core::MeshShape vertical_gradient_mesh(Rect rect, CornerRadius radius, Color32 top, Color32 bottom) {
  gui_core::MeshShape mesh;
  const float w = rect.width();
  const float h = rect.height();
  if (!(w > 0.5f) || !(h > 0.5f) || top == bottom) return mesh;
  // A radius is limited to half the shorter side: in a 40 by 20 rectangle, 16 becomes 10.
  const float m = std::max(0.0f, std::min(w, h) / 2.0f);
  const float nw = std::min(m, static_cast<float>(radius.nw));
  const float ne = std::min(m, static_cast<float>(radius.ne));
  const float sw = std::min(m, static_cast<float>(radius.sw));
  const float se = std::min(m, static_cast<float>(radius.se));
  const float r_top = std::max(nw, ne);
  const float r_bottom = std::max(sw, se);
  const float top_y = rect.min.y;
  const float bottom_y = rect.max.y;
  constexpr double kPi = std::numbers::pi;

  std::vector<float> ys;
  // At most 9 rows for the top curve, 31 between and 9 for the bottom curve.
  ys.reserve(49);
  if (r_top > 0.5f) {
    // Cosine spacing packs rows near the edge, where the outline turns fastest: k = 0 is the top
    // and k = 8 lies a full radius below it.
    for (int k = 0; k <= 8; ++k) ys.push_back(top_y + static_cast<float>(1.0 - std::cos(k * kPi / 16.0)) * r_top);
  } else {
    ys.push_back(top_y);
  }
  const float f = std::min(top_y + r_top, rect.center().y);
  const float g = std::max(bottom_y - r_bottom, f);
  if (g - f > 1.0f) {
    // Rows are needed even along straight sides, because the colour follows a curve while the mesh
    // blends linearly between rows.
    for (int j = 1; j <= 31; ++j) ys.push_back(f + (g - f) * static_cast<float>(j) / 32.0f);
  }
  if (r_bottom > 0.5f) {
    for (int k = 0; k <= 8; ++k) {
      ys.push_back(bottom_y - static_cast<float>(1.0 - std::sin(k * kPi / 16.0)) * r_bottom);
    }
  } else {
    ys.push_back(bottom_y);
  }
  // A total order keeps the sort valid even with NaN, which would break a plain less-than
  // comparison.
  std::sort(ys.begin(), ys.end(), [](float a, float b) { return std::strong_order(a, b) < 0; });
  std::vector<float> kept;
  kept.reserve(ys.size());
  // Rows within 0.05 of the last kept one are dropped, which avoids sliver triangles where the
  // sections meet.
  for (float y : ys)
    if (kept.empty() || std::fabs(y - kept.back()) > 0.05f) kept.push_back(y);
  if (kept.size() < 2) return mesh;

  auto inset = [](float r, float d) {
    // The distance from the side to the corner circle at depth d: radius 10 at depth 2 gives 10 -
    // sqrt(100 - 64) = 4. Beyond the radius the side is straight.
    if (r > 0.2f && d < r) return r - std::sqrt(std::max(0.0f, r * r - (r - d) * (r - d)));
    return 0.0f;
  };
  const Vec2 c = rect.center();
  for (float y : kept) {
    const float li = std::max(inset(nw, y - top_y), inset(sw, bottom_y - y));
    const float ri = std::max(inset(ne, y - top_y), inset(se, bottom_y - y));
    // Limiting the left edge to the centre, and the right edge to the left one, keeps the sides
    // from crossing.
    const float lx = std::min(rect.min.x + li, c.x);
    const float rx = std::max(lx, rect.max.x - ri);
    float s = std::clamp((y - top_y) / std::max(h, 1.0f), 0.0f, 1.0f);
    // Smoothstep eases both ends: 0.25 becomes 0.0625 * 2.5, about 0.156.
    s = s * s * (3.0f - 2.0f * s);
    auto ch = [s](std::uint8_t a, std::uint8_t b) {
      return channel(static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * s);
    };
    const Color32 col{ch(top.r, bottom.r), ch(top.g, bottom.g), ch(top.b, bottom.b), ch(top.a, bottom.a)};
    mesh.vertices.push_back({{lx, y}, col});
    mesh.vertices.push_back({{rx, y}, col});
  }
  for (std::uint32_t j = 0; j + 1 < kept.size(); ++j) {
    const std::uint32_t a = 2 * j;
    // Left vertices have even indices and right ones odd, so the first pair of rows gives
    // triangles 0, 1, 3 and 0, 3, 2.
    mesh.indices.insert(mesh.indices.end(), {a, a + 1, a + 3, a, a + 3, a + 2});
  }
  return mesh;
}

void vertical_gradient(gui_core::Painter& p, Rect rect, CornerRadius radius, Color32 top, Color32 bottom) {
  if (!(rect.width() > 0.5f) || !(rect.height() > 0.5f)) return;
  // Equal colours are handled first, because the mesh builder returns nothing for them.
  if (top == bottom) {
    p.rect_filled(rect, radius, top);
    return;
  }
  gui_core::MeshShape mesh = vertical_gradient_mesh(rect, radius, top, bottom);
  if (mesh.vertices.empty()) {
    p.rect_filled(rect, radius, top);
    return;
  }
  p.mesh(std::move(mesh));
}

void fill_rounded(gui_core::Painter& p, Rect rect, std::uint8_t radius, Color32 c) {
  p.rect_filled(rect, CornerRadius::same(radius), c);
}

}  // namespace paint
}  // namespace arvel_kit
