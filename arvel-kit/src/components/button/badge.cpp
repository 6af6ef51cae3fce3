/*
 * Draws a small hover-only label in its tone's colour over a faint tint of the same colour. The
 * text is laid out first because its size, plus 7 points at each side and 3 above and below, sets
 * the badge's size.
 */
#include "arvel_kit/components/badge.hpp"

#include <algorithm>

#include "arvel_kit/primitives/state.hpp"

namespace arvel_kit::badge {

namespace {
// The colour's own r, g, b with a new alpha.
Color32 with_alpha(Color32 c, std::uint8_t alpha) {
  // Undoes the premultiplied alpha with rounding: v = 64 at a = 128 gives (16320 + 64) / 128 =
  // 128. Zero alpha has no colour to recover and would divide by zero.
  auto un = [a = c.a](std::uint8_t v) {
    return a == 0 ? std::uint8_t{0} : static_cast<std::uint8_t>(std::min(255, (v * 255 + a / 2) / a));
  };
  return Color32::from_rgba_unmultiplied(un(c.r), un(c.g), un(c.b), alpha);
}
}  // namespace

gui_core::Response show(gui_core::Ui& ui, const Badge& b) {
  const Theme t = theme::for_ui(ui);
  const Color32 ink = theme::tone_color(t, b.tone);
  const gui_core::GalleyPtr text = ui.ctx().layout_no_wrap(b.text, {11.0f, {}}, ink);
  const gui_core::Response r = ui.allocate(text->size() + gui_core::Vec2{14, 6}, gui_core::Sense::hover());
  a11y::report_badge(ui, r, b.text);
  if (ui.is_rect_visible(r.rect)) {
    gui_core::Painter p = ui.painter().with_clip(r.rect);
    p.rect_filled(r.rect, gui_core::CornerRadius::same(6), with_alpha(ink, 20));
    p.galley(r.rect.center() - text->size() * 0.5f, text, ink);
  }
  return r;
}

}  // namespace arvel_kit::badge
