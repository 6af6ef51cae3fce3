/*
 * Stacks a heading block from top to bottom: an optional caption in capitals, a title row with an
 * optional icon and trailing controls, an optional description and an optional line. Texts are
 * first laid out into galleys, because the space allocated for each comes from its galley's size.
 * Everything runs in one child Ui with its own copy of the style, and the returned response covers
 * the area that child used.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "arvel_kit/components/settings_row.hpp"
#include "arvel_kit/fonts.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "base_core/text.hpp"

namespace arvel_kit::section_block {
namespace {

using gui_core::FontId;
using gui_core::GalleyPtr;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;

constexpr FontId kCaptionFont{10.5f, gui_core::FontFamily::Proportional};
constexpr FontId kDescriptionFont{12.5f, gui_core::FontFamily::Proportional};
constexpr float kIconCell = 14.0f;
constexpr float kIconSide = 13.5f;
constexpr float kIconGap = 2.0f;
constexpr float kDividerGap = 6.0f;

// Maps one code point to one capital without using a locale. It covers ASCII and parts of the
// Latin, Greek and Cyrillic blocks; other code points come back unchanged. A letter whose capital
// form is two letters cannot be expressed here, so upper_case handles 0xDF before calling.
char32_t upper(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  // Small letters here lie 0x20 above their capitals, as 0xE9 does above 0xC9. Left out are 0xF7,
  // the division sign, and 0x3C2, the final sigma, which the switch sends to the ordinary capital
  // sigma.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F)) {
    return c - 0x20;
  }
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x131) return U'I';
    if (c == 0x17F) return U'S';
    // Capitals and small letters alternate in this block, but which of them is odd changes between
    // ranges: 0x101 goes to 0x100, while 0x13A goes to 0x139. 0x138, 0x149 and 0x178 fall in
    // neither range and stay as they are.
    const bool odd_lower = (c <= 0x137 && c != 0x130) || (c >= 0x14A && c <= 0x177);
    const bool even_lower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((odd_lower && (c & 1) == 1) || (even_lower && (c & 1) == 0)) return c - 1;
    return c;
  }
  switch (c) {
    case 0xFF: return 0x178;
    case 0x3C2: return 0x3A3;
    case 0x3AC: return 0x386;
    case 0x3AD: return 0x388;
    case 0x3AE: return 0x389;
    case 0x3AF: return 0x38A;
    case 0x3CC: return 0x38C;
    case 0x3CD: return 0x38E;
    case 0x3CE: return 0x38F;
    default: return c;
  }
}

GalleyPtr wrapped(const Ui& ui, std::string text, FontId font, gui_core::Color32 color, float width) {
  return text::layout(ui.ctx(), {{{std::move(text), font, color}}, width});
}

void place(Ui& ui, const GalleyPtr& g, gui_core::Color32 color) {
  const gui_core::Response r = ui.allocate(g->size(), gui_core::Sense::hover());
  gui_core::Painter p = ui.painter();
  text::paint_galley(p, g, color, r.rect.min);
}

void title_row(Ui& c, const Theme& t, const SectionBlockOptions& o, const std::function<void(Ui&)>& trailing) {
  const GalleyPtr title = text::layout_line(c.painter(), o.title, fonts::heading_font_id(c, o.large ? 22.0f : 15.5f));
  const bool icon = o.icon != kNoIcon;
  // Like any row of controls the title row is at least one control high, so
  // a trailing button of the standard height lines up with the title.
  const float row_h = std::max({title->size().y, icon ? kIconCell : 0.0f, c.style().spacing.interact_size_y});
  c.horizontal([&](Ui& row) {
    gui_core::Painter p = row.painter();
    if (icon) {
      const gui_core::Response cell = row.allocate({kIconCell, row_h}, gui_core::Sense::hover());
      const Vec2 m = cell.rect.center();
      const float h = kIconSide / 2.0f;
      icons::paint(o.icon, p, {{m.x - h, m.y - h}, {m.x + h, m.y + h}}, t.accent_strong);
      row.add_space(kIconGap);
    }
    const gui_core::Response label = row.allocate({title->size().x, row_h}, gui_core::Sense::hover());
    text::paint_galley(p, title, t.text, {label.rect.min.x, label.rect.center().y - title->size().y / 2.0f});
    // Calling an empty std::function throws, so a row without trailing controls ends here.
    if (!trailing) return;
    // The trailing controls get what is left of the row, from the cursor to its right edge, at the
    // height of the title cell.
    const Rect rest{row.cursor(), {row.max_rect().max.x, row.cursor().y + row_h}};
    row.child(rest, [&](Ui& area) { area.right_to_left(trailing); });
  });
}

}  // namespace

// Walks the text by decoded length, so "straße" becomes "STRASSE" and bytes that do not decode
// pass through in place.
std::string upper_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const base_core::text::Decoded d = base_core::text::decode(text, i);
    if (!d.valid) {
      out.append(text.substr(i, d.length));  // not UTF-8: kept byte for byte
    } else if (d.code_point == 0xDF) {
      out += "SS";
    } else {
      base_core::text::append_utf8(out, upper(d.code_point));
    }
    i += d.length;
  }
  return out;
}

gui_core::Response show(Ui& ui, const SectionBlockOptions& o, const std::function<void(Ui&)>& trailing) {
  const Theme t = theme::for_ui(ui);
  const float width = ui.available_size().x;
  // The spacing is changed on a copy, so the caller's own style keeps its value.
  auto style = std::make_shared<gui_core::Style>(ui.style());
  style->spacing.item_spacing.y = o.large ? 4.0f : 2.0f;
  // The area reaches down to the parent's lower edge because the block's height is not known until
  // its parts are placed.
  const Rect area{ui.cursor(), {ui.cursor().x + width, ui.max_rect().max.y}};
  return ui.child_with_style(area, style, [&](Ui& c) {
    if (o.caption) {
      place(c, wrapped(c, upper_case(*o.caption), kCaptionFont, t.text, width), o.large ? t.text_muted : t.accent_strong);
    }
    title_row(c, t, o, trailing);
    if (o.description) place(c, wrapped(c, *o.description, kDescriptionFont, t.text, width), t.text_muted);
    if (o.divider) {
      c.add_space(kDividerGap);
      const gui_core::Response line = c.allocate({width, 1.0f}, gui_core::Sense::hover());
      const float y = line.rect.center().y;
      c.painter().line_segment({line.rect.min.x, y}, {line.rect.max.x, y}, {1.0f, t.border});
    }
    // Without a positive used area the response gets an empty rectangle at the area's top left
    // corner.
    const Rect used = c.min_rect().is_positive() ? c.min_rect() : Rect{area.min, area.min};
    return c.interact(used, c.next_auto_id(), gui_core::Sense::hover());
  });
}

}  // namespace arvel_kit::section_block
