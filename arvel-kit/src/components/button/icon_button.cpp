/*
 * Lays out, paints and reports one clickable icon button. The metrics function turns a size and
 * the theme into a box, a corner radius and half the icon's edge; show allocates that box and
 * reports it for accessibility before anything is drawn. Painting is skipped when the box is out
 * of view, but the tooltip and the response are handled either way. Layers go down in order from
 * fill to highlight, border, icon, status dot and focus ring, so a later one covers an earlier
 * one.
 */
#include "arvel_kit/components/icon_button.hpp"

#include <algorithm>

#include "arvel_kit/primitives/paint.hpp"

namespace arvel_kit::icon_button {

using gui_core::Rect;
using gui_core::Vec2;

IconButtonMetrics metrics(IconButtonSize size, const Theme& t) {
  // The radius follows from the height: 24, 26 and 28 give 6, while Large at 34 is the one size
  // that gets 7.
  auto make = [](float w, float h, float half) {
    return IconButtonMetrics{w, h, half, static_cast<std::uint8_t>(h < 32.0f ? 6 : 7)};
  };
  switch (size) {
    case IconButtonSize::Auto: return t.comfortable ? make(28, 28, 8.0f) : make(24, 24, 7.25f);
    case IconButtonSize::Small: return make(24, 24, 7.0f);
    case IconButtonSize::Medium: return make(28, 28, 8.0f);
    case IconButtonSize::Wide: return make(30, 26, 7.75f);
    case IconButtonSize::Large: return make(34, 34, 8.75f);
  }
  return make(24, 24, 7.0f);
}

gui_core::Response show(gui_core::Ui& ui, const IconButtonOptions& o) {
  const Theme t = theme::for_ui(ui);
  const IconButtonMetrics m = metrics(o.size, t);
  gui_core::Response r = ui.allocate({m.width, m.height}, gui_core::Sense::clicks());
  a11y::report_icon_button(ui, r, o.tooltip, o.selected);
  const Rect rect = r.rect;
  if (ui.is_rect_visible(rect)) {
    const bool enabled = ui.is_enabled();
    const float hover = button::hover_emphasis(ui.ctx(), r.id, button::hovered_or_focused(ui, r), t);
    const ButtonColors c = button::colors(t, o.variant, o.selected);
    // An unselected ghost button takes its icon colour from the hover blend; once selected it uses
    // the variant's text colour like the rest.
    const bool ghost_idle = o.variant == ButtonVariant::Ghost && !o.selected;
    const Color32 icon_color = ghost_idle ? color::mix(t.text_muted, t.text, hover) : c.text;
    const bool strong = o.variant == ButtonVariant::Primary || o.variant == ButtonVariant::Danger;

    gui_core::Painter p = ui.painter().with_clip(rect);
    const auto radius = gui_core::CornerRadius::same(m.radius);
    // A press replaces the hover blend outright, so it shows at once even while the hover value is
    // still moving.
    const Color32 fill = enabled && r.pointer_down_on ? button::pressed_fill(t, c.hover_fill)
                                                      : color::mix(c.fill, c.hover_fill, hover);
    // A fully transparent fill also skips the highlight, which would otherwise float with nothing
    // beneath it.
    if (fill.a > 0) {
      p.rect_filled(rect, radius, fill);
      if (enabled && (strong || o.variant == ButtonVariant::Secondary)) {
        const std::uint8_t alpha = strong ? (t.dark ? 24 : 36) : (t.dark ? 14 : 88);
        paint::top_highlight(p, rect, radius, Color32::from_rgba_unmultiplied(255, 255, 255, alpha));
      }
    }
    if (o.variant == ButtonVariant::Secondary) {
      const Color32 border = o.selected ? color::mix(t.border, t.accent, t.dark ? 0.45f : 0.35f)
                                        : color::mix(t.border, t.text_muted, t.dark ? 0.20f : 0.14f);
      p.rect_stroke(rect, radius, {1.0f, border}, gui_core::StrokeKind::Inside);
    }
    const Vec2 c0 = rect.center();
    const Rect square{{c0.x - m.icon_half, c0.y - m.icon_half}, {c0.x + m.icon_half, c0.y + m.icon_half}};
    icons::paint(o.icon, p, square, icon_color);
    if (o.status != Tone::None) {
      // The dot sits on the icon's top right corner but stays 4 points inside the box, the radius
      // of its outer disc, so the clip does not cut it. For Small at the origin the icon square
      // ends at x 19 and starts at y 5, which puts the dot at (19.5, 5.5).
      const Vec2 dot{std::min(rect.max.x - 4.0f, square.max.x + 0.5f), std::max(rect.min.y + 4.0f, square.min.y + 0.5f)};
      // The larger disc in the surface colour leaves a 1.25-point ring that parts the dot from the
      // icon.
      p.circle_filled(dot, 4.0f, t.surface);
      p.circle_filled(dot, 2.75f, theme::tone_fill(t, o.status));
    }
    if (button::shows_focus(ui, r)) button::paint_focus_ring(p, rect, m.radius, strong ? t.text : t.accent);
  }
  if (!o.tooltip.empty()) ui.tooltip(r, o.tooltip);
  return r;
}

}  // namespace arvel_kit::icon_button
