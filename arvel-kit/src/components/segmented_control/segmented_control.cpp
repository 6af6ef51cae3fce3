/*
 * Shows a row of segments of which one is current, with pointer and keyboard choice. show measures
 * the labels, shares the width among them, and applies keys before anything is drawn, so a choice
 * made by key is visible in the same pass. It then walks the segments from left to right, handling
 * clicks, reporting and painting each one, and merges their responses into the one it returns.
 * Each segment has its own id under the control, which carries its focus and its selection
 * animation.
 */
#include "arvel_kit/components/segmented_control.hpp"

#include <algorithm>
#include <vector>

#include "arvel_kit/animation/transition.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"

namespace arvel_kit::segmented_control {

using gui_core::Rect;
using gui_core::Response;
using gui_core::Vec2;

namespace {

struct Metrics {
  float height = 24.0f;
  float text_size = 12.0f;
  std::uint8_t track_radius = 6;
  std::uint8_t indicator_radius = 4;
};

// Size is resolved for text and radii, while height is asked with the unresolved size. The
// indicator radius stays 2 below the track radius (7 and 5, or 6 and 4), matching the 2 points by
// which show insets the segments.
Metrics metrics(ControlSize size, const Theme& t) {
  const ControlSize s = control_size::resolve(size, t);
  const bool large = s == ControlSize::Large;
  return {control_size::height(size, t), s == ControlSize::Small ? 12.0f : 12.5f,
          static_cast<std::uint8_t>(large ? 7 : 6), static_cast<std::uint8_t>(large ? 5 : 4)};
}

// Flags are joined with "or", so when focus moves between two segments the result can report it
// gained and lost at once. The first pointer position found is kept, and the target's id and
// enabled state stay untouched.
void merge(Response& into, const Response& r) {
  into.rect = into.rect.union_with(r.rect);
  into.contains_pointer |= r.contains_pointer;
  into.hovered |= r.hovered;
  into.pressed |= r.pressed;
  into.clicked |= r.clicked;
  into.secondary_clicked |= r.secondary_clicked;
  into.double_clicked |= r.double_clicked;
  into.triple_clicked |= r.triple_clicked;
  into.pointer_down_on |= r.pointer_down_on;
  into.has_focus |= r.has_focus;
  into.gained_focus |= r.gained_focus;
  into.lost_focus |= r.lost_focus;
  into.changed |= r.changed;
  if (!into.interact_pointer_pos) into.interact_pointer_pos = r.interact_pointer_pos;
}

// Whether this pass's primary release fell on the segment: a pointer click,
// as opposed to a Space or Enter activation.
bool released_on(const gui_core::Context& ctx, Rect rect) {
  const PrimaryButtonSummary s = input::primary_press_release(ctx);
  return s.released && rect.contains(s.release_pos);
}

// The modifiers must be empty, so Ctrl with an arrow is not matched and stays in the queue for
// others.
bool plain_press(const gui_core::Event& e, gui_core::Key k) {
  const auto* key = std::get_if<gui_core::KeyEvent>(&e);
  return key != nullptr && key->pressed && key->key == k && key->modifiers == gui_core::Modifiers{};
}

}  // namespace

// Both the position passed in and the one returned count within the enabled list, not within the
// segments. With enabled segments 0, 2 and 3 and position 2, ArrowRight gives position 0, which
// the caller maps back to segment 0.
SegmentKeys handle_keys(gui_core::Context& ctx, std::size_t position, std::span<const std::size_t> enabled) {
  const std::size_t n = enabled.size();
  // Guards the modulo below against zero and n - 1 against wrapping round.
  if (n == 0 || position >= n) return {false, position};
  using gui_core::Key;
  // The order is a fixed priority, not the order of arrival: if Right and Left come in one pass,
  // Right acts and Left stays queued.
  const Key order[] = {Key::ArrowRight, Key::ArrowLeft, Key::Home, Key::End};
  for (const Key k : order) {
    const auto taken = ctx.edit_events([k](std::vector<gui_core::Event>& events) {
      // Removes each matching press at once, so two presses of one arrow in the same pass move a
      // single step.
      return std::erase_if(events, [k](const gui_core::Event& e) { return plain_press(e, k); });
    });
    if (taken == 0) continue;
    switch (k) {
      case Key::ArrowRight: return {true, (position + 1) % n};
      // Adding n before subtracting keeps the unsigned value from wrapping: position 0 of 3 goes
      // to 2.
      case Key::ArrowLeft: return {true, (n + position - 1) % n};
      case Key::Home: return {true, 0};
      default: return {true, n - 1};
    }
  }
  return {false, position};
}

void paint_selection(gui_core::Ui& ui, Rect control, Rect segment, const Theme& t, float text_size,
                     std::uint8_t indicator_radius, std::string_view label, Icon icon, bool current,
                     const Response& r) {
  // The animation is keyed by the segment's id, so the old choice fades out while the new one
  // fades in.
  const float s = transition::animate(ui.ctx(), r.id.with("selection"), current ? 1.0f : 0.0f, 0.16f,
                                      Easing::EaseOutCubic, true, t.reduced_motion)
                      .value;
  // Fades a segment that is off by itself. When the whole Ui is disabled, no fade is added here.
  const bool faded = !r.enabled && ui.is_enabled();
  gui_core::Painter whole = ui.painter().with_clip(control);
  if (faded) whole = whole.with_opacity(0.45f);
  // Two clips are in use: the shadow may fall on neighbouring segments but not outside the
  // control, while indicator, icon and label stay inside their own segment.
  gui_core::Painter p = whole.with_clip(segment);
  if (s > 0.0f) {
    const float a = std::min(1.0f, s);
    const auto radius = gui_core::CornerRadius::same(indicator_radius);
    gui_core::Painter shadow = whole.with_opacity(a);
    paint::shadow(shadow, segment, radius, button::control_shadow(t));
    gui_core::Painter body = p.with_opacity(a);
    body.rect_filled(segment, radius, t.dark ? color::mix(t.raised, t.hover, 0.65f) : t.raised);
    paint::top_highlight(body, segment, radius, Color32::from_rgba_unmultiplied(255, 255, 255, t.dark ? 18 : 80));
  }
  // A disabled segment takes the full text colour, so its fade does not come on top of the muted
  // one.
  const Color32 ink = current || !r.enabled ? t.text : t.text_muted;
  const float edge = segment.height() <= 21.0f ? 13.5f : 15.0f;
  const float slot = icon != kNoIcon ? edge + 6.0f : 0.0f;
  const gui_core::FontId font{text_size, {}};
  // The label gets what the icon and 8 points of margin leave. A segment 80 wide and 20 high with
  // an icon has 80 - 19.5 - 8 = 52.5 points; very narrow ones end at 0 instead of a negative
  // width.
  const Elided shown = text::elide_end(p, label, font, std::max(0.0f, segment.width() - slot - 8.0f));
  const float content = slot + shown.galley->size().x;
  const float x = segment.center().x - content / 2.0f;
  const float cy = segment.center().y;
  if (icon != kNoIcon) icons::paint(icon, p, Rect::from_min_size({x, cy - edge / 2.0f}, {edge, edge}), ink);
  p.galley({x + slot, cy - shown.galley->size().y / 2.0f}, shown.galley, ink);
  if (button::shows_focus(ui, r)) {
    p.rect_stroke(segment.expand(-0.75f), gui_core::CornerRadius::same(5), {1.5f, t.accent},
                  gui_core::StrokeKind::Inside);
  }
}

Response show(gui_core::Ui& ui, const SegmentedControlOptions& o, std::size_t& current,
              std::span<const Segment> segments) {
  const Theme t = theme::for_ui(ui);
  gui_core::Context& ctx = ui.ctx();
  const Metrics m = metrics(o.size, t);
  const gui_core::Id base = kit_glue::id_with_u64(ui.id(), o.id.value);
  const gui_core::Id container = base.with("segments");

  std::vector<float> natural;
  natural.reserve(segments.size());
  // Starts at 4 for the 2 points of track on either side, which is why the share below takes 4 off
  // again.
  float natural_total = 4.0f;
  for (const Segment& s : segments) {
    const float w = ctx.layout_no_wrap(s.label, {m.text_size, {}}, t.text)->size().x +
                    (s.icon != kNoIcon ? 38.0f : 22.0f);
    natural.push_back(w);
    natural_total += w;
  }
  // The lower bound of 4 keeps width - 4 from going negative when there is no space.
  const float width = std::max(4.0f, std::min(ui.available_size().x, o.width.value_or(natural_total)));
  Response whole = ui.allocate_with_id(base, {width, m.height}, gui_core::Sense::hover());

  std::vector<std::size_t> enabled;
  // In a disabled Ui the list stays empty, so no key can change the choice.
  if (ui.is_enabled()) {
    for (std::size_t i = 0; i < segments.size(); ++i)
      if (segments[i].enabled) enabled.push_back(i);
  }
  auto segment_id = [&](std::size_t i) { return container.with_index("seg", i); };

  bool key_changed = false;
  if (const auto focus = ctx.focused()) {
    for (std::size_t p = 0; p < enabled.size(); ++p) {
      if (segment_id(enabled[p]) != *focus) continue;
      const SegmentKeys k = handle_keys(ctx, p, enabled);
      if (k.acted) {
        const std::size_t chosen = enabled[k.position];
        key_changed = chosen != current;
        current = chosen;
        // The focus follows the choice, so the next arrow key continues from the new segment.
        ctx.request_focus(segment_id(chosen));
      }
      break;
    }
  }

  const Rect rect = whole.rect;
  ui.painter().rect_filled(rect, gui_core::CornerRadius::same(m.track_radius),
                           t.dark ? color::mix(t.bg, t.surface, 0.48f) : t.surface);
  const Rect inner = rect.expand(-2.0f);
  float x = inner.min.x;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& seg = segments[i];
    // Shares the width in proportion to the natural widths: 40 and 60 in a control 204 wide become
    // 80 and 120.
    const float w = natural_total > 4.0f ? natural[i] / (natural_total - 4.0f) * (width - 4.0f) : 0.0f;
    const Rect seg_rect{{x, inner.min.y}, {x + w, inner.max.y}};
    x += w;
    const gui_core::Id id = segment_id(i);
    Response r;
    if (seg.enabled) {
      r = ui.interact(seg_rect, id, gui_core::Sense::clicks());
    } else {
      ui.enabled_scope(false, [&](gui_core::Ui& off) { r = off.interact(seg_rect, id, gui_core::Sense::clicks()); });
    }
    if (r.clicked) {
      // A pointer click gives up the focus when the option is off, while Space or Enter keeps it.
      // The response is a copy taken earlier, so its flag is reset by hand before painting and
      // merging read it.
      if (!o.focus_on_click && released_on(ctx, seg_rect)) {
        ctx.surrender_focus(id);
        r.has_focus = false;
      } else if (!ctx.has_focus(id)) {
        ctx.request_focus(id);
      }
      if (current != i) {
        current = i;
        r.mark_changed();
      }
      button::consume_activation(ui, r);
    }
    a11y::report_segment(ui, r, seg.label, i == current, seg.enabled);
    paint_selection(ui, rect, seg_rect, t, m.text_size, m.indicator_radius, seg.label, seg.icon, i == current, r);
    merge(whole, r);
  }
  // The key was handled before the segments had responses, so its change is marked on the merged
  // one.
  if (key_changed) whole.mark_changed();
  return whole;
}

}  // namespace arvel_kit::segmented_control
