/*
 * Lays out, paints and reports a button, and supplies the hover, focus and shadow helpers that
 * other controls share. show() takes sizes from metrics() and colours from colors(), measures the
 * texts, and lets layout() turn those widths into slots and a total width. Only then can it
 * allocate the rectangle and learn the pointer and focus state that the painting depends on. The
 * painting reuses the slots from layout(), so a width changed in one place must be changed in the
 * other.
 */
#include "arvel_kit/components/button.hpp"

#include <algorithm>

#include "arvel_kit/animation/transition.hpp"
#include "arvel_kit/primitives/paint.hpp"

namespace arvel_kit {

using gui_core::Rect;
using gui_core::Vec2;

namespace button {

ButtonMetrics metrics(ControlSize size, const Theme& t) {
  // Tested before resolve(), because this row differs from the default one by a single value, 14.5
  // against 14.
  if (control_size::is_compact_auto(size, t)) return {24.0f, 12.0f, 9.0f, 14.5f, 5};
  switch (control_size::resolve(size, t)) {
    case ControlSize::Large: return {34.0f, 13.5f, 15.0f, 17.0f, 6};
    case ControlSize::Medium: return {28.0f, 13.0f, 12.0f, 16.0f, 5};
    default: return {24.0f, 12.0f, 9.0f, 14.0f, 5};
  }
}

ButtonColors colors(const Theme& t, ButtonVariant variant, bool selected) {
  const bool d = t.dark;
  // Selection changes the look of these two variants only. Their fill and hover fill are equal, so
  // hovering a selected button shows no change, while pressing still shades it.
  if (selected && (variant == ButtonVariant::Secondary || variant == ButtonVariant::Ghost)) {
    return {std::nullopt, t.accent_soft, t.accent_soft, t.accent_strong};
  }
  switch (variant) {
    case ButtonVariant::Primary:
      return {std::nullopt, t.accent, color::shade(t.accent, true, d ? 0.10f : 0.08f), t.on_accent};
    case ButtonVariant::Secondary:
      return {std::nullopt, d ? color::mix(t.raised, t.hover, 0.72f) : color::mix(t.surface, t.hover, 0.35f),
              d ? color::mix(t.hover, t.text, 0.06f) : t.hover, t.text};
    case ButtonVariant::Ghost: return {std::nullopt, Color32::transparent(), t.hover, t.text};
    case ButtonVariant::DangerSoft:
      return {std::nullopt, color::mix(t.raised, t.danger, d ? 0.14f : 0.08f),
              color::mix(t.raised, t.danger, d ? 0.22f : 0.14f), t.danger};
    case ButtonVariant::Danger: {
      const Color32 fill = d ? Color32::from_rgb(0xC4, 0x26, 0x22) : t.danger;
      return {std::nullopt, fill, color::shade(fill, true, 0.08f), Color32::white()};
    }
  }
  return {std::nullopt, t.accent, t.accent, t.on_accent};
}

// Works on plain numbers, without a Ui. With a label of 50, a leading icon of 16 and padding 12,
// the slot is 16 + 6.5 = 22.5 and the content 72.5; the icon side's padding drops to 10, so the
// total is 72.5 + 10 + 12 = 94.5.
ButtonLayout layout(const ButtonLayoutInput& in) {
  ButtonLayout l;
  // An icon without a label gets no gap, so it stays centred in the button.
  const float gap = in.has_label ? 6.5f : 0.0f;
  l.status_slot = in.has_status ? 13.0f : 0.0f;
  l.leading_slot = in.has_leading ? in.icon + gap : 0.0f;
  l.trailing_slot = in.has_trailing ? in.icon + gap : 0.0f;
  l.shortcut_slot = in.has_shortcut ? in.shortcut_width + 12.0f : 0.0f;
  l.content_width = in.label_width + l.status_slot + l.leading_slot + l.shortcut_slot + l.trailing_slot;
  const float icon_side = std::max(in.padding - 2.0f, 6.0f);
  l.left_padding = in.has_label && in.has_leading ? icon_side : in.padding;
  l.right_padding = in.has_label && in.has_trailing ? icon_side : in.padding;
  // The height is the lower bound in both cases, so a button is never narrower than it is tall.
  l.total_width =
      in.fill_width ? std::max(in.height, in.available_width)
                    : std::max(in.height, std::max(in.min_width, l.content_width + l.left_padding + l.right_padding));
  return l;
}

std::string shortcut_text(const gui_core::KeyboardShortcut& s) {
  std::string text = gui_core::format_shortcut(s);
  const std::string_view name = gui_core::key_name(s.key);
  const std::string_view symbol = gui_core::key_symbol_or_name(s.key);
  // The name is replaced only at the very end of the text, where the key stands after its
  // modifiers; if the text ends differently it is left as it is.
  if (symbol != name && !name.empty() && text.ends_with(name)) {
    text.replace(text.size() - name.size(), name.size(), symbol);
  }
  return text;
}

gui_core::Shadow control_shadow(const Theme& t) {
  return t.dark ? gui_core::Shadow{0, 1, 4, 0, Color32::from_rgba_unmultiplied(0, 0, 0, 64)}
                : gui_core::Shadow{0, 1, 3, 0, Color32::from_rgba_unmultiplied(0, 0, 0, 13)};
}

// Starts from the hover fill, so a press stays distinct from a hover in variants whose resting
// fill is transparent.
Color32 pressed_fill(const Theme& t, Color32 hover_fill) { return color::shade(hover_fill, t.dark, 0.08f); }

// Returns how far the hover look has blended in, from 0 to 1, over a duration of 0.10. The state
// is kept under the control's id, so that id has to stay the same between passes. Reduced motion
// jumps straight to the end value.
float hover_emphasis(gui_core::Context& ctx, gui_core::Id id, bool target, const Theme& t) {
  return transition::animate(ctx, id.with("hover"), target ? 1.0f : 0.0f, 0.10f, Easing::EaseOutCubic, true,
                             t.reduced_motion)
      .value;
}

// Focus is hidden while the window itself is inactive, although the control keeps it.
bool shows_focus(const gui_core::Ui& ui, const gui_core::Response& r) {
  return r.has_focus && ui.ctx().window_focused();
}

bool hovered_or_focused(const gui_core::Ui& ui, const gui_core::Response& r) {
  return ui.is_enabled() && (r.hovered || shows_focus(ui, r));
}

void paint_focus_ring(gui_core::Painter& p, Rect rect, std::uint8_t radius, Color32 c) {
  // Shrinking by 0.75 and stroking inwards keeps the ring within the control's rectangle, to which
  // the callers clip their painter.
  p.rect_stroke(rect.expand(-0.75f), gui_core::CornerRadius::same(radius), {1.5f, c}, gui_core::StrokeKind::Inside);
}

gui_core::Response show(gui_core::Ui& ui, const ButtonOptions& o) {
  const Theme t = theme::for_ui(ui);
  const ButtonMetrics m = metrics(o.size, t);
  const ButtonColors c = colors(t, o.variant, o.selected);
  const bool enabled = ui.is_enabled();
  const bool strong = o.variant == ButtonVariant::Primary || o.variant == ButtonVariant::Danger;
  // Chosen before the texts are laid out, because the colour is passed into their layout. A
  // disabled button with a strong fill mutes its label; the other variants keep their text colour.
  const Color32 label_color = !enabled && strong ? t.text_muted : c.text;

  const gui_core::Style& style = ui.style();
  const gui_core::FontFamily family =
      style.override_font ? style.override_font->family : style.text_styles.button.family;
  gui_core::Context& ctx = ui.ctx();
  const bool has_label = !o.label.empty();
  const gui_core::GalleyPtr label = ctx.layout_no_wrap(o.label, {m.text_size, family}, label_color);
  // Stays null without a shortcut, and the later tests rely on that.
  gui_core::GalleyPtr shortcut;
  if (o.shortcut) shortcut = ctx.layout_no_wrap(shortcut_text(*o.shortcut), {11.0f, {}}, label_color);

  const ButtonLayoutInput in{has_label,
                             o.status != Tone::None,
                             o.leading_icon != kNoIcon,
                             o.trailing_icon != kNoIcon,
                             shortcut != nullptr,
                             has_label ? label->size().x : 0.0f,
                             shortcut ? shortcut->size().x : 0.0f,
                             m.icon,
                             m.padding,
                             o.min_width,
                             m.height,
                             o.fill_width,
                             ui.available_size().x};
  const ButtonLayout l = layout(in);
  gui_core::Response r = ui.allocate({l.total_width, m.height}, o.sense);
  a11y::report(ui, r, a11y::button_widget_info(o, enabled));

  const Rect rect = r.rect;
  if (ui.is_rect_visible(rect)) {
    const float hover = hover_emphasis(ctx, r.id, hovered_or_focused(ui, r), t);
    gui_core::Painter p = ui.painter().with_clip(rect);
    const gui_core::CornerRadius radius = gui_core::CornerRadius::same(m.radius);
    // A press takes effect at once, while hovering blends in through the animated value.
    const Color32 fill =
        enabled && r.pointer_down_on ? pressed_fill(t, c.hover_fill) : color::mix(c.fill, c.hover_fill, hover);
    // A ghost button at rest has a transparent fill, so neither fill nor shadow is drawn.
    if (fill.a > 0) {
      if (!enabled) {
        p.rect_filled(rect, radius, fill);
      } else {
        const bool raised = o.variant != ButtonVariant::Ghost && o.variant != ButtonVariant::DangerSoft;
        if (raised) paint::shadow(p, rect, radius, control_shadow(t));
        p.rect_filled(rect, radius, fill);
        if (raised) {
          const std::uint8_t alpha = strong ? (t.dark ? 24 : 36) : (t.dark ? 14 : 90);
          paint::top_highlight(p, rect, radius, Color32::from_rgba_unmultiplied(255, 255, 255, alpha));
        }
      }
    }

    const float cy = rect.center().y;
    float x = 0.0f;
    // A full-width button with something at its right end starts its content at the left;
    // otherwise the content is centred, but never starts before the left padding.
    if (o.fill_width && (in.has_trailing || in.has_shortcut)) {
      x = rect.min.x + l.left_padding;
    } else {
      const float nudge = in.has_leading && has_label && !in.has_trailing ? -1.0f : 0.0f;
      x = std::max(rect.center().x - l.content_width / 2.0f + nudge, rect.min.x + l.left_padding);
    }
    if (in.has_status) {
      p.circle_filled({x + 3.5f, cy}, 3.2f, strong ? label_color : theme::tone_fill(t, o.status));
      x += 13.0f;
    }
    if (in.has_leading) {
      icons::paint(o.leading_icon, p, Rect::from_min_size({x, cy - m.icon / 2.0f}, {m.icon, m.icon}), label_color);
      x += l.leading_slot;
    }
    // The limit keeps the padding the layout reserved; with the full padding
    // a button sized to a label and a trailing icon would cut its own label.
    const float right_limit = std::max(x, rect.max.x - (l.trailing_slot + l.right_padding + l.shortcut_slot));
    // With a label of 50, a trailing icon of 16 and padding 12, the button is 94.5 wide: x is 12
    // and the limit 94.5 - (22.5 + 10) = 62, which leaves exactly 50 for the label. A narrower
    // full-width button clips the label here instead of letting it run under the icon.
    if (has_label) {
      gui_core::Painter clipped = p.with_clip({{x, rect.min.y}, {right_limit, rect.max.y}});
      clipped.galley({x, cy - label->size().y / 2.0f}, label, label_color);
    }
    // From here x marks the end of the label area, which the trailing icon and the shortcut must
    // not cross.
    x = std::min(right_limit, x + l.content_width);
    float shortcut_right = rect.max.x - m.padding;
    if (in.has_trailing) {
      float cx = rect.max.x - m.padding - m.icon / 2.0f;
      // When the button sizes itself, the icon moves right rather than over the label.
      if (!o.fill_width) cx = std::max(cx, x + m.icon / 2.0f);
      icons::paint(o.trailing_icon, p, Rect::from_min_size({cx - m.icon / 2.0f, cy - m.icon / 2.0f}, {m.icon, m.icon}),
                   label_color);
      shortcut_right = cx - m.icon / 2.0f - 6.0f;
    }
    if (shortcut) {
      // The shortcut is aligned to the right but keeps 6 points from the label area, even if it
      // then runs past the edge and is clipped.
      const float sx = std::max(shortcut_right - shortcut->size().x, x + 6.0f);
      p.galley({sx, cy - shortcut->size().y / 2.0f}, shortcut, label_color.gamma_multiply(0.72f));
    }
    if (shows_focus(ui, r)) paint_focus_ring(p, rect, m.radius, strong ? t.text : t.accent);
  }
  // Placed outside the visibility test, so it also runs for a button scrolled out of view.
  consume_activation(ui, r);
  return r;
}

}  // namespace button

namespace a11y {

A11yInfo button_widget_info(const ButtonOptions& o, bool enabled) {
  A11yInfo i;
  i.role = A11yRole::Button;
  i.enabled = enabled;
  i.label = o.label;
  // An unselected button leaves the field at its default instead of reporting false.
  if (o.selected) i.selected = true;
  return i;
}

}  // namespace a11y
}  // namespace arvel_kit
