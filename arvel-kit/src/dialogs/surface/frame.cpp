/*
 * Paints the parts that surround a sheet's content and lays out its footer. The shadow and outline
 * scale their colours by an opacity and draw nothing once it is near zero, so an entrance
 * animation can drive them directly. The footer also feeds back into layout: the body's height
 * limit needs the footer's height before the footer is laid out, so the height measured in one
 * pass is kept in the context's memory and read back in the next.
 */
#include "arvel_kit/dialogs/surface/frame.hpp"

#include <algorithm>
#include <cmath>

#include "arvel_kit/dialogs/surface/card.hpp"
#include "arvel_kit/dialogs/surface/sheet.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "base_core/num.hpp"

namespace arvel_kit {

using gui_core::Rect;
using gui_core::Vec2;

namespace {
// NaN and infinities count as 0, so a non-finite opacity hides the shape instead of reaching the
// alpha arithmetic.
float unit(float opacity) { return base_core::num::is_finite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 0.0f; }
}  // namespace

namespace sheet {

gui_core::Shape shadow_shape(Rect rect, std::uint8_t radius, bool dark, float opacity) {
  const float t = unit(opacity);
  if (t <= 0.01f) return {gui_core::NoShape{}, {}};
  const float base = dark ? 10.0f : 8.0f;
  // The shadow drops further as the sheet appears: the dark base of 10 gives 5 near t = 0 and 10
  // at t = 1, and t = 0.5 gives 7.5, rounded to 8.
  const auto dy = static_cast<float>(std::clamp(std::lround(base * (0.5f + 0.5f * t)), -128L, 127L));
  const float blur = dark ? 28.0f : 24.0f;
  const Color32 color = Color32::from_rgba_premultiplied(0, 0, 0, surface::scaled_alpha(dark ? 96.0f : 24.0f, t));
  return {gui_core::RectShape{rect.translate({0.0f, dy}), gui_core::CornerRadius::same(radius), color, {},
                              gui_core::StrokeKind::Inside, blur},
          {}};
}

void paint_outline(gui_core::Painter& p, Rect rect, std::uint8_t radius, const Theme& t, float opacity) {
  const float u = unit(opacity);
  if (u <= 0.01f) return;
  const Color32 base = t.dark ? color::mix(t.border, Color32::white(), 0.07f)
                              : Color32::from_rgba_unmultiplied(0x0F, 0x17, 0x2A, 24);
  const Color32 line = surface::with_alpha(base, surface::scaled_alpha(static_cast<float>(base.a), u));
  p.rect_stroke(rect, gui_core::CornerRadius::same(radius), {1.0f, line}, gui_core::StrokeKind::Inside);
  if (!t.dark) return;
  // The highlight is inset by at least the corner radius to stay on the straight part of the edge.
  // With radius 12 the card must be wider than 32, which leaves a line longer than 8.
  const float i = std::max(static_cast<float>(radius), 10.0f);
  if (rect.width() > 2.0f * i + 8.0f) {
    const Color32 hi = Color32::from_rgba_unmultiplied(255, 255, 255, surface::scaled_alpha(16.0f, u));
    p.line_segment({rect.min.x + i, rect.min.y + 1.0f}, {rect.max.x - i, rect.min.y + 1.0f}, {1.0f, hi});
  }
}

void paint_tone_icon(gui_core::Ui& ui, const Theme& t, Icon icon, Tone tone) {
  const Rect r = ui.allocate({34.0f, 34.0f}, gui_core::Sense::hover()).rect;
  Color32 fill = t.dark ? color::mix(t.surface, t.raised, 0.55f) : t.surface;
  Color32 stroke = t.border;
  Color32 glyph = t.text_muted;
  if (tone == Tone::Info || tone == Tone::Success || tone == Tone::Warning || tone == Tone::Danger) {
    const Color32 c = theme::tone_color(t, tone);
    fill = color::mix(t.surface, c, t.dark ? 0.15f : 0.09f);
    stroke = color::mix(t.border, c, t.dark ? 0.34f : 0.24f);
    glyph = c;
  }
  gui_core::Painter p = ui.painter();
  p.rect(r, gui_core::CornerRadius::same(8), fill, {1.0f, stroke}, gui_core::StrokeKind::Inside);
  const Vec2 c = r.center();
  icons::paint(icon, p, {{c.x - 8.25f, c.y - 8.25f}, {c.x + 8.25f, c.y + 8.25f}}, glyph);
}

void footer(gui_core::Context& ctx, gui_core::Ui& ui, gui_core::Id key, const Theme& t,
            const std::function<void(gui_core::Ui&)>& body, float card_width, float body_width,
            Vec2 item_spacing, float footer_height) {
  surface::separator(ui, card_width, t.border);
  const surface::FrameLook look{{22.0f, 22.0f, 13.0f, 13.0f},
                                t.dark ? color::mix(t.bg, t.surface, 0.48f) : t.surface,
                                {0, 0, 12, 12}};
  auto spacing = std::make_shared<gui_core::Style>(ui.style());
  spacing->spacing.item_spacing = item_spacing;
  const float row_h = std::max(ui.style().spacing.interact_size_y, 28.0f);
  const Rect band = surface::framed(ui, look, body_width, [&](gui_core::Ui& inner) {
    const Rect row = Rect::from_min_size(inner.cursor(), {body_width, row_h});
    inner.child_with_style(row, spacing, body);
    inner.allocate_rect(row, gui_core::Sense::hover());
  });
  // The result never drops below the default that present_erased falls back on, so a low footer
  // causes no extra pass when first shown. If 55 was assumed and the band measures 70, 71 is
  // stored and the repaint lowers the body's limit by 16. The half-point tolerance ignores
  // rounding noise.
  const float measured = std::max(band.height() + 1.0f, kDefaultFooterHeight);
  if (std::fabs(measured - footer_height) > 0.5f) {
    frame::store_measured_height(ctx, key, measured);
    ctx.request_repaint();
  }
}

std::optional<float> load_footer_height(const gui_core::Context& ctx, gui_core::Id key) {
  return ctx.memory().read<float>(key);
}

}  // namespace sheet

namespace frame {
void store_measured_height(gui_core::Context& ctx, gui_core::Id key, float height) {
  ctx.memory().write<float>(key, height);
}
}  // namespace frame

}  // namespace arvel_kit
