/*
 * Runs a modal sheet for one pass: fits it to the window, lays out header, scrolling body and
 * optional footer on a card over a scrim, and reports whether it was dismissed. The card's height
 * is known only after layout, so placement relies on the size remembered from the previous pass;
 * with none, the sheet is laid out invisibly and another pass is requested. Values for the pass
 * travel in one struct whose pointers refer to the caller's arguments and a local flag, so it must
 * not outlive the call. Escape and outside clicks are judged after layout, and only for the
 * topmost sheet.
 */
#include "arvel_kit/dialogs/surface/sheet.hpp"

#include <algorithm>
#include <cmath>

#include "arvel_kit/components/modal/paint.hpp"
#include "arvel_kit/dialogs/motion/effects.hpp"
#include "arvel_kit/dialogs/surface/card.hpp"
#include "arvel_kit/dialogs/surface/frame.hpp"
#include "arvel_kit/dialogs/surface/pieces.hpp"
#include "arvel_kit/fonts.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "base_core/num.hpp"

namespace arvel_kit::sheet {

using gui_core::Rect;
using gui_core::Vec2;
namespace num = base_core::num;

namespace {

constexpr std::uint8_t kCardRadius = 12;

// Half a point of slack keeps rounding noise from requesting repaints: 300 against 300.4 counts as
// equal, 300 against 301 does not.
bool differs(Vec2 a, Vec2 b) { return std::fabs(a.x - b.x) > 0.5f || std::fabs(a.y - b.y) > 0.5f; }

// Title and optional subtitle laid out to `width`, 2 points apart.
struct TitleBlock {
  gui_core::GalleyPtr title;
  gui_core::GalleyPtr subtitle;
  float height = 0.0f;
};

TitleBlock title_block(const gui_core::Ui& ui, const Theme& t, const std::string& title,
                       const std::optional<std::string>& subtitle, float width) {
  TitleBlock b;
  gui_core::LayoutJob job;
  job.sections.push_back({title, fonts::heading_font_id(ui, 15.5f), t.text});
  job.wrap_width = width;
  b.title = text::layout(ui.ctx(), job);
  b.height = b.title->size().y;
  if (subtitle) {
    gui_core::LayoutJob sub;
    sub.sections.push_back({*subtitle, {12.0f, gui_core::FontFamily::Proportional}, t.text_muted});
    sub.wrap_width = width;
    b.subtitle = text::layout(ui.ctx(), sub);
    b.height += 2.0f + b.subtitle->size().y;
  }
  return b;
}

}  // namespace

CardLimits card_limits(Vec2 window, float width, std::optional<float> max_height) {
  const float gx = std::min(0.04f * window.x, 24.0f);
  const float gy = std::min(0.04f * window.y, 24.0f);
  const float wa = window.x - 2.0f * gx;
  const float ha = window.y - 2.0f * gy;
  const float want_w = num::is_finite(width) ? width : wa;
  const float want_h = max_height && num::is_finite(*max_height) ? *max_height : ha;
  // The floors of 200 and 140 yield to a smaller window. A 1000 by 700 window has margins of 24,
  // so 952 by 652 is available: a width of 496 stays, 50 becomes 200 and 2000 becomes 952. A
  // window 180 wide leaves 165.6, which is then the result for any requested width.
  return {std::max(std::min(want_w, wa), std::min(wa, 200.0f)), std::max(std::min(want_h, ha), std::min(ha, 140.0f))};
}

float body_height_limit(float height_limit, float header_height, float top_margin, float bottom_margin,
                        float footer_height) {
  // With a limit of 652, no header, margins of 22 and 16 and a footer of 55, the body may take
  // 555. In a tiny window the floor of 40 wins over the limit.
  return std::max(height_limit - header_height - top_margin - bottom_margin - footer_height - 4.0f, 40.0f);
}

std::pair<float, float> header_band(gui_core::Ui& ui, const SheetHeader& header, const Theme& t,
                                    std::string_view close_label, bool& dismissed, float width) {
  const auto* titled = std::get_if<SheetTitled>(&header);
  // The pair is the height used and the top margin the body should take. A bare header uses no
  // height, so the body gets the larger margin.
  if (titled == nullptr) return {0.0f, 22.0f};
  const surface::FrameLook look{{22.0f, 16.0f, 16.0f, 14.0f},
                                t.dark ? color::mix(t.raised, t.surface, 0.24f) : t.raised,
                                {kCardRadius, kCardRadius, 0, 0}};
  const float content_w = std::max(width - 38.0f, 40.0f);
  const float close_w = titled->close_button ? 38.0f : 0.0f;
  // 88 is the side margins of 22 and 16, the tile of 38 and the gap of 12; the close button takes
  // 28 plus a gap of 10. A width of 496 leaves the text 370 with the button and 408 without.
  const float block_w = std::max(width - 88.0f - close_w, 60.0f);
  const Rect band = surface::framed(ui, look, content_w, [&](gui_core::Ui& row) {
    const TitleBlock block = title_block(row, t, titled->title, titled->subtitle, block_w);
    const float row_h = std::max({38.0f, block.height, titled->close_button ? 28.0f : 0.0f});
    const Vec2 at = row.cursor();
    row.child(Rect::from_min_size({at.x, at.y + (row_h - 38.0f) * 0.5f}, {38.0f, 38.0f}), [&](gui_core::Ui& c) {
      dialogs::icon_tile(c, t, titled->icon, titled->tone, false, 38.0f, 0.0f);
    });
    const Rect text_rect = Rect::from_min_size({at.x + 38.0f + 12.0f, at.y + (row_h - block.height) * 0.5f},
                                               {block_w, block.height});
    gui_core::Painter p = row.painter();
    p.galley(text_rect.min, block.title, t.text);
    if (block.subtitle) p.galley({text_rect.min.x, text_rect.min.y + block.title->size().y + 2.0f}, block.subtitle,
                                 t.text_muted);
    if (titled->close_button) {
      row.child(Rect::from_min_size({at.x + content_w - 28.0f, at.y}, {28.0f, 28.0f}),
                [&](gui_core::Ui& c) { surface::close_button(c, close_label, dismissed); });
    }
    row.allocate_rect(Rect::from_min_size(at, {content_w, row_h}), gui_core::Sense::hover());
  });
  surface::separator(ui, width, t.border);
  return {band.height() + 1.0f, 14.0f};
}

void close_button_slot(gui_core::Ui& ui, Rect card, std::string_view close_label, bool& dismissed) {
  const Rect slot = Rect::from_min_size({card.max.x - 40.0f, card.min.y + 10.0f}, {30.0f, 30.0f});
  ui.child(slot, [&](gui_core::Ui& c) { surface::close_button(c, close_label, dismissed); });
}

bool clicked_outside(const gui_core::Context& ctx, const gui_core::Response& backdrop, Rect card) {
  // A click made with the keyboard has no place and is ignored. If neither the response nor the
  // input gives a position, the click on the backdrop is taken as outside.
  if (!backdrop.clicked || backdrop.clicked_by_key) return false;
  std::optional<Vec2> at = backdrop.interact_pointer_pos;
  if (!at) at = input::latest_pointer_position(ctx);
  if (!at) return true;
  return !card.contains(*at);
}

// True if no layer held the claim in the previous kept pass or this one did. With two open sheets
// drawn in the order A, B, the last claim is B's, so A gets false and leaves Escape and clicks to
// B.
bool claim_modal_layer(gui_core::Context& ctx, gui_core::LayerId layer) {
  // A layer drawn later in the pass may still claim the top; the last kept
  // pass knows which one did.
  const auto previous = ctx.previous_modal_layer();
  ctx.set_modal_layer(layer);
  return !previous || *previous == layer;
}

void paint_scrim(gui_core::Context& ctx, gui_core::Ui& ui, const Theme& t, float opacity) {
  gui_core::Painter p = ui.painter();
  modal::paint_scrim_rect(p, ctx.screen_rect(), surface::window_corner_radius(ctx), t.dark, opacity);
}

Rect body(gui_core::Ui& area, const SheetPass& pass) {
  gui_core::Context& ctx = area.ctx();
  const SheetOptions& o = *pass.options;
  const Theme& t = pass.theme;
  // An instant sheet asks for its invisible measuring pass to be discarded, so that no empty frame
  // comes before it appears.
  if (o.instant && pass.sizing) ctx.request_discard(std::string(kMeasureReason));
  paint_scrim(ctx, area, t, pass.entrance.scrim);

  const Vec2 at = area.cursor();
  gui_core::Painter under = area.painter();
  // Reserved before the card is drawn so that the shadow lies beneath it; the shape is filled in
  // once the card's height is known.
  const gui_core::ShapeSlot shadow = under.add_slot();
  const float w = pass.width;
  const float bw = std::max(w - 44.0f, 60.0f);
  const Vec2 spacing = area.style().spacing.item_spacing;
  Rect card = Rect::from_min_size(at, {w, 0.0f});
  const Rect column{at, {at.x + w, at.y + pass.height_limit}};
  // Without vertical spacing, header, body and footer meet edge to edge. The caller's content gets
  // the area's own style back further down.
  area.child_with_style(column, surface::without_vertical_spacing(area.style_ptr()), [&](gui_core::Ui& c) {
    c.set_opacity(pass.entrance.surface);
    gui_core::Painter p = c.painter();
    const gui_core::ShapeSlot fill = p.add_slot();
    const auto [hh, mt] = header_band(c, o.header, t, o.close_label, *pass.dismissed, w);
    const float mb = pass.footer != nullptr ? 16.0f : 20.0f;
    const float hb = body_height_limit(pass.height_limit, hh, mt, mb, pass.footer_height);
    auto restored = std::make_shared<gui_core::Style>(area.style());
    surface::framed(c, {{22.0f, 22.0f, mt, mb}, {}, {}}, bw, [&](gui_core::Ui& b) {
      b.set_style(restored);
      b.scroll_area(kit_glue::hash_str(o.id, kBodyScrollSalt), hb, [&](gui_core::Ui& content) {
        content.set_style(restored);
        (*pass.body)(content);
      });
    });
    if (pass.footer != nullptr) {
      sheet::footer(ctx, c, o.id.with(kFooterSalt), t, *pass.footer, w, bw, spacing, pass.footer_height);
    }
    // The card takes the height the column really used, not the height limit, and only now can its
    // background go into the slot beneath the content.
    const Rect used = c.min_rect();
    card = Rect{at, {at.x + w, std::max(at.y, used.max.y)}};
    p.set_slot(fill, {gui_core::RectShape{card, gui_core::CornerRadius::same(kCardRadius),
                                          t.raised.gamma_multiply(p.opacity()), {}},
                      {}});
  });
  area.allocate_rect(card, gui_core::Sense::hover());

  gui_core::Shape s = shadow_shape(card, kCardRadius, t.dark, pass.entrance.spring);
  // A shape put into a slot is faded by hand, as the card's fill is above, which keeps the shadow
  // invisible while the sheet is being measured.
  if (auto* r = std::get_if<gui_core::RectShape>(&s.kind)) r->fill = r->fill.gamma_multiply(under.opacity());
  under.set_slot(shadow, std::move(s));
  gui_core::Painter top = area.painter();
  paint_outline(top, card, kCardRadius, t, pass.entrance.surface);

  const auto* bare = std::get_if<SheetBare>(&o.header);
  if (bare != nullptr && bare->close_button) {
    area.scope([&](gui_core::Ui& c) {
      c.set_opacity(pass.entrance.surface);
      close_button_slot(c, card, o.close_label, *pass.dismissed);
    });
  }
  return card;
}

SheetResponse<std::monostate> present_erased(gui_core::Context& ctx, const SheetOptions& o,
                                             const std::function<void(gui_core::Ui&)>& body_fn,
                                             const std::function<void(gui_core::Ui&)>* footer_fn) {
  SheetPass pass;
  pass.options = &o;
  pass.theme = theme::for_ctx(ctx);
  pass.window = ctx.screen_rect();
  const CardLimits limits = card_limits(pass.window.size(), o.width, o.max_height);
  pass.width = limits.width;
  pass.height_limit = limits.height;
  pass.entrance = timeline::entrance(ctx, o.id, o.instant);
  const float shake = o.shake_id ? effects::shake_offset(ctx, *o.shake_id) : 0.0f;
  // Read before the content runs, so a popup that closes during this pass still counts as open
  // below, and the Escape or click that closed it does not dismiss the sheet as well.
  const bool popup_open = ctx.any_popup_open();
  bool dismissed = false;
  pass.dismissed = &dismissed;
  pass.body = &body_fn;
  pass.footer = footer_fn;
  if (footer_fn != nullptr) {
    pass.footer_height = load_footer_height(ctx, o.id.with(kFooterSalt)).value_or(kDefaultFooterHeight);
  }
  const gui_core::Id area_id = o.id.with(kAreaSalt);
  const std::optional<Vec2> previous = ctx.area_size(area_id);
  pass.sizing = !previous;

  const Vec2 size = previous.value_or(Vec2{pass.width, 0.0f});
  const Vec2 at = surface::centred_position(pass.window, size, {shake, pass.entrance.offset});
  const gui_core::LayerId layer{gui_core::Order::Foreground, area_id};
  const bool top = claim_modal_layer(ctx, layer);
  Rect card;
  gui_core::Response backdrop;
  ctx.show_area(area_id, gui_core::Order::Foreground, at, [&](gui_core::Ui& area) {
    backdrop = surface::backdrop(area, area_id, pass.window,
                                 previous ? std::optional<Rect>(Rect::from_min_size(at, *previous)) : std::nullopt);
    // Laid out to be measured, not shown.
    if (pass.sizing) area.set_opacity(0.0f);
    card = sheet::body(area, pass);
  });
  if (pass.sizing) ctx.request_repaint();

  // The checks run from left to right, so the Escape press is consumed only when this sheet may
  // act on it and otherwise stays for others.
  if (top && o.close_on_escape && !popup_open && input::consume_escape(ctx, ctx.viewport_id())) dismissed = true;
  // Needs an earlier pass, since a card that was only measured has no visible outside to click. A
  // changed size calls for a repaint so that the card is centred again.
  if (previous) {
    if (differs(*previous, card.size())) ctx.request_repaint();
    if (top && o.close_on_click_outside && !popup_open && clicked_outside(ctx, backdrop, card)) dismissed = true;
  }
  return {{}, card, dismissed};
}

}  // namespace arvel_kit::sheet
