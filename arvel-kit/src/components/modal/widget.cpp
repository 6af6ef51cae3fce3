/*
 * Shows a modal card over a scrim, with a header, a scrolling body and an optional footer, and
 * returns the card's rectangle and whether it was dismissed. Each pass relies on sizes remembered
 * from an earlier one: the area's size centres the card and the stored footer height limits the
 * body. When a measurement no longer fits, another pass is requested. Fill and shadow go into
 * slots reserved before the content, because the card's height is known only after the content has
 * run. Escape and outside clicks are judged last.
 */
#include "arvel_kit/components/modal/widget.hpp"

#include <algorithm>
#include <cmath>

#include "arvel_kit/components/modal/chrome.hpp"
#include "arvel_kit/components/modal/paint.hpp"
#include "arvel_kit/dialogs/surface/card.hpp"
#include "arvel_kit/dialogs/surface/frame.hpp"
#include "arvel_kit/dialogs/surface/sheet.hpp"
#include "arvel_kit/fonts.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "base_core/num.hpp"

namespace arvel_kit::modal {

using gui_core::Rect;
using gui_core::Vec2;
namespace num = base_core::num;

namespace {

constexpr std::uint8_t kCardRadius = 12;

Color32 separator_color(const Theme& t) { return t.dark ? color::mix(t.border, t.raised, 0.30f) : t.border; }

gui_core::GalleyPtr wrapped(const gui_core::Ui& ui, std::string_view s, gui_core::FontId font, Color32 c, float w) {
  gui_core::LayoutJob job;
  job.sections.push_back({std::string(s), font, c});
  job.wrap_width = w;
  return text::layout(ui.ctx(), job);
}

}  // namespace

// The margins are a tenth of the window, up to 12 points sideways and 8 up and down: 800 by 600
// leaves 776 by 584, while a width of 100 leaves 80. Each side of the result is at least 32, even
// if that reaches past a tiny window.
Rect viewport_rect(const gui_core::Context& ctx) {
  const Rect r = ctx.screen_rect();
  const float dx = std::clamp(0.1f * r.width(), 0.0f, 12.0f);
  const float dy = std::clamp(0.1f * r.height(), 0.0f, 8.0f);
  const Vec2 min{r.min.x + dx, r.min.y + dy};
  return {min, {std::max(r.max.x - dx, min.x + 32.0f), std::max(r.max.y - dy, min.y + 32.0f)}};
}

// The request is cut to the usable size and then raised to a minimum of 180 by 120, which itself
// gives way when less is usable. With 776 usable, a width of 1000 becomes 776 and one of 100
// becomes 180; with 150 usable the result is 150. A non-finite request takes all the usable space.
Vec2 card_limits(Vec2 usable, float width, std::optional<float> max_height) {
  const float want_w = num::is_finite(width) ? width : usable.x;
  const float want_h = max_height && num::is_finite(*max_height) ? *max_height : usable.y;
  return {std::max(std::min(want_w, usable.x), std::min(usable.x, 180.0f)),
          std::max(std::min(want_h, usable.y), std::min(usable.y, 120.0f))};
}

// The 30 and 36 are the body frame's top and bottom padding in show, 16 + 14 with a footer and 16
// + 20 without, so they must change together. A limit of 500 with a header of 60 and a footer of
// 50 leaves 500 - 60 - 30 - 50 - 3 = 357 for the body.
float body_height_limit(float height_limit, float header_height, float footer_height, bool has_footer) {
  return std::max(height_limit - header_height - (has_footer ? 30.0f : 36.0f) - footer_height - 3.0f, 0.0f);
}

Rect show_chrome(gui_core::Ui& ui, const Theme& t, const ModalHeader& h, bool& dismissed, float width) {
  const surface::FrameLook look{{20.0f, 16.0f, 15.0f, 13.0f},
                                t.dark ? color::mix(t.raised, t.surface, 0.24f) : t.raised,
                                {kCardRadius, kCardRadius, 0, 0}};
  const float content_w = std::max(width - 36.0f, 40.0f);
  const float gap = ui.style().spacing.item_spacing.x;
  const bool badge = h.tone != Tone::None;
  const float c = h.show_close_button ? 30.0f + gap : 0.0f;
  const float b = badge ? 44.0f + 2.0f * gap : 0.0f;
  // Room for the close button and the badge is taken off before the title is wrapped, so long text
  // breaks instead of running under them. At a width of 420 with a gap of 8, that is 420 - 36 - 38
  // - 60 = 286.
  const float text_w = std::max(width - 36.0f - c - b, 32.0f);
  return surface::framed(ui, look, content_w, [&](gui_core::Ui& row) {
    const auto title = wrapped(row, h.title, fonts::heading_font_id(row, 15.5f), t.text, text_w);
    gui_core::GalleyPtr sub;
    // A null pointer and an empty optional both mean that there is no subtitle.
    if (h.subtitle != nullptr && h.subtitle->has_value()) {
      sub = wrapped(row, **h.subtitle, {12.0f, gui_core::FontFamily::Proportional}, t.text_muted, text_w);
    }
    const float text_h = title->size().y + (sub ? 2.0f + sub->size().y : 0.0f);
    // The tallest of text, badge and close button sets the row, and all three are centred in it.
    const float row_h = std::max({text_h, badge ? 34.0f : 0.0f, h.show_close_button ? 28.0f : 0.0f});
    const Vec2 at = row.cursor();
    float x = at.x;
    if (badge) {
      row.child(Rect::from_min_size({x, at.y + (row_h - 34.0f) * 0.5f}, {34.0f, 34.0f}),
                [&](gui_core::Ui& cell) { sheet::paint_tone_icon(cell, t, h.icon, h.tone); });
      x += 34.0f + gap + 8.0f;
    }
    gui_core::Painter p = row.painter();
    const float ty = at.y + (row_h - text_h) * 0.5f;
    p.galley({x, ty}, title, t.text);
    if (sub) p.galley({x, ty + title->size().y + 2.0f}, sub, t.text_muted);
    if (h.show_close_button) {
      row.child(Rect::from_min_size({at.x + content_w - 28.0f, at.y + (row_h - 28.0f) * 0.5f}, {28.0f, 28.0f}),
                [&](gui_core::Ui& cell) { surface::close_button(cell, h.close_label, dismissed); });
    }
    // The texts are painted without allocating space, so the full row is claimed here to give the
    // frame its size.
    row.allocate_rect(Rect::from_min_size(at, {content_w, row_h}), gui_core::Sense::hover());
  });
}

ModalResponse show(gui_core::Context& ctx, const ModalOptions& o, const std::function<void(gui_core::Ui&)>& body,
                   const std::function<void(gui_core::Ui&)>& footer) {
  const Theme t = theme::for_ctx(ctx);
  const Rect usable = viewport_rect(ctx);
  const Vec2 limits = card_limits(usable.size(), o.width, o.max_height);
  const float w = limits.x;
  const float h = limits.y;
  // Read before the content runs, so a popup that closes during this pass still keeps the same
  // Escape or click from closing the modal too.
  const bool popup_open = ctx.any_popup_open();
  const float bw = std::max(w - 40.0f, 40.0f);
  const bool has_footer = static_cast<bool>(footer);
  const gui_core::Id footer_key = o.id.with(kFooterSalt);
  // The footer is laid out after the body but limits its height, so the stored height, or the
  // default at first, stands in for it.
  const float fh = has_footer ? sheet::load_footer_height(ctx, footer_key).value_or(kDefaultFooterHeight) : 0.0f;
  const ModalEnterMotion enter = enter_motion(ctx, o.id, o.instant);
  const gui_core::Id area_id = o.id.with(kAreaSalt);
  const std::optional<Vec2> previous = ctx.area_size(area_id);
  // Without a remembered size the card cannot be centred properly, so this pass serves for
  // measuring and is drawn fully transparent.
  const bool sizing = !previous;
  const Rect window = ctx.screen_rect();
  const Vec2 at = surface::centred_position(window, previous.value_or(Vec2{w, 0.0f}), {0.0f, enter.offset});
  const gui_core::LayerId layer{gui_core::Order::Foreground, area_id};
  const bool top = sheet::claim_modal_layer(ctx, layer);

  bool dismissed = false;
  Rect card = Rect::from_min_size(at, {w, 0.0f});
  gui_core::Response backdrop;
  ctx.show_area(area_id, gui_core::Order::Foreground, at, [&](gui_core::Ui& area) {
    backdrop = surface::backdrop(area, area_id, window,
                                 previous ? std::optional<Rect>(Rect::from_min_size(at, *previous)) : std::nullopt);
    if (sizing) area.set_opacity(0.0f);
    if (o.instant && sizing) ctx.request_discard(std::string(kMeasureReason));
    paint_scrim(ctx, area, t.dark, enter.scrim);
    gui_core::Painter under = area.painter();
    const gui_core::ShapeSlot shadow = under.add_slot();
    // The column drops vertical spacing so that header, body and footer meet without gaps; body
    // and footer get this original style back for their own content.
    const gui_core::StylePtr restored = area.style_ptr();
    const Rect column{at, {at.x + w, at.y + h}};
    area.child_with_style(column, surface::without_vertical_spacing(area.style_ptr()), [&](gui_core::Ui& c) {
      c.set_opacity(enter.content);
      gui_core::Painter p = c.painter();
      // Reserved ahead of the content so the fill lies beneath it, although its rectangle is set
      // only at the end.
      const gui_core::ShapeSlot fill = p.add_slot();
      const ModalHeader header{o.title, &o.subtitle, o.close_label, o.icon, o.tone, o.show_close_button};
      const float hh = show_chrome(c, t, header, dismissed, w).height();
      surface::separator(c, w, separator_color(t));
      const float hb = body_height_limit(h, hh, fh, has_footer);
      surface::framed(c, {{20.0f, 20.0f, 16.0f, has_footer ? 14.0f : 20.0f}, {}, {}}, bw, [&](gui_core::Ui& b) {
        b.set_style(restored);
        b.scroll_area(kit_glue::hash_str(o.id, kBodySalt), hb, [&](gui_core::Ui& content) { body(content); });
      });
      if (has_footer) {
        surface::separator(c, w, separator_color(t));
        const surface::FrameLook look{{20.0f, 20.0f, 12.0f, 12.0f},
                                      t.dark ? color::mix(t.bg, t.surface, 0.48f) : t.surface,
                                      {0, 0, kCardRadius, kCardRadius}};
        const Rect band = surface::framed(c, look, bw, [&](gui_core::Ui& f) {
          f.set_style(restored);
          footer(f);
        });
        const float measured = std::max(band.height() + 1.0f, kDefaultFooterHeight);
        // The half-point tolerance keeps tiny differences from requesting repaints forever.
        if (std::fabs(measured - fh) > 0.5f) {
          frame::store_measured_height(ctx, footer_key, measured);
          ctx.request_repaint();
        }
      }
      // The height comes from what the column really used and does not fall below zero.
      card = Rect{at, {at.x + w, std::max(at.y, c.min_rect().max.y)}};
      p.set_slot(fill, {gui_core::RectShape{card, gui_core::CornerRadius::same(kCardRadius),
                                            t.raised.gamma_multiply(p.opacity()), {}},
                        {}});
    });
    // Claims the card's space in the area, whose remembered size centres the next pass.
    area.allocate_rect(card, gui_core::Sense::hover());
    gui_core::Shape s = sheet::shadow_shape(card, kCardRadius, t.dark, enter.progress);
    // The area's opacity is applied by hand, as for the card's fill, so the shadow stays hidden
    // during the measuring pass.
    if (auto* r = std::get_if<gui_core::RectShape>(&s.kind)) r->fill = r->fill.gamma_multiply(under.opacity());
    under.set_slot(shadow, std::move(s));
    gui_core::Painter top_painter = area.painter();
    sheet::paint_outline(top_painter, card, kCardRadius, t, enter.content);
  });
  if (sizing) ctx.request_repaint();

  // The key is consumed last in the chain, so Escape remains available to others when this modal
  // may not close.
  if (o.close_on_escape && top && !popup_open && input::consume_escape(ctx, ctx.viewport_id())) dismissed = true;
  // On the first pass the card is not yet in its real place, so an outside click is not judged
  // against it.
  if (previous) {
    const Vec2 now = card.size();
    // The card was centred with the old size, so a change of more than half a point needs another
    // pass to centre it again.
    if (std::fabs(previous->x - now.x) > 0.5f || std::fabs(previous->y - now.y) > 0.5f) ctx.request_repaint();
    if (o.close_on_click_outside && top && !popup_open && scrim_dismissed(ctx, o.id, backdrop, card)) {
      dismissed = true;
    }
  }
  return {card, dismissed};
}

}  // namespace arvel_kit::modal
