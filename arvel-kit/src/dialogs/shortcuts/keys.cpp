/*
 * Measures and paints key combinations as rounded chips, with plus signs between keys and slashes
 * between alternatives. Measuring and painting walk the same split of the key string and must add
 * the same chip widths and gaps, because one predicts the room the other fills. The column helper
 * then bounds a widest measurement by the body's width.
 */
#include <algorithm>

#include "arvel_kit/dialogs/shortcuts.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"

namespace arvel_kit::shortcuts {

using gui_core::CornerRadius;
using gui_core::FontId;
using gui_core::Rect;

namespace {

constexpr FontId kKeyFont{11.0f, gui_core::FontFamily::Monospace};
constexpr FontId kSlashFont{11.0f, gui_core::FontFamily::Proportional};
constexpr FontId kPlusFont{10.5f, gui_core::FontFamily::Proportional};
constexpr float kGap = 4.0f;
constexpr float kChipHeight = 24.0f;

float chip_width(const gui_core::Painter& p, std::string_view token) {
  // Leaves 8 points on each side of the text; the minimum of 26 keeps single-letter chips a little
  // wider than their height of 24.
  return std::max(text::measure_width(p, token, kKeyFont) + 16.0f, 26.0f);
}

void paint_chip(gui_core::Painter& p, const Theme& t, Rect r, std::string_view token, float e) {
  // Caps the highlight strength at 1; at 0 the outline, fill and text keep their plain colours.
  const float E = std::min(e, 1.0f);
  const Color32 white = Color32::from_rgb(255, 255, 255);
  const Color32 body = t.dark ? color::shade(t.bg, false, 0.25f) : color::mix(t.border, t.text, 0.1f);
  p.rect_filled(r, CornerRadius::same(6), body);
  // The cap stops 2 points above the bottom, so a strip of the body colour shows as the key's
  // lower edge. The text is centred on the cap, not on the whole chip.
  const Rect cap{r.min, {r.max.x, r.max.y - 2.0f}};
  const Color32 base = t.dark ? color::mix(t.hover, t.text, 0.07f) : color::mix(t.surface, white, 0.72f);
  const Color32 outline =
      color::mix(color::mix(t.border, t.text, t.dark ? 0.16f : 0.09f), t.accent_strong, 0.65f * E);
  p.rect(cap, CornerRadius::same(5), color::mix(base, t.accent, (t.dark ? 0.14f : 0.08f) * E), {1.0f, outline},
         gui_core::StrokeKind::Inside);
  p.line_segment({r.min.x + 5.0f, r.min.y + 1.0f}, {r.max.x - 5.0f, r.min.y + 1.0f},
                 {1.0f, Color32::from_rgba_unmultiplied(255, 255, 255, t.dark ? 24 : 210)});
  text::paint_aligned(p, Anchor::center_center(), token, kKeyFont, cap.center(),
                      color::mix(t.text, t.accent_strong, 0.45f * E));
}

}  // namespace

float measure_keys(const gui_core::Painter& p, std::string_view keys) {
  // Counts the glyph plus a gap on each side, matching what the separator lambda in key_chips
  // adds.
  const float plus = text::measure_width(p, "+", kPlusFont) + 2.0f * kGap;
  const float slash = text::measure_width(p, "/", kSlashFont) + 2.0f * kGap;
  float w = 0.0f;
  const std::vector<std::string> alternatives = key_alternatives(keys);
  for (std::size_t a = 0; a < alternatives.size(); ++a) {
    if (a > 0) w += slash;
    const std::vector<std::string> tokens = key_tokens(alternatives[a]);
    // Separators go only before the second and later tokens: "Ctrl+C" measures as two chips and
    // one plus. An empty key string still measures as one blank chip.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (i > 0) w += plus;
      w += chip_width(p, tokens[i]);
    }
  }
  return w;
}

void key_chips(gui_core::Painter& p, const Theme& t, std::string_view keys, float left, float cy, float e) {
  const Color32 slash = color::scale_linear(t.text_muted, 0.6f);
  const Color32 plus = color::scale_linear(t.text_muted, 0.75f);
  float x = left;
  const auto separator = [&](std::string_view s, FontId font, Color32 c) {
    x += kGap;
    // Moves on from the right edge of the painted glyph, so the next chip starts one gap after it.
    x = text::paint_aligned(p, Anchor::left_center(), s, font, {x, cy}, c).max.x + kGap;
  };
  const std::vector<std::string> alternatives = key_alternatives(keys);
  for (std::size_t a = 0; a < alternatives.size(); ++a) {
    if (a > 0) separator("/", kSlashFont, slash);
    const std::vector<std::string> tokens = key_tokens(alternatives[a]);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (i > 0) separator("+", kPlusFont, plus);
      const float w = chip_width(p, tokens[i]);
      paint_chip(p, t, Rect::from_min_size({x, cy - kChipHeight / 2.0f}, {w, kChipHeight}), tokens[i], e);
      x += w;
    }
  }
}

float key_column_width(float body_width, float widest) {
  // The cap is 46 percent of the body, within 156 to 276: a body of 500 gives 230, while 300 gives
  // 138, raised to 156.
  const float cap = std::clamp(std::max(body_width, 240.0f) * 0.46f, 156.0f, 276.0f);
  // The cap is never below 156, so the lower bound of 80 cannot exceed it, as std::clamp requires.
  return std::clamp(widest, 80.0f, cap);
}

}  // namespace arvel_kit::shortcuts
