/*
 * Paints a translucent veil over the window and, if there is a message, a centred pill holding it.
 * Layers go down back to front, so the order of the calls decides what covers what. It uses a
 * painter alone and therefore takes no layout space.
 */
#include "arvel_kit/drop_overlay.hpp"

#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"

namespace arvel_kit::drop_overlay {
namespace {

using gui_core::Color32;

Color32 rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return Color32::from_rgba_unmultiplied(r, g, b, a);
}

}  // namespace

void paint(gui_core::Painter& p, gui_core::Rect window, std::uint8_t corner_radius, bool dark, Color32 accent,
           std::string_view message) {
  namespace kit_paint = arvel_kit::paint;
  // Uses the accent's colour channels and replaces its alpha with the one asked for.
  const auto accent_at = [accent](std::uint8_t alpha) { return rgba(accent.r, accent.g, accent.b, alpha); };
  const auto white_at = [](std::uint8_t alpha) { return rgba(255, 255, 255, alpha); };
  const gui_core::CornerRadius k = gui_core::CornerRadius::same(corner_radius);

  p.rect_filled(window, k, dark ? rgba(0x0B, 0x0D, 0x12, 172) : rgba(0xF2, 0xF5, 0xFA, 188));
  kit_paint::vertical_gradient(p, window, k, accent_at(dark ? 28 : 20), accent_at(dark ? 8 : 6));
  // An inside stroke keeps the full line width within the window, where a centred one would lose
  // its outer half.
  p.rect_stroke(window, k, {1.0f, accent_at(dark ? 110 : 130)}, gui_core::StrokeKind::Inside);
  kit_paint::top_highlight(p, window, k, white_at(dark ? 26 : 120));
  if (message.empty()) return;

  const gui_core::GalleyPtr text = text::layout_line(p, message, {15.0f, gui_core::FontFamily::Proportional});
  // Adds 20 at each side and 11 above and below: text of 200 by 18 gives a pill of 240 by 40.
  const gui_core::Vec2 size = text->size() + gui_core::Vec2{40.0f, 22.0f};
  const gui_core::Rect pill = gui_core::Rect::from_min_size(window.center() - size * 0.5f, size);
  const gui_core::CornerRadius r12 = gui_core::CornerRadius::same(12);
  // The shadow goes first so that the pill covers its middle.
  kit_paint::shadow(p, pill, r12,
                    dark ? gui_core::Shadow{0, 18, 44, 0, rgba(0, 0, 0, 168)} : gui_core::Shadow{0, 14, 36, 0, rgba(0, 0, 0, 36)});
  p.rect(pill, r12, dark ? rgba(0x1C, 0x20, 0x2A, 242) : white_at(248), {1.0f, accent_at(dark ? 125 : 145)},
         gui_core::StrokeKind::Inside);
  kit_paint::top_highlight(p, pill, r12, white_at(dark ? 24 : 150));
  text::paint_galley(p, text, dark ? rgba(0xEC, 0xF0, 0xF8, 255) : rgba(0x18, 0x1C, 0x24, 255),
                     pill.center() - text->size() * 0.5f);
}

}  // namespace arvel_kit::drop_overlay
