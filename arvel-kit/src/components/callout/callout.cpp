/*
 * Measures and paints a framed message with an icon, an optional body, an optional action and an
 * optional dismiss button, and reports which button was clicked. Widths come first: plan decides
 * whether the icon stands beside the text or above it, and whether the action shares the icon's
 * band or gets a row of its own. Then lay_out wraps the texts to that plan and adds up the height,
 * and show sizes the frame from it and paints. The measuring and painting steps repeat the same
 * gaps, so they have to change together.
 */
#include "arvel_kit/components/callout.hpp"

#include <algorithm>
#include <memory>

#include "arvel_kit/components/button.hpp"
#include "arvel_kit/components/icon_button.hpp"
#include "arvel_kit/fonts.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "base_core/num.hpp"

namespace arvel_kit {

namespace tone {
// Neutral, Info and None share the value after the switch. Used by show when the options carry
// kNoIcon.
Icon default_icon(Tone tone) {
  switch (tone) {
    case Tone::Success: return 131;
    case Tone::Warning: return 133;
    case Tone::Danger: return 134;
    case Tone::Neutral:
    case Tone::Info:
    case Tone::None: break;
  }
  return 132;
}
}  // namespace tone

namespace callout {
namespace {

using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::FontId;
using gui_core::GalleyPtr;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;
namespace num = base_core::num;

constexpr FontId kBodyFont{12.0f, gui_core::FontFamily::Proportional};
constexpr FontId kActionFont{12.0f, gui_core::FontFamily::Proportional};
constexpr Icon kCloseIcon = 76;
constexpr std::uint8_t kRadius = 8;
constexpr float kInsetX = 14.0f;  // 13-point margin and the 1-point stroke
constexpr float kInsetY = 11.0f;  // 10-point margin and the 1-point stroke
constexpr float kButtonH = 24.0f;
constexpr float kIconCellW = 24.0f;
constexpr float kIconCellH = 22.0f;
constexpr float kRowGap = 10.0f;
constexpr float kButtonGap = 6.0f;
constexpr float kNarrowIcon = 18.0f;

using color::white;
Color32 with_alpha(Color32 c, std::uint8_t a) { return Color32::from_rgba_unmultiplied(c.r, c.g, c.b, a); }

// A galley without rows has no front element to read, so its whole height stands in.
float first_row_height(const GalleyPtr& g) {
  return g->rows.empty() ? g->size().y : g->rows.front().rect.height();
}

// Worked out once per pass, so the body colour baked into the galley by lay_out is the same one
// paint_text uses.
struct Colors {
  Color32 tone;
  Color32 fill;
  Color32 stroke;
  Color32 body;
};

// Neutral keeps the plain surface and border, while other tones tint the raised colour. The stroke
// is mixed from the finished fill, so the fill has to be set first.
Colors colors_for(const Theme& t, Tone tone) {
  Colors c;
  c.tone = theme::tone_color(t, tone);
  if (tone == Tone::Neutral) {
    c.fill = t.surface;
    c.stroke = color::mix(t.surface, t.border, 0.35f);
  } else {
    c.fill = color::mix(t.raised, c.tone, t.dark ? 0.09f : 0.055f);
    c.stroke = color::mix(c.fill, c.tone, t.dark ? 0.18f : 0.14f);
  }
  c.body = color::mix(t.text, t.text_muted, 0.62f);
  return c;
}

// The laid-out content of one pass, measured before anything is painted so
// the frame can go beneath it.
struct Content {
  CalloutLayout plan;
  float inner_w = 0.0f;
  float text_w = 0.0f;
  GalleyPtr message;
  GalleyPtr body;  // null when the body is empty
  float band_h = 0.0f;   // the icon and buttons' band (its centre is their centre)
  float text_top = 0.0f;  // offset of the message under the content top
  float text_h = 0.0f;
  float height = 0.0f;  // of the whole content
};

// Expects inner_w without the frame's insets. With 400 points, a dismiss button and an action 82
// wide, the wide form leaves 400 - 24 - 10 - 30 - 92 = 244 for the text.
Content lay_out(const Ui& ui, const Theme& t, const CalloutOptions& o, const Colors& c, float inner_w) {
  Content k;
  k.inner_w = inner_w;
  k.plan = plan_layout(ui, o, inner_w);
  const CalloutLayout& p = k.plan;
  const bool inline_action = p.inline_actions && p.action_width > 0.0f;
  if (p.wide) {
    k.text_w = std::max(inner_w - kIconCellW - kRowGap - p.dismiss_slot - (inline_action ? p.action_width + kRowGap : 0.0f),
                        1.0f);
  } else {
    // In the narrow form the icon and the buttons sit above or below the text, so it may use the
    // full width.
    k.text_w = std::max(inner_w, 1.0f);
  }
  k.message = text::layout(ui.ctx(), {{{o.message, fonts::heading_font_id(ui, 13.0f), t.text}}, k.text_w});
  if (!o.body.empty()) k.body = text::layout(ui.ctx(), {{{o.body, kBodyFont, c.body}}, k.text_w});
  const float gap = p.wide ? 3.0f : 2.0f;
  k.text_h = k.message->size().y + (k.body ? gap + k.body->size().y : 0.0f);
  // The band grows from the icon's height to the button's height only if a button really shares
  // it; in the narrow form that can only be the dismiss button.
  const bool buttons_in_band = p.dismiss_slot > 0.0f || (p.wide && inline_action);
  if (p.wide) {
    k.band_h = std::max(kIconCellH, buttons_in_band ? kButtonH : 0.0f);
    // The first line of the message sits centred on the icon.
    k.text_top = std::max((k.band_h - first_row_height(k.message)) / 2.0f, 0.0f);
    k.height = std::max(k.band_h, k.text_top + k.text_h);
  } else {
    k.band_h = std::max(kNarrowIcon, buttons_in_band ? kButtonH : 0.0f);
    k.text_top = k.band_h + 4.0f;
    k.height = k.text_top + k.text_h;
  }
  // Reserves 8 points of gap and one button row at the bottom. In show the separate action is
  // placed by counting up from the frame's lower edge, so without this it would cover the text.
  if (p.action_width > 0.0f && !p.inline_actions) k.height += 8.0f + kButtonH;
  return k;
}

void paint_icon(Ui& ui, const Theme& t, const Colors& c, Icon icon, Tone tone, Rect cell, bool wide) {
  gui_core::Painter p = ui.painter();
  const Vec2 mid = cell.center();
  // The disc has a diameter of 22, the height of the wide icon cell. Neutral has none, and the
  // narrow form draws a larger icon without it.
  if (wide && tone != Tone::Neutral) p.circle_filled(mid, 11.0f, with_alpha(c.tone, t.dark ? 28 : 22));
  const float h = (wide ? 15.5f : kNarrowIcon) / 2.0f;
  icons::paint(icon, p, {{mid.x - h, mid.y - h}, {mid.x + h, mid.y + h}}, c.tone);
}

void paint_text(Ui& ui, const Content& k, Vec2 at, const Theme& t, const Colors& c) {
  gui_core::Painter p = ui.painter();
  text::paint_galley(p, k.message, t.text, at);
  if (k.body) {
    // Must equal the gap in lay_out, or the body drifts from the height that was reserved for it.
    const float gap = k.plan.wide ? 3.0f : 2.0f;
    text::paint_galley(p, k.body, c.body, {at.x, at.y + k.message->size().y + gap});
  }
}

// Buttons laid from the right edge of `row`: dismiss first, then the action.
void right_cluster(Ui& ui, Rect row, const CalloutOptions& o, const Content& k, bool with_action,
                   CalloutResponse& out) {
  // Works on a copy so the tighter spacing stays within this cluster.
  auto style = std::make_shared<gui_core::Style>(ui.style());
  style->spacing.item_spacing.x = kButtonGap;
  ui.child_with_style(row, style, [&](Ui& c) {
    c.right_to_left([&](Ui& r) {
      if (dismiss_button(r, o.dismissible, o.dismiss_label)) out.dismissed = true;
      // The label is dereferenced unchecked, so with_action may be true only when a label exists;
      // show guarantees this through inline_action.
      if (with_action && action_button(r, *o.action_label, k.plan.action_width, o.tone).clicked) {
        out.action_clicked = true;
      }
    });
  });
}

}  // namespace

// Pure arithmetic on widths, with no access to the UI. For 400 points, a label 60 wide and a
// dismiss button, the action is 82 and the text 340; taking off the action and its gap leaves 248,
// so the action stays inline.
CalloutLayout plan(float available_width, std::optional<float> label_width, bool dismissible) {
  // A width that is not finite, or is below 1, counts as 1 and so ends in the narrow form.
  const float a_w = num::is_finite(available_width) ? std::max(available_width, 1.0f) : 1.0f;
  CalloutLayout l;
  if (label_width) {
    const float lw = num::is_finite(*label_width) ? std::max(*label_width, 0.0f) : 0.0f;
    // Adds 22 points around the label with a floor of 76, so a label of 40 gives 76 and one of 60
    // gives 82. An action is therefore never 0 wide, and 0 can mean that there is none.
    l.action_width = std::max(lw + 22.0f, 76.0f);
  }
  l.dismiss_slot = dismissible ? 30.0f : 0.0f;
  l.text_width = a_w - 20.0f - 10.0f - l.dismiss_slot;
  // The action may stay beside the text while at least 170 points remain. At 300 points with a
  // dismiss button and an 82-point action, 240 - 92 = 148, so it moves to its own row. Since 170
  // is above the wide limit of 88, an inline action implies the wide form.
  l.inline_actions = l.action_width == 0.0f || l.text_width - (l.action_width + 10.0f) >= 170.0f;
  l.wide = l.text_width >= 88.0f;
  return l;
}

CalloutLayout plan_layout(const Ui& ui, const CalloutOptions& o, float available_width) {
  std::optional<float> label_width;
  // Measured unwrapped in the action font. Only the width is kept, so the colour passed here has
  // no effect on the plan.
  if (o.action_label) label_width = ui.ctx().layout_no_wrap(*o.action_label, kActionFont, Color32::white())->size().x;
  return plan(available_width, label_width, o.dismissible);
}

// Returns false without allocating when not shown, so right_cluster can call it unconditionally.
bool dismiss_button(Ui& ui, bool shown, std::string_view tooltip) {
  if (!shown) return false;
  IconButtonOptions o;
  o.tooltip = std::string(tooltip);
  o.icon = kCloseIcon;
  o.variant = ButtonVariant::Ghost;
  o.size = IconButtonSize::Small;
  return icon_button::show(ui, o).clicked;
}

gui_core::Response action_button(Ui& ui, std::string_view label, float min_width, Tone tone) {
  ButtonOptions b;
  b.label = std::string(label);
  // A negative or non-finite minimum becomes 0 and leaves the size to the button itself.
  b.min_width = num::is_finite(min_width) ? std::max(min_width, 0.0f) : 0.0f;
  b.variant = tone == Tone::Danger ? ButtonVariant::DangerSoft : ButtonVariant::Secondary;
  b.size = ControlSize::Small;
  return button::show(ui, b);
}

CalloutResponse show(const CalloutOptions& o, Ui& ui) {
  const Theme t = theme::for_ui(ui);
  // Combines the parent's id with the callout's own, so callouts with different ids under one
  // parent keep separate regions.
  const gui_core::Id region = kit_glue::id_with_u64(ui.id(), o.id.value);
  const Colors c = colors_for(t, o.tone);
  const Icon icon = o.icon == kNoIcon ? tone::default_icon(o.tone) : o.icon;
  // The floor of 29 points leaves at least 1 for the content once both insets are taken off.
  const float outer_w = std::max(ui.available_size().x, 2.0f * kInsetX + 1.0f);
  const Content k = lay_out(ui, t, o, c, outer_w - 2.0f * kInsetX);
  const Rect frame = Rect::from_min_size(ui.cursor(), {outer_w, k.height + 2.0f * kInsetY});

  CalloutResponse out;
  ui.child_with_id(region, frame, [&](Ui& f) {
    out.response = f.allocate_rect(frame, gui_core::Sense::hover());
    const auto radius = CornerRadius::same(kRadius);
    f.painter().rect(frame, radius, c.fill, {1.0f, c.stroke}, gui_core::StrokeKind::Inside);
    const Vec2 top{frame.min.x + kInsetX, frame.min.y + kInsetY};
    const float right = top.x + k.inner_w;
    const bool inline_action = o.action_label && k.plan.inline_actions;
    const Rect band{top, {right, top.y + k.band_h}};
    if (k.plan.wide) {
      const float cy = band.center().y;
      paint_icon(f, t, c, icon, o.tone, {{top.x, cy - kIconCellH / 2.0f}, {top.x + kIconCellW, cy + kIconCellH / 2.0f}},
                 true);
      paint_text(f, k, {top.x + kIconCellW + kRowGap, top.y + k.text_top}, t, c);
    } else {
      const float cy = band.center().y;
      paint_icon(f, t, c, icon, o.tone, {{top.x, cy - kNarrowIcon / 2.0f}, {top.x + kNarrowIcon, cy + kNarrowIcon / 2.0f}},
                 false);
      paint_text(f, k, {top.x, top.y + k.text_top}, t, c);
    }
    const float bcy = band.center().y;
    // This row is centred on the band and carries the dismiss button in both forms, but the action
    // only when it is inline and the form is wide.
    right_cluster(f, {{top.x, bcy - kButtonH / 2.0f}, {right, bcy + kButtonH / 2.0f}}, o, k,
                  inline_action && k.plan.wide, out);
    if (o.action_label && !(inline_action && k.plan.wide)) {
      // Counts up from the bottom of the frame to land on the row that lay_out added.
      const float y = frame.max.y - kInsetY - kButtonH;
      f.child({{top.x, y}, {right, y + kButtonH}}, [&](Ui& row) {
        row.right_to_left([&](Ui& r) {
          // The planned width is capped at the content width, so an action of 82 in 60 points asks
          // for 60.
          const float min_w = std::max(std::min(k.plan.action_width, k.inner_w), 1.0f);
          if (action_button(r, *o.action_label, min_w, o.tone).clicked) out.action_clicked = true;
        });
      });
    }
    gui_core::Painter p = f.painter();
    paint::top_highlight(p, frame, radius, white(t.dark ? 12 : 95));
  });
  if (o.hover_text && !o.hover_text->empty()) ui.tooltip(out.response, *o.hover_text);
  return out;
}

}  // namespace callout
}  // namespace arvel_kit
