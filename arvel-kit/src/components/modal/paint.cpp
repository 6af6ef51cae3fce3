/*
 * Paints the dimming layer behind a modal and decides when a click outside the card dismisses it.
 * A press outside arms a flag kept in context memory under the modal's id, and the later release
 * checks it, so scrim_dismissed has to run on every pass in between.
 */
#include "arvel_kit/components/modal/paint.hpp"

#include <algorithm>
#include <cmath>

#include "arvel_kit/dialogs/surface/card.hpp"
#include "arvel_kit/dialogs/surface/sheet.hpp"

namespace arvel_kit::modal {

using gui_core::Rect;
using gui_core::Vec2;

void paint_scrim_rect(gui_core::Painter& p, Rect rect, std::uint8_t radius, bool dark, float opacity) {
  // An opacity that is not finite counts as 0, so nothing is painted.
  const float t = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 0.0f;
  if (t <= 0.002f || rect.width() <= 2.0f || rect.height() <= 2.0f) return;
  const Color32 c = dark ? Color32::from_rgba_unmultiplied(0x08, 0x0A, 0x0E, surface::scaled_alpha(128.0f, t))
                         : Color32::from_rgba_unmultiplied(0x0F, 0x14, 0x1E, surface::scaled_alpha(52.0f, t));
  gui_core::Painter clipped = p.with_clip(rect);
  clipped.rect_filled(rect, gui_core::CornerRadius::same(radius), c);
}

void paint_scrim(gui_core::Context& ctx, gui_core::Ui& ui, bool dark, float opacity) {
  gui_core::Painter p = ui.painter();
  paint_scrim_rect(p, ctx.screen_rect(), surface::window_corner_radius(ctx), dark, opacity);
}

bool load_scrim_armed(const gui_core::Context& ctx, gui_core::Id modal_id) {
  return ctx.memory().read<bool>(modal_id.with(kScrimArmedSalt)).value_or(false);
}

bool disarm_scrim(gui_core::Context& ctx, gui_core::Id modal_id) {
  return kit::take_flag(ctx, modal_id.with(kScrimArmedSalt)).value_or(false);
}

bool scrim_dismissed(gui_core::Context& ctx, gui_core::Id modal_id, const gui_core::Response& area, Rect card) {
  const PointerClicks clicks = pointer_clicks(ctx);
  const bool outside = clicks.position && ctx.screen_rect().contains(*clicks.position) && !card.contains(*clicks.position);
  if (clicks.primary_pressed) {
    bool clear = true;
    // A press on another layer above Middle, such as one floating over the modal, does not arm the
    // flag. A press with no layer under it does.
    if (clicks.position) {
      const auto under = ctx.layer_at(*clicks.position);
      clear = !under || under->order == gui_core::Order::Background || under->order == gui_core::Order::Middle ||
              *under == area.layer;
    }
    kit::store_flag(ctx, modal_id.with(kScrimArmedSalt), outside && clear);
  }
  // A pointer click reported on the backdrop dismisses straight away. Clicks made by key are left
  // out, and the flag is cleared so the same gesture cannot count again on a later pass.
  if (area.clicked && !area.clicked_by_key && (!clicks.position || !card.contains(*clicks.position))) {
    disarm_scrim(ctx, modal_id);
    return true;
  }
  // Disarming comes first in the condition so that it also runs when the release lands on the
  // card; the other way round, a stale flag could survive.
  if (clicks.primary_released) return disarm_scrim(ctx, modal_id) && outside;
  return false;
}

}  // namespace arvel_kit::modal
