/*
 * Draws a pill with a label, an optional icon or dot and an optional remove control, and reports
 * clicks on the two separately. The chip is allocated first, because the remove control takes its
 * place and id from the chip's response. Hover, focus and activation go through the helpers of the
 * button code, so both controls react alike.
 */
#include "arvel_kit/components/chip.hpp"

#include <cmath>

#include "arvel_kit/components/button.hpp"
#include "arvel_kit/primitives/paint.hpp"

namespace arvel_kit::chip {

using gui_core::Rect;
using gui_core::Vec2;

namespace {
constexpr Icon kCloseIcon = 76;
}  // namespace

ChipResponse show(gui_core::Ui& ui, const ChipOptions& o) {
  const Theme t = theme::for_ui(ui);
  gui_core::Context& ctx = ui.ctx();
  const bool enabled = ui.is_enabled();
  const float h = control_size::height(o.size, t);
  // Half the height makes the ends fully round: a height of 24 gives a radius of 12.
  const auto pill = static_cast<std::uint8_t>(std::lround(h / 2.0f));
  const Color32 label_color = o.selected ? t.accent_strong : t.text;
  const gui_core::GalleyPtr label = ctx.layout_no_wrap(o.label, {12.0f, {}}, label_color);
  const bool has_icon = o.icon != kNoIcon;
  // An icon takes precedence over a dot when both are set, here and in the painting below.
  const float lead = has_icon ? 18.0f : o.dot ? 12.0f : 0.0f;
  const float remove_slot = o.removable ? 18.0f : 0.0f;
  // The 20 is 10 points at each end: a label of 40 with a dot and a remove control gives 40 + 12 +
  // 18 + 20 = 90.
  const float w = label->size().x + lead + remove_slot + 20.0f;

  ChipResponse out;
  // A reference into `out`, so later changes to `r` reach the caller.
  gui_core::Response& r = out.response;
  r = ui.allocate({w, h}, o.passive ? gui_core::Sense::hover() : gui_core::Sense::clicks());
  if (o.passive) {
    // A passive chip cannot be toggled, so it reports no selected state at all rather than false.
    a11y::report_chip(ui, r, o.label, std::nullopt);
  } else {
    a11y::report_chip(ui, r, o.label, o.selected);
  }
  const Rect rect = r.rect;
  const float cy = rect.center().y;

  gui_core::Response remove;
  const Vec2 remove_at{rect.max.x - 12.0f, cy};
  if (o.removable) {
    // The hit area reaches from 21 to 3 points before the right edge, a little larger than the
    // circle of radius 7.5 painted for it.
    remove = ui.interact(Rect::from_min_size(remove_at - Vec2{9, 9}, {18, 18}), r.id.with("remove"),
                         gui_core::Sense::clicks());
    a11y::report_chip_remove(ui, remove, o.remove_label);
    ui.tooltip(remove, o.remove_label);
    // A disabled chip never reports a removal.
    out.removed = remove.clicked && enabled;
    if (out.removed) button::consume_activation(ui, remove);
  }

  if (ui.is_rect_visible(rect)) {
    // The chip's own highlight fades while the pointer is on the remove control, so only the part
    // that would react is lit.
    const float hover =
        o.passive ? 0.0f : button::hover_emphasis(ctx, r.id, enabled && r.hovered && !remove.hovered, t);
    const Color32 fill =
        o.selected ? color::mix(color::mix(t.raised, t.accent, t.dark ? 0.16f : 0.09f),
                                color::mix(t.raised, t.accent, t.dark ? 0.24f : 0.14f), hover)
                   : color::mix(color::mix(t.surface, t.hover, 0.3f), t.hover, hover);
    gui_core::Painter p = ui.painter().with_clip(rect);
    p.rect_filled(rect, gui_core::CornerRadius::same(pill), fill);
    float x = rect.min.x + 10.0f;
    if (has_icon) {
      icons::paint(o.icon, p, Rect::from_min_size({x + 6.5f - 6.75f, cy - 6.75f}, {13.5f, 13.5f}), label_color);
    } else if (o.dot) {
      p.circle_filled({x + 3.5f, cy}, 3.2f, *o.dot);
    }
    x += lead;
    p.galley({x, cy - label->size().y / 2.0f}, label, label_color);
    if (o.removable) {
      const bool focused = button::shows_focus(ui, remove);
      if (remove.hovered || focused) p.circle_filled(remove_at, 7.5f, t.hover);
      if (focused) p.circle_stroke(remove_at, 7.5f, {1.25f, t.accent});
      icons::paint(kCloseIcon, p, Rect::from_min_size(remove_at - Vec2{5.25f, 5.25f}, {10.5f, 10.5f}),
                   remove.hovered ? t.text : t.text_muted);
    }
    // The chip and its remove control hold focus separately: the ring belongs to the chip, the
    // small circle to the control.
    if (!o.passive && button::shows_focus(ui, r)) button::paint_focus_ring(p, rect, pill, t.accent);
  }
  if (!o.passive) button::consume_activation(ui, r);
  // A click on the remove control never also counts as a click on the chip.
  if (out.removed) r.clicked = false;
  return out;
}

}  // namespace arvel_kit::chip
