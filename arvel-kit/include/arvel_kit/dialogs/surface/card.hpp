#pragma once
// Building blocks that the sheet and the modal lay their cards out with:
// framed bands, separator strips, the blocking backdrop and the placement
// of a centred area.

#include <cstdint>
#include <optional>
#include <string_view>

#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit::surface {

struct Margins {
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;
};

struct FrameLook {
  Margins margins;
  Color32 fill;  // transparent: no fill
  gui_core::CornerRadius radius;
};

// A band at the region's cursor whose content is exactly `content_width`
// wide; the band is allocated in `ui` and its rectangle returned.
template <class F>
gui_core::Rect framed(gui_core::Ui& ui, const FrameLook& look, float content_width, F&& body) {
  gui_core::Painter p = ui.painter();
  const std::optional<gui_core::ShapeSlot> slot =
      look.fill.a > 0 ? std::optional<gui_core::ShapeSlot>(p.add_slot()) : std::nullopt;
  const gui_core::Vec2 at = ui.cursor();
  const Margins& m = look.margins;
  const gui_core::Rect inner{{at.x + m.left, at.y + m.top}, {at.x + m.left + content_width, ui.max_rect().max.y}};
  float bottom = inner.min.y;
  ui.child(inner, [&](gui_core::Ui& c) {
    body(c);
    const gui_core::Rect used = c.min_rect();
    if (used.max.y >= used.min.y) bottom = std::max(bottom, used.max.y);
  });
  const gui_core::Rect band{at, {inner.max.x + m.right, bottom + m.bottom}};
  ui.allocate_rect(band, gui_core::Sense::hover());
  if (slot) p.set_slot(*slot, {gui_core::RectShape{band, look.radius, look.fill.gamma_multiply(p.opacity()), {}}, {}});
  return band;
}

// A strip 1 point high across `width` with a 1-point line through its middle.
void separator(gui_core::Ui& ui, float width, Color32 color);

// A style like `base` with no vertical spacing between items.
gui_core::StylePtr without_vertical_spacing(const gui_core::StylePtr& base);

// The window-wide backdrop that takes every click and drag outside the card
// so that nothing beneath sees them, and a catch on the card (its rectangle
// of the previous pass) so a press on the card is never a backdrop press.
// Call first in the area, before any widget of the card.
gui_core::Response backdrop(gui_core::Ui& area, gui_core::Id area_id, gui_core::Rect window,
                            std::optional<gui_core::Rect> card);

// Top-left corner for an area of `size` centred in `window`, moved by
// `offset` and kept inside the window.
gui_core::Vec2 centred_position(gui_core::Rect window, gui_core::Vec2 size, gui_core::Vec2 offset);

// `c` with its unmultiplied red, green and blue kept and alpha set to `alpha`.
Color32 with_alpha(Color32 c, std::uint8_t alpha);
// round(a * t) clamped to 0..255.
std::uint8_t scaled_alpha(float a, float t);

// The corner radius of window-wide shapes: 10, square when maximised or full screen.
std::uint8_t window_corner_radius(const gui_core::Context& ctx);

// The dialogs' close button (icon 76, ghost, 28 x 28); sets `dismissed`
// when clicked or activated from the keyboard.
void close_button(gui_core::Ui& ui, std::string_view label, bool& dismissed);

}  // namespace arvel_kit::surface
