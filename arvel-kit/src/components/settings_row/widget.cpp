/*
 * Lays out, measures and draws a settings row: an optional icon on the left and a title above an
 * optional subtitle. Both measure and show take their height from lay_out, so a height asked for
 * in advance agrees with the drawn row when the arguments and context are the same.
 */
#include <algorithm>

#include "arvel_kit/components/settings_row.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "base_core/num.hpp"

namespace arvel_kit::settings_row {
namespace {

using gui_core::FontId;
using gui_core::GalleyPtr;
using gui_core::Rect;
using gui_core::Ui;

constexpr FontId kTitleFont{13.0f, gui_core::FontFamily::Proportional};
constexpr FontId kSubtitleFont{11.0f, gui_core::FontFamily::Proportional};
constexpr float kIconCell = 16.0f;
constexpr float kIconSide = 15.0f;
constexpr float kIconGap = 10.0f;  // the row's horizontal item spacing
constexpr float kLineGap = 2.0f;   // between title and subtitle
constexpr float kMinTextWidth = 40.0f;
constexpr float kMinIconRowHeight = 24.0f;

bool has_icon(Icon icon) { return icon != kNoIcon; }

// NaN and infinity count as zero width; the text then falls back to its minimum width.
float finite_width(float width) { return base_core::num::is_finite(width) ? width : 0.0f; }

struct RowText {
  GalleyPtr title;
  GalleyPtr subtitle;  // null without a subtitle
  float height = 0.0f;
};

RowText lay_out(const Ui& ui, const Theme& t, Icon icon, std::string_view title, std::string_view subtitle,
                float width) {
  const float w = finite_width(width);
  // With an icon, a width of 200 leaves 174 for text. A width of 50 would leave 24, so the minimum
  // of 40 applies and the text may reach past the row.
  const float text_w = std::max(has_icon(icon) ? w - (kIconCell + kIconGap) : w, kMinTextWidth);
  RowText r;
  r.title = text::layout(ui.ctx(), {{{std::string(title), kTitleFont, t.text}}, text_w});
  r.height = r.title->size().y;
  if (!subtitle.empty()) {
    r.subtitle = text::layout(ui.ctx(), {{{std::string(subtitle), kSubtitleFont, t.text_muted}}, text_w});
    r.height += r.subtitle->size().y + kLineGap;
  }
  if (has_icon(icon)) r.height = std::max(r.height, kMinIconRowHeight);
  return r;
}

}  // namespace

float measure(Ui& ui, const Theme& t, Icon icon, std::string_view title, std::string_view subtitle, float width) {
  return lay_out(ui, t, icon, title, subtitle, width).height;
}

gui_core::Response show(Ui& ui, const Theme& t, Icon icon, std::string_view title, std::string_view subtitle,
                        float width) {
  const RowText row = lay_out(ui, t, icon, title, subtitle, width);
  const gui_core::Response r =
      ui.allocate({std::max(finite_width(width), 0.0f), row.height}, gui_core::Sense::hover());
  // The check comes after the allocation, so a row out of view still takes up its space.
  if (!ui.is_rect_visible(r.rect)) return r;
  gui_core::Painter p = ui.painter();
  const float mid = r.rect.center().y;
  float x = r.rect.min.x;
  if (has_icon(icon)) {
    const gui_core::Vec2 c{x + kIconCell / 2.0f, mid};
    const float h = kIconSide / 2.0f;
    icons::paint(icon, p, {{c.x - h, c.y - h}, {c.x + h, c.y + h}}, t.accent_strong);
    x += kIconCell + kIconGap;
  }
  // The text is measured again because row.height may have been raised for the icon: a title 16
  // high in a row of 24 starts 4 below the top.
  float column = row.title->size().y;
  if (row.subtitle) column += kLineGap + row.subtitle->size().y;
  const float top = mid - column / 2.0f;
  text::paint_galley(p, row.title, t.text, {x, top});
  if (row.subtitle) text::paint_galley(p, row.subtitle, t.text_muted, {x, top + row.title->size().y + kLineGap});
  return r;
}

}  // namespace arvel_kit::settings_row
