/*
 * Builds the small widgets and measurements that dialogs share. Text is laid out into a galley
 * first, so its size is known before space is allocated; the label and checkbox then paint that
 * same galley. Button measurement goes through the same single-line layout, while the spacing
 * helper replaces the region's style and so affects what is added afterwards.
 */
#include "pieces.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "arvel_kit/components/control_size.hpp"
#include "arvel_kit/fonts.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"

namespace arvel_kit::dialogs::detail {

using gui_core::Rect;
using gui_core::Vec2;

// NaN and infinity would both pass through std::max, so they are caught first and give 520. A
// request of 100 gives 240, and 600 stays 600.
float requested_width(float width) { return std::isfinite(width) ? std::max(width, 240.0f) : 520.0f; }

void set_spacing(gui_core::Ui& ui, Vec2 spacing) {
  // Edits a copy, so whatever else uses the current style object keeps its spacing.
  auto style = std::make_shared<gui_core::Style>(ui.style());
  style->spacing.item_spacing = spacing;
  ui.set_style(std::move(style));
}

gui_core::FontId strong_font(const gui_core::Ui& ui, float size) { return fonts::heading_font_id(ui, size); }

gui_core::GalleyPtr line(const gui_core::Ui& ui, std::string_view s, gui_core::FontId font, Color32 color) {
  return ui.ctx().layout_no_wrap(s, font, color);
}

gui_core::GalleyPtr wrapped(const gui_core::Ui& ui, std::string_view s, gui_core::FontId font, Color32 color,
                            float width) {
  return text::layout(ui.ctx(), {{{std::string(s), font, color}}, width});
}

float button_width(const gui_core::Ui& ui, const ButtonOptions& o) {
  const Theme t = theme::for_ui(ui);
  const ButtonMetrics m = button::metrics(o.size, t);
  const gui_core::Style& style = ui.style();
  const gui_core::FontFamily family =
      style.override_font ? style.override_font->family : style.text_styles.button.family;
  // An empty label skips layout and counts as zero width. The font family follows override_font
  // when one is set, but the size comes from the button metrics either way.
  const float label_w = o.label.empty() ? 0.0f : line(ui, o.label, {m.text_size, family}, t.text)->size().x;
  ButtonLayoutInput in;
  in.has_label = !o.label.empty();
  in.has_status = o.status != Tone::None;
  in.has_leading = o.leading_icon != kNoIcon;
  in.has_trailing = o.trailing_icon != kNoIcon;
  in.label_width = label_w;
  in.icon = m.icon;
  in.padding = m.padding;
  in.min_width = o.min_width;
  in.height = m.height;
  return button::layout(in).total_width;
}

gui_core::Response label(gui_core::Ui& ui, const gui_core::GalleyPtr& galley) {
  const gui_core::Response r = ui.allocate(galley->size(), gui_core::Sense::hover());
  // Space is allocated even when the text is out of view; only the painting is skipped, so the
  // layout does not shift.
  if (ui.is_rect_visible(r.rect)) ui.painter().galley(r.rect.min, galley, std::nullopt);
  return r;
}

bool checkbox(gui_core::Ui& ui, const Theme& t, bool& value, std::string_view s, gui_core::FontId font,
              Color32 text_color) {
  const gui_core::GalleyPtr g = line(ui, s, font, text_color);
  constexpr float kBox = 14.0f;
  const float h = std::max(g->size().y, kBox + 4.0f);
  const gui_core::Response r = ui.allocate({kBox + 6.0f + g->size().x, h}, gui_core::Sense::clicks());
  // A click in a disabled region leaves the value alone. The flip happens before the report and
  // the painting, so both show the new state at once.
  const bool flipped = r.clicked && ui.is_enabled();
  if (flipped) value = !value;
  a11y::report_checkbox(ui, r, s, value);
  if (ui.is_rect_visible(r.rect)) {
    gui_core::Painter p = ui.painter();
    const float cy = r.rect.center().y;
    const Rect box = Rect::from_min_size({r.rect.min.x, cy - kBox / 2.0f}, {kBox, kBox});
    const Color32 fill = value ? t.accent : (r.hovered ? t.hover : t.surface);
    p.rect(box, gui_core::CornerRadius::same(4), fill, {1.0f, value ? t.accent : t.border});
    if (value)
      p.path({{box.min.x + 3.5f, cy}, {box.min.x + 6.0f, cy + 2.8f}, {box.max.x - 3.0f, cy - 3.0f}}, false, {},
             {1.6f, t.on_accent});
    p.galley({box.max.x + 6.0f, cy - g->size().y / 2.0f}, g, std::nullopt);
    if (r.has_focus && ui.ctx().window_focused()) paint::focus_ring(p, box.expand(2.0f), gui_core::CornerRadius::same(5), t.accent);
  }
  button::consume_activation(ui, r);
  return flipped;
}

}  // namespace arvel_kit::dialogs::detail
