/*
 * Draws small reusable dialog pieces: a toned icon tile, a text label in a tinted box and a
 * one-point rule. Each one allocates its space from the Ui and paints into the rectangle it gets
 * back, so the caller does not have to reserve anything. Tile and label tints are mixed from the
 * theme and are stronger in dark mode.
 */
#include "arvel_kit/dialogs/surface/pieces.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "arvel_kit/dialogs/surface/card.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"

namespace arvel_kit {

using gui_core::Rect;
using gui_core::Vec2;

namespace dialogs {

std::uint8_t icon_tile_radius(float size) {
  // Size 42 gives 10.08, floored to 10; size 30 gives 7 and is raised to 8. The negated comparison
  // also sends NaN to 8, so the cast below only sees values from 8 to 16.
  const float r = std::floor(0.24f * size);
  if (!(r >= 8.0f)) return 8;
  return static_cast<std::uint8_t>(std::min(r, 16.0f));
}

Rect icon_tile(gui_core::Ui& ui, const Theme& t, const TileGlyph& glyph, Tone tone, bool ring, float size,
               float ring_phase) {
  const Rect r = ui.allocate({size, size}, gui_core::Sense::hover()).rect;
  const float s = r.width();
  gui_core::Painter p = ui.painter().with_clip(r.expand(4.0f));
  const auto radius = gui_core::CornerRadius::same(icon_tile_radius(s));
  Color32 fill = t.dark ? color::mix(t.surface, t.raised, 0.45f) : t.surface;
  Color32 stroke = t.border;
  Color32 ink = t.text_muted;
  if (tone == Tone::Info) {
    fill = color::mix(t.surface, t.accent, t.dark ? 0.18f : 0.10f);
    stroke = color::mix(t.border, t.accent, t.dark ? 0.42f : 0.28f);
    ink = t.accent_strong;
  } else if (tone == Tone::Success || tone == Tone::Warning || tone == Tone::Danger) {
    const Color32 c = theme::tone_color(t, tone);
    fill = color::mix(t.surface, c, t.dark ? 0.15f : 0.085f);
    stroke = color::mix(t.border, c, t.dark ? 0.34f : 0.22f);
    ink = c;
  }
  p.rect(r, radius, fill, {1.0f, stroke}, gui_core::StrokeKind::Inside);
  // Keeps the light line off the rounded corners: a 42-point tile has a radius of 10 and an inset
  // of 10.08.
  const float i = std::max(0.24f * s, 6.0f);
  p.line_segment({r.min.x + i, r.min.y + 1.5f}, {r.max.x - i, r.min.y + 1.5f},
                 {1.0f, Color32::from_rgba_unmultiplied(255, 255, 255, t.dark ? 22 : 180)});
  if (ring) {
    const float phase = std::isfinite(ring_phase) ? ring_phase : 0.0f;
    constexpr float kTau = 2.0f * std::numbers::pi_v<float>;
    const Vec2 c = r.center();
    const float rr = 0.44f * s;
    std::vector<Vec2> pts;
    for (int k = 0; k <= 16; ++k) {
      // Seventeen points trace an arc of 0.28 turn, about 101 degrees. Phase 0 starts it at the
      // top and 0.25 at the right; whole steps of phase land on the same place, so a steadily
      // growing phase makes it circle.
      const float a = phase * kTau - std::numbers::pi_v<float> / 2.0f + (static_cast<float>(k) / 16.0f) * 0.28f * kTau;
      pts.push_back({c.x + rr * std::cos(a), c.y + rr * std::sin(a)});
    }
    p.path(std::move(pts), false, {}, {ink.a == 0 ? 0.0f : 1.6f, ink});
  }
  if (const auto* paint_glyph = std::get_if<std::function<void(gui_core::Painter&, Rect)>>(&glyph)) {
    // A custom painter gets the tile inset by 6 points and is not told the ink colour. An empty
    // function leaves the tile without a glyph.
    if (*paint_glyph) (*paint_glyph)(p, r.expand(-6.0f));
  } else {
    const float h = 0.23f * s;
    const Vec2 c = r.center();
    icons::paint(std::get<Icon>(glyph), p, {{c.x - h, c.y - h}, {c.x + h, c.y + h}}, ink);
  }
  return r;
}

}  // namespace dialogs

namespace pill {

void show(gui_core::Ui& ui, const Theme& t, std::string_view label, Tone tone) {
  const Color32 c = theme::tone_color(t, tone);
  const gui_core::FontId font{11.0f, gui_core::FontFamily::Monospace};
  gui_core::Painter measure = ui.painter();
  const gui_core::GalleyPtr g = text::layout_line(measure, label, font);
  // Text 40 wide gives a box of 56, with 8 points on each side. Text narrower than 12 gets the
  // minimum of 28.
  const float w = std::max(g->size().x + 16.0f, 28.0f);
  const Rect r = ui.allocate({w, 22.0f}, gui_core::Sense::hover()).rect;
  gui_core::Painter p = ui.painter().with_clip(r);
  const auto radius = gui_core::CornerRadius::same(5);
  p.rect(r, radius, color::mix(t.surface, c, t.dark ? 0.15f : 0.09f),
         {1.0f, surface::with_alpha(c, t.dark ? 62 : 46)}, gui_core::StrokeKind::Inside);
  text::paint_galley(p, g, t.text, {r.min.x + 8.0f, r.center().y - g->size().y * 0.5f});
}

}  // namespace pill

namespace layout {

void divider(gui_core::Ui& ui, const Theme& t) {
  const Rect r = ui.allocate({std::max(ui.available_size().x, 1.0f), 1.0f}, gui_core::Sense::hover()).rect;
  ui.painter().rect_filled(r, {}, t.border);
}

}  // namespace layout
}  // namespace arvel_kit
