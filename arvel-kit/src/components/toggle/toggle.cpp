/*
 * Draws and operates an on/off switch with an optional text label. Space is allocated first, then
 * a click flips the value, and only afterwards is anything painted, so the accessibility report
 * and the knob's animation see the new state in the same frame. Painting, and with it the
 * animation step, is skipped when the control is out of view, while the tooltip and the response
 * are handled either way.
 */
#include "arvel_kit/components/toggle.hpp"

#include "arvel_kit/animation/transition.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/primitives/paint.hpp"

namespace arvel_kit::toggle {

using gui_core::Rect;
using gui_core::Vec2;

namespace {
// The track's offset from the control's left edge, and its width.
constexpr float kTrackLeft = 3.0f;
constexpr float kTrackWidth = 32.0f;
}  // namespace

gui_core::Response show(gui_core::Ui& ui, const ToggleOptions& o) {
  const Theme t = theme::for_ui(ui);
  gui_core::Context& ctx = ui.ctx();
  const float h = control_size::height(o.size, t);
  const gui_core::GalleyPtr label = ctx.layout_no_wrap(o.label, {control_size::text_size(o.size, t), {}}, t.text);
  const bool labelled = o.show_label && !o.label.empty();
  // The labelled width is 3 + 32 for the track, 8 of gap before the text and 6 of right margin, 49
  // in all. Without a label the track has 3 points on both sides, giving 38.
  const float w = labelled ? label->size().x + 49.0f : 38.0f;

  gui_core::Response r = ui.allocate({w, h}, gui_core::Sense::clicks());
  if (r.clicked) {
    o.value = !o.value;
    r.mark_changed();
    button::consume_activation(ui, r);
  }
  a11y::report_checkbox(ui, r, o.label, o.value);

  if (ui.is_rect_visible(r.rect)) {
    const float c = transition::animate(ctx, r.id.with("checked"), o.value ? 1.0f : 0.0f, 0.16f, Easing::EaseOutCubic,
                                        true, t.reduced_motion)
                        .value;
    const float hover = button::hover_emphasis(ctx, r.id, r.hovered, t);
    gui_core::Painter p = ui.painter();
    const float cy = r.rect.center().y;
    const Rect track{{r.rect.min.x + kTrackLeft, cy - 9.0f}, {r.rect.min.x + kTrackLeft + kTrackWidth, cy + 9.0f}};
    const Color32 off = color::mix(t.surface, t.border, t.dark ? 0.72f : 0.85f);
    p.rect(track, gui_core::CornerRadius::same(9), color::mix(off, t.accent, c),
           {1.0f, color::mix(t.border, t.accent, 0.85f * c)}, gui_core::StrokeKind::Inside);
    if (hover > 0.0f) {
      p.rect_stroke(track.expand(1.0f), gui_core::CornerRadius::same(10),
                    {1.0f, color::scale_linear(t.accent, 0.35f * hover)}, gui_core::StrokeKind::Outside);
    }
    const float knob_r = r.pointer_down_on ? 6.0f : 7.0f;
    // The centre stops 9 points inside each end, a travel of 14, so c = 0.5 puts it 7 points from
    // either stop. Nine is also half the track's height, which leaves a 2-point rim around the
    // 7-point knob.
    const Vec2 knob{(1.0f - c) * (track.min.x + 9.0f) + c * (track.max.x - 9.0f), cy};
    p.circle_filled(knob + Vec2{0, 0.5f}, knob_r, Color32::from_rgba_unmultiplied(0, 0, 0, 30));
    p.circle_filled(knob, knob_r, Color32::white());
    if (labelled) p.galley({track.max.x + 8.0f, cy - label->size().y / 2.0f}, label, t.text);
    if (button::shows_focus(ui, r)) {
      p.rect_stroke(track.expand(2.5f), gui_core::CornerRadius::same(11), {1.5f, t.accent},
                    gui_core::StrokeKind::Outside);
    }
  }
  if (!o.show_label) ui.tooltip(r, o.label);
  return r;
}

}  // namespace arvel_kit::toggle
