/*
 * Builds the about dialog's parts: the centred header with its copy button, the card of facts, and
 * the row of links and footer buttons. Clicks on the card and the footer come back as a small
 * code, 0 for none, 1 for the path row's button, 2 for notices and 3 for shortcuts, either
 * returned or written through a reference, while the header reports a copy as a bool. Hover fades
 * and copy feedback live in the context's memory under ids, so an id has to stay the same from
 * frame to frame.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "../pieces.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/dialogs/about.hpp"
#include "arvel_kit/dialogs/motion/effects.hpp"
#include "arvel_kit/dialogs/motion/timeline.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "base_core/text.hpp"
#include "desktop_services/product_pages.hpp"

namespace arvel_kit::about {

using gui_core::CornerRadius;
using gui_core::FontId;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;

namespace {

constexpr FontId kLinkFont{11.0f, gui_core::FontFamily::Proportional};
constexpr FontId kFooterButtonFont{12.0f, gui_core::FontFamily::Proportional};

// Rounds and clamps before narrowing, so 140.4 gives 140, while 300 and -3 end at 255 and 0
// instead of wrapping around in the byte.
std::uint8_t alpha_of(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

Color32 with_alpha(Color32 c, std::uint8_t a) {
  // The theme's roles are opaque, so their stored channels are unmultiplied.
  return Color32::from_rgba_unmultiplied(c.r, c.g, c.b, a);
}

ButtonOptions small_ghost(std::string_view label, Icon leading) {
  ButtonOptions b;
  b.label = std::string(label);
  b.leading_icon = leading;
  b.variant = ButtonVariant::Ghost;
  b.size = ControlSize::Small;
  return b;
}

}  // namespace

namespace {
// Both the header, which measures the button to centre it, and copy_info_button, which shows it,
// take their options from here. The measured width therefore follows the label as it changes to
// the copied state and back.
ButtonOptions copy_button_options(gui_core::Context& ctx, gui_core::Id id, const DialogStrings& s) {
  const bool copied = effects::copy_feedback_running(ctx, id);
  ButtonOptions b = small_ghost(copied ? s[6] : s[19], copied ? Icon{131} : Icon{79});
  b.selected = copied;
  return b;
}
}  // namespace

// Returns true only in the frame of the click. The options and the pulse are read before the click
// is handled, so the changed label and the ring first appear in the next frame, which
// begin_copy_feedback requests.
bool copy_info_button(Ui& ui, gui_core::Id id, const DialogStrings& s, std::string_view copy_text) {
  gui_core::Context& ctx = ui.ctx();
  const gui_core::Response r = button::show(ui, copy_button_options(ctx, id, s));
  if (const auto pulse = effects::copy_pulse(ctx, id)) {
    // Ease-out: the ring grows fast and then slows. Half-way through, v = 1 - 0.5 * 0.5 = 0.75,
    // which puts it 7.5 points out at an alpha of 35.
    const float v = 1.0f - (1.0f - *pulse) * (1.0f - *pulse);
    const Theme t = theme::for_ui(ui);
    ui.painter().rect_stroke(r.rect.expand(10.0f * v), CornerRadius::same(8),
                             {1.5f, with_alpha(t.success, alpha_of(140.0f * (1.0f - v)))},
                             gui_core::StrokeKind::Inside);
  }
  if (!r.clicked) return false;
  ctx.copy_text(std::string(copy_text));
  effects::begin_copy_feedback(ctx, id);
  return true;
}

void fact_row(Ui& ui, const Theme& t, gui_core::Id id, std::string_view label, std::string_view value, bool monospace) {
  const gui_core::Response r =
      ui.allocate_with_id(id, {std::max(ui.available_size().x, 160.0f), 30.0f}, gui_core::Sense::hover());
  // Runs before the visibility check, so the fade of a row scrolled out of view still settles.
  const float e = timeline::hover(ui.ctx(), id, r.hovered);
  const Rect rect = r.rect;
  if (!ui.is_rect_visible(rect)) return;
  gui_core::Painter p = ui.painter();
  const float cy = rect.center().y;
  if (e > 0.005f)
    p.rect_filled({{rect.min.x + 4.0f, rect.min.y + 1.0f}, {rect.max.x - 4.0f, rect.max.y - 1.0f}},
                  CornerRadius::same(6), with_alpha(t.hover, alpha_of(e * (t.dark ? 150.0f : 130.0f))));
  const Rect label_rect =
      text::paint_aligned(p, Anchor::left_center(), label, FontId{11.8f, {}}, {rect.min.x + 12.0f, cy}, t.text_muted);
  const FontId value_font = monospace ? FontId{11.5f, gui_core::FontFamily::Monospace} : FontId{11.8f, {}};
  // The value gets what is left after 12 points of right margin and a 14-point gap: in a row from
  // 0 to 300 with a label ending at 100 that is 174. The floor of 60 keeps some of the value
  // readable beside a long label.
  const float limit = std::max(rect.max.x - 12.0f - (label_rect.max.x + 14.0f), 60.0f);
  const Elided shown = text::elide_end(p, value, value_font, limit);
  // Right-aligned, but never closer than 10 points to the label. When the 60-point floor applied,
  // the value may run past the right margin instead of covering the label.
  const float x = std::max(rect.max.x - 12.0f - shown.galley->size().x, label_rect.max.x + 10.0f);
  p.galley({x, cy - shown.galley->size().y / 2.0f}, shown.galley, t.text);
  if (shown.elided) ui.tooltip(r, value);
}

void fact_separator(Ui& ui, const Theme& t) {
  const gui_core::Response r = ui.allocate({std::max(ui.available_size().x, 0.0f), 1.0f}, gui_core::Sense::hover());
  const float x0 = r.rect.min.x + 12.0f;
  const float x1 = std::max(r.rect.max.x - 12.0f, x0);
  if (ui.is_rect_visible(r.rect) && x1 > x0)
    ui.painter().line_segment({x0, r.rect.center().y}, {x1, r.rect.center().y},
                              {1.0f, color::mix(t.border, t.surface, t.dark ? 0.42f : 0.35f)});
}

// Returns 1 when the button is clicked, otherwise 0. The row is 48 points high: a 36-point band
// with 6 points above and below. The band starts 12 points in and leaves 8 on the right, together
// the 20 taken off the width.
std::uint8_t path_fact_row(Ui& ui, const Theme& t, const DialogStrings& s, const AboutPathFact& fact) {
  const Vec2 at = ui.cursor();
  const float width = std::max(ui.available_size().x - 20.0f, 160.0f);
  const Rect inner = Rect::from_min_size({at.x + 12.0f, at.y + 6.0f}, {width, 36.0f});
  std::uint8_t code = 0;
  ui.child(inner, [&](Ui& frame) {
    frame.right_to_left([&](Ui& row) {
      dialogs::detail::set_spacing(row, {10.0f, row.style().spacing.item_spacing.y});
      const ButtonOptions open = small_ghost(s[11], 51);
      const float bh = control_size::height(ControlSize::Small, t);
      // The row runs from the right, so the button is placed first and the text gets the room that
      // remains. Starting (36 - bh) / 2 down centres the button in the band; a height of 24 gives
      // 6.
      row.child(Rect{{row.max_rect().min.x, inner.min.y + (36.0f - bh) / 2.0f}, {row.cursor().x, inner.max.y}},
                [&](Ui& slot) {
                  slot.right_to_left([&](Ui& end) {
                    if (button::show(end, open).clicked) code = 1;
                  });
                });
      const float room = std::max(row.cursor().x - 10.0f - row.max_rect().min.x, 60.0f);
      row.child(Rect::from_min_size({row.cursor().x - 10.0f - room, inner.min.y}, {room, 36.0f}), [&](Ui& block) {
        dialogs::detail::set_spacing(block, {block.style().spacing.item_spacing.x, 2.0f});
        gui_core::Painter p = block.painter();
        const Elided label = text::elide_end(p, fact.label, FontId{11.2f, {}}, room);
        const Elided path = text::elide_end(p, abbreviated_path(fact.path), FontId{11.3f, {}}, room);
        const float h = label.galley->size().y + 2.0f + path.galley->size().y;
        // Centres the two lines as one block: two heights of 14 and the 2 points between them make
        // 30, so 3 points go above. The 2 in h has to match the spacing set for this block.
        block.add_space((36.0f - h) / 2.0f);
        const gui_core::Response lr = block.allocate(label.galley->size(), gui_core::Sense::hover());
        p.galley(lr.rect.min, label.galley, t.text_muted);
        const gui_core::Response pr = block.allocate(path.galley->size(), gui_core::Sense::hover());
        p.galley(pr.rect.min, path.galley, t.text);
        block.tooltip(pr, fact.path);
      });
    });
  });
  // The frame's margins belong to the row.
  ui.allocate_rect(Rect::from_min_size(at, {width + 20.0f, 48.0f}), gui_core::Sense::hover());
  return code;
}

std::uint8_t facts_card(Ui& ui, const Theme& t, const AboutInfo& info, const DialogStrings& s) {
  if (info.facts.empty() && !info.path_fact) return 0;
  const float width = std::max(ui.available_size().x, 180.0f);
  gui_core::Painter p = ui.painter();
  // The background has to lie under the rows, but its height is known only after they are laid
  // out. The slot reserves its place in the paint order, and set_slot fills it in afterwards.
  const gui_core::ShapeSlot fill = p.add_slot();
  const Vec2 at = ui.cursor();
  std::uint8_t code = 0;
  // The huge height lets the rows run as long as they need. The child hands back its cursor plus 4
  // points of bottom padding, to match the 4 added at the top.
  const float bottom = ui.child(Rect::from_min_size(at, {width, 1e6f}), [&](Ui& card) {
    dialogs::detail::set_spacing(card, {card.style().spacing.item_spacing.x, 0.0f});
    card.add_space(4.0f);
    for (std::size_t i = 0; i < info.facts.size(); ++i) {
      if (i > 0) fact_separator(card, t);
      const AboutFact& f = info.facts[i];
      fact_row(card, t, kit_glue::id_with_str_index(info.id, "spec-fact", i), f.label, f.value, f.monospace);
    }
    if (info.path_fact) {
      fact_separator(card, t);
      code = path_fact_row(card, t, s, *info.path_fact);
    }
    return card.cursor().y + 4.0f;
  });
  const Rect card{at, {at.x + width, bottom}};
  ui.allocate_rect(card, gui_core::Sense::hover());
  p.set_slot(fill, gui_core::Shape{gui_core::RectShape{card, CornerRadius::same(10), t.dark ? t.surface : t.bg, {}},
                                   p.clip_rect()});
  p.rect_stroke(card, CornerRadius::same(10), {1.0f, t.border}, gui_core::StrokeKind::Inside);
  return code;
}

void link(Ui& ui, const Theme& t, gui_core::Id id, std::string_view label, std::string_view url) {
  gui_core::Context& ctx = ui.ctx();
  const gui_core::GalleyPtr g = ctx.layout_no_wrap(label, kLinkFont, t.text);
  const gui_core::Response r =
      ui.allocate_with_id(id, {g->size().x, std::max(g->size().y, 18.0f)}, gui_core::Sense::clicks());
  a11y::report_link(ui, r, label);
  if (r.hovered) ctx.set_cursor(gui_core::CursorIcon::PointingHand);
  // Keyboard focus lights the link as the pointer does, but only while the window itself has the
  // focus.
  const float e = timeline::hover(ctx, id, r.hovered || (r.has_focus && ctx.window_focused()));
  if (ui.is_rect_visible(r.rect)) {
    gui_core::Painter p = ui.painter();
    const Color32 c = color::mix(t.text_muted, t.accent_strong, e);
    const float top = r.rect.center().y - g->size().y / 2.0f;
    p.galley({r.rect.min.x, top}, g, c);
    if (e > 0.05f) {
      const float y = top + g->size().y;
      p.line_segment({r.rect.min.x, y}, {r.rect.max.x, y}, {1.0f, with_alpha(c, alpha_of(175.0f * e))});
    }
  }
  button::consume_activation(ui, r);
  // Only the program's own https addresses ever reach the browser.
  if (r.clicked && desktop::is_own_address(url)) ctx.open_url(std::string(url));
}

void links(Ui& ui, const Theme& t, const DialogStrings& s, std::string_view web_url, gui_core::Id id) {
  // Each link goes with the dot before it; a piece that no longer fits the
  // row starts the next line.
  struct Piece {
    float width = 0.0f;
    std::function<void(Ui&)> draw;
  };
  constexpr float kGap = 6.0f;
  const auto muted = [&](Ui& row, std::string_view text) {
    const gui_core::GalleyPtr g = dialogs::detail::line(row, text, kLinkFont, t.text_muted);
    const gui_core::Response r = row.allocate({g->size().x, std::max(g->size().y, 18.0f)}, gui_core::Sense::hover());
    if (row.is_rect_visible(r.rect))
      row.painter().galley({r.rect.min.x, r.rect.center().y - g->size().y / 2.0f}, g, std::nullopt);
  };
  const auto width_of = [&](std::string_view text) {
    return dialogs::detail::line(ui, text, kLinkFont, t.text_muted)->size().x;
  };
  const std::string_view dot = "\u00b7";
  // The id and the two views are captured by value because these parameters are gone by the time
  // draw runs. The rest is captured by reference, which holds because the pieces are drawn before
  // links returns.
  const auto linked = [&](gui_core::Id link_id, std::string_view text, std::string_view url) {
    return Piece{width_of(dot) + kGap + width_of(text), [&, link_id, text, url](Ui& row) {
                   muted(row, dot);
                   link(row, t, link_id, text, url);
                 }};
  };
  std::vector<Piece> pieces;
  pieces.push_back({width_of(s[24]), [&](Ui& row) { muted(row, s[24]); }});
  if (!s[22].empty()) pieces.push_back(linked(id.with("link-web"), s[22], web_url));
  pieces.push_back(linked(id.with("link-priv"), s[23], desktop::privacy_policy_url()));

  const float room = ui.available_size().x;
  // The lines point into pieces, so nothing may be added to that vector from here on: growing it
  // could move the elements.
  std::vector<std::vector<const Piece*>> lines(1);
  float used = 0.0f;
  for (const Piece& piece : pieces) {
    // An empty line takes any piece, so one wider than the whole room is still placed. With a room
    // of 200 and widths of 80, 70 and 60, the first two use 156; the third would need 222 and
    // opens a new line.
    if (!lines.back().empty() && used + kGap + piece.width > room) {
      lines.emplace_back();
      used = 0.0f;
    }
    used += (lines.back().empty() ? 0.0f : kGap) + piece.width;
    lines.back().push_back(&piece);
  }
  ui.scope([&](Ui& block) {
    for (const auto& pieces_of_line : lines) {
      block.horizontal([&](Ui& row) {
        // The spacing has to equal kGap, between pieces as well as between a dot and its link, or
        // the widths added up above would not match the row.
        dialogs::detail::set_spacing(row, {kGap, row.style().spacing.item_spacing.y});
        for (const Piece* piece : pieces_of_line) piece->draw(row);
      });
    }
  });
}

// Sets code to 2 or 3 on a click and otherwise leaves the caller's value alone.
void footer_buttons(Ui& ui, const AboutInfo& info, std::string_view notices, std::string_view shortcuts,
                    std::uint8_t& code) {
  const bool rtl = ui.layout_dir() == gui_core::LayoutDir::RightToLeft;
  dialogs::detail::set_spacing(ui, {6.0f, ui.style().spacing.item_spacing.y});
  const auto shortcuts_button = [&] {
    if (info.show_shortcuts && button::show(ui, small_ghost(shortcuts, 205)).clicked) code = 3;
  };
  const auto notices_button = [&] {
    if (info.show_notices && button::show(ui, small_ghost(notices, 54)).clicked) code = 2;
  };
  // "Shortcuts" stands left of "Notices" in either direction.
  if (rtl) {
    notices_button();
    shortcuts_button();
  } else {
    shortcuts_button();
    notices_button();
  }
}

void link_row(Ui& ui, const Theme& t, const AboutInfo& info, const DialogStrings& s, std::uint8_t& code) {
  const std::string_view web = website_url(info.product_id);
  const gui_core::Painter p = ui.painter();
  const auto w = [&](std::size_t entry, float size) { return text::measure_width(p, s[entry], FontId{size, {}}); };
  // The widths are estimated before anything is drawn, to choose between one row and two. Each 18
  // covers a dot with the 6-point gap on both sides of it, leaving 6 for the dot itself.
  float links_w = w(24, 11.0f) + 18.0f + w(23, 11.0f);
  if (!s[22].empty()) links_w += w(22, 11.0f) + 18.0f;
  float buttons_w = 0.0f;
  if (info.show_shortcuts) buttons_w += w(21, kFooterButtonFont.size) + 40.0f;
  if (info.show_notices) buttons_w += w(20, kFooterButtonFont.size) + 40.0f;
  if (info.show_shortcuts && info.show_notices) buttons_w += 6.0f;
  const bool any_button = info.show_shortcuts || info.show_notices;
  // With links of 150 and buttons of 196, one row needs 362 points; anything less stacks the
  // buttons above the links. Without buttons the links have the row to themselves and wrap on
  // their own.
  if (any_button && ui.available_size().x < links_w + buttons_w + 16.0f) {
    ui.scope([&](Ui& lines) {
      dialogs::detail::set_spacing(lines, {lines.style().spacing.item_spacing.x, 6.0f});
      lines.horizontal([&](Ui& row) { footer_buttons(row, info, s[20], s[21], code); });
      links(lines, t, s, web, info.id);
    });
    return;
  }
  ui.horizontal([&](Ui& row) {
    // The 18-point links sit on the centre line of the small buttons beside them.
    const float drop = any_button ? (control_size::height(ControlSize::Small, t) - 18.0f) / 2.0f : 0.0f;
    row.child(Rect{{row.cursor().x, row.cursor().y + drop}, row.max_rect().max},
              [&](Ui& left) { links(left, t, s, web, info.id); });
    if (any_button) row.right_to_left([&](Ui& end) { footer_buttons(end, info, s[20], s[21], code); });
  });
}

}  // namespace arvel_kit::about

namespace arvel_kit::about {

// Returns true in the frame the copy button is clicked, after the text has been handed to the
// clipboard. Item spacing is set to 0 vertically, so the gaps between elements come from the
// add_space calls alone.
bool header(gui_core::Ui& ui, const Theme& t, const AboutInfo& info, const DialogStrings& s, const TileGlyph& glyph) {
  using gui_core::FontFamily;
  const std::string copy_text = copy_info_text(info, s);
  const std::string platform = platform_text();
  const float width = ui.available_size().x;
  const float x0 = ui.cursor().x;
  return ui.child(gui_core::Rect::from_min_size(ui.cursor(), {width, ui.available_size().y}), [&](gui_core::Ui& c) {
    dialogs::detail::set_spacing(c, {c.style().spacing.item_spacing.x, 0.0f});
    // Each element is placed in a child of its own width, centred.
    const auto centred = [&](float w, const auto& draw) {
      c.child(gui_core::Rect::from_min_size({x0 + std::max((width - w) / 2.0f, 0.0f), c.cursor().y},
                                            {w, c.available_size().y}),
              draw);
    };
    c.add_space(6.0f);
    centred(66.0f, [&](gui_core::Ui& slot) { dialogs::icon_tile(slot, t, glyph, Tone::Info, false, 66.0f, 0.0f); });
    c.add_space(14.0f);
    const gui_core::GalleyPtr name =
        dialogs::detail::line(c, info.product_name, dialogs::detail::strong_font(c, 22.0f), t.text);
    centred(name->size().x, [&](gui_core::Ui& slot) { dialogs::detail::label(slot, name); });
    c.add_space(8.0f);

    const std::string version = base_core::text::fill("v{}", info.version);
    const std::string build =
        base_core::text::fill("{} \u00b7 {}", info.edition ? std::string_view(*info.edition) : s[18], platform);
    const gui_core::Painter p = c.painter();
    const float wv = text::measure_width(p, version, FontId{11.0f, FontFamily::Monospace});
    const gui_core::GalleyPtr build_line =
        dialogs::detail::line(c, build, FontId{11.5f, FontFamily::Monospace}, t.text_muted);
    const float wb = build_line->size().x;
    c.horizontal([&](gui_core::Ui& row) {
      dialogs::detail::set_spacing(row, {0.0f, 0.0f});
      // The pill and the build line are centred as one group, counting the pill as its text plus
      // 16, at least 28. With wv = 40, wb = 180 and 360 available, the group takes 244 and the gap
      // is 58.
      const float gap = std::max(0.0f, (row.available_size().x - (std::max(wv + 16.0f, 28.0f) + 8.0f + wb)) / 2.0f);
      // Snaps the gap to steps of 1/32 of a point, so 10.02 becomes 10.03125.
      row.add_space(std::round(gap * 32.0f) / 32.0f);
      pill::show(row, t, version, Tone::Info);
      row.add_space(8.0f);
      // The build line sits on the pill's centre line.
      const gui_core::Response r = row.allocate({wb, 22.0f}, gui_core::Sense::hover());
      if (row.is_rect_visible(r.rect))
        row.painter().galley({r.rect.min.x, r.rect.center().y - build_line->size().y / 2.0f}, build_line, std::nullopt);
    });
    const float block = std::max(width - 24.0f, 180.0f);
    if (!info.tagline.empty()) {
      c.add_space(10.0f);
      const gui_core::GalleyPtr g = dialogs::detail::wrapped(c, info.tagline, FontId{12.5f, {}}, t.text_muted, block);
      centred(g->size().x, [&](gui_core::Ui& slot) { dialogs::detail::label(slot, g); });
    }
    if (info.description) {
      c.add_space(8.0f);
      const gui_core::GalleyPtr g = dialogs::detail::wrapped(c, *info.description, FontId{12.0f, {}},
                                                             color::mix(t.text, t.text_muted, 0.22f), block);
      centred(g->size().x, [&](gui_core::Ui& slot) { dialogs::detail::label(slot, g); });
    }
    c.add_space(12.0f);
    bool clicked = false;
    const gui_core::Id copy_id = info.id.with("copy-info");
    // The measuring and the button need the same id, as the copied state is stored under it; with
    // another one the button could be centred by the width of the wrong label.
    const float bw = dialogs::detail::button_width(c, copy_button_options(c.ctx(), copy_id, s));
    centred(bw, [&](gui_core::Ui& slot) { clicked = copy_info_button(slot, copy_id, s, copy_text); });
    return clicked;
  });
}

}  // namespace arvel_kit::about
