/*
 * Helpers for showing a card over a backdrop: placement, input capture, colour and alpha
 * arithmetic, a divider and a close button. They keep no state of their own and work on the values
 * passed in.
 */
#include "arvel_kit/dialogs/surface/card.hpp"

#include <algorithm>
#include <cmath>

#include "arvel_kit/components/control_size.hpp"
#include "arvel_kit/components/icon_button.hpp"
#include "arvel_kit/primitives/state.hpp"

namespace arvel_kit::surface {

using gui_core::Rect;
using gui_core::Vec2;

void separator(gui_core::Ui& ui, float width, Color32 color) {
  const gui_core::Response r = ui.allocate({width, 1.0f}, gui_core::Sense::hover());
  const float y = r.rect.center().y;
  ui.painter().line_segment({r.rect.min.x, y}, {r.rect.max.x, y}, {1.0f, color});
}

// Copies the style before changing it, because the base is shared through its pointer.
gui_core::StylePtr without_vertical_spacing(const gui_core::StylePtr& base) {
  auto s = std::make_shared<gui_core::Style>(*base);
  s->spacing.item_spacing.y = 0.0f;
  return s;
}

// The card gets its own region after the backdrop's, but only the backdrop's response is returned,
// so the caller can react to clicks outside the card.
gui_core::Response backdrop(gui_core::Ui& area, gui_core::Id area_id, Rect window, std::optional<Rect> card) {
  // Clicks and drags, but no keyboard focus: Space or Enter never "clicks" the scrim.
  constexpr gui_core::Sense kCatch{true, true, false};
  area.set_clip_rect(window);
  const gui_core::Response r = area.interact(window, area_id.with("dk-backdrop"), kCatch);
  if (card) area.interact(*card, area_id.with("dk-card"), kCatch);
  return r;
}

// Centres, then clamps to the window. In a window 800 wide, a size of 200 with offset 400 moves
// from 700 back to 600. A card larger than the window starts at its top left, because the minimum
// is applied last.
Vec2 centred_position(Rect window, Vec2 size, Vec2 offset) {
  const Vec2 c = window.center() + offset;
  Vec2 at{c.x - size.x * 0.5f, c.y - size.y * 0.5f};
  if (!std::isfinite(at.x)) at.x = window.min.x;
  if (!std::isfinite(at.y)) at.y = window.min.y;
  at.x = std::max(std::min(at.x, window.max.x - size.x), window.min.x);
  at.y = std::max(std::min(at.y, window.max.y - size.y), window.min.y);
  return at;
}

// Colours are stored premultiplied, so each channel is divided by the old alpha first: 64 at alpha
// 128 becomes 128. Alpha zero would divide by zero and yields black.
Color32 with_alpha(Color32 c, std::uint8_t alpha) {
  if (c.a == 0) return Color32::from_rgba_unmultiplied(0, 0, 0, alpha);
  auto un = [&c](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(static_cast<float>(v) * 255.0f / c.a), 0L, 255L));
  };
  return Color32::from_rgba_unmultiplied(un(c.r), un(c.g), un(c.b), alpha);
}

std::uint8_t scaled_alpha(float a, float t) {
  const float v = a * t;
  // Rounding NaN or infinity has no defined result, so these become fully transparent.
  if (!std::isfinite(v)) return 0;
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

std::uint8_t window_corner_radius(const gui_core::Context& ctx) {
  const ViewportFlags f = input::viewport_flags(ctx);
  return f.maximized || f.fullscreen ? 0 : 10;
}

void close_button(gui_core::Ui& ui, std::string_view label, bool& dismissed) {
  IconButtonOptions o;
  o.tooltip = std::string(label);
  o.icon = 76;
  o.variant = ButtonVariant::Ghost;
  o.size = IconButtonSize::Medium;
  const gui_core::Response r = icon_button::show(ui, o);
  button::consume_activation(ui, r);
  // Only ever sets the flag, so a dismissal already recorded by the caller is kept.
  if (r.clicked) dismissed = true;
}

}  // namespace arvel_kit::surface
