/*
 * Draws the top part of the startup dialog: a header with icon, title and optional version pill,
 * an optional hint, and a grid of action tiles. show lays out the header and hands the actions to
 * action_grid, which places them in pairs through action_pair. action_tile handles input and
 * painting for a single tile. The id of a clicked action is passed back up through the return
 * values, and nullopt means no click.
 */
#include <algorithm>
#include <cmath>

#include "../pieces.hpp"
#include "base_core/text.hpp"
#include "arvel_kit/components/control_size.hpp"
#include "arvel_kit/dialogs/motion/timeline.hpp"
#include "arvel_kit/dialogs/startup.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"

namespace arvel_kit::stage {

using gui_core::CornerRadius;
using gui_core::FontId;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;

namespace {
constexpr float kTileHeight = 56.0f;
constexpr Icon kChevron = 10;
}  // namespace

// Input is handled before the visibility test, so clicks and focus don't depend on whether the
// tile is painted. The return value is the click alone.
bool action_tile(Ui& ui, const Theme& t, gui_core::Id id, const StartupAction& action, float width) {
  gui_core::Context& ctx = ui.ctx();
  const gui_core::Response r = ui.allocate_with_id(id, {width, kTileHeight}, gui_core::Sense::clicks());
  a11y::report_action_tile(ui, r, action.label);
  if (r.hovered) ctx.set_cursor(gui_core::CursorIcon::PointingHand);
  const bool focused = r.has_focus && ctx.window_focused();
  // Keyboard focus drives the same animation as the pointer, so a focused tile looks hovered and
  // also gets the ring drawn last.
  const float e = timeline::hover(ctx, id, r.hovered || focused);
  const Rect rect = r.rect;
  if (ui.is_rect_visible(rect)) {
    gui_core::Painter p = ui.painter();
    const float cy = rect.center().y;
    const CornerRadius radius = CornerRadius::same(9);
    // e runs from rest to full hover and scales the blend, so at e = 0 the tile has the plain base
    // colour; the pressed tint is added on top.
    Color32 fill = color::mix(t.dark ? t.surface : t.bg, t.hover, (t.dark ? 0.85f : 0.75f) * e);
    if (r.pointer_down_on) fill = color::mix(fill, t.border, 0.22f);
    p.rect_filled(rect, radius, fill);
    // Primary tiles lean towards the accent even at rest, with a factor of 0.24 that rises to 0.66
    // on full hover.
    const Color32 outline = action.primary ? color::mix(t.border, t.accent, 0.24f + 0.42f * e)
                                           : color::mix(t.border, t.text_muted, 0.14f + 0.28f * e);
    p.rect_stroke(rect, radius, {1.0f, outline}, gui_core::StrokeKind::Inside);
    // The highlight line is inset by 9 at both ends, the same as the corner radius, so it stays
    // off the rounded corners.
    p.line_segment({rect.min.x + 9.0f, rect.min.y + 1.0f}, {rect.max.x - 9.0f, rect.min.y + 1.0f},
                   {1.0f, Color32::from_rgba_unmultiplied(255, 255, 255, t.dark ? 14 : 170)});

    const Rect badge = Rect::from_min_size({rect.min.x + 12.0f, cy - 16.0f}, {32.0f, 32.0f});
    const Color32 badge_fill = action.primary ? t.accent
                               : t.dark       ? color::mix(t.raised, t.hover, 0.45f + 0.35f * e)
                                              : t.surface;
    p.rect_filled(badge, CornerRadius::same(7), badge_fill);
    if (!action.primary) p.rect_stroke(badge, CornerRadius::same(7), {1.0f, t.border}, gui_core::StrokeKind::Inside);
    const Vec2 bc = badge.center();
    icons::paint(action.icon, p, Rect::from_min_size(bc - Vec2{7.75f, 7.75f}, {15.5f, 15.5f}),
                 action.primary ? t.on_accent : color::mix(t.text_muted, t.text, 0.42f + 0.58f * e));

    const float tx = badge.max.x + 11.0f;
    // Keeps 32 free at the right for the chevron, whose left edge lies at most 25 from the tile's
    // edge, so text stops at least 7 short of it. The minimum of 40 takes precedence on very
    // narrow tiles.
    const float max_w = std::max(rect.max.x - 32.0f - tx, 40.0f);
    const Elided label = text::elide_end(p, action.label, FontId{13.0f, {}}, max_w);
    if (action.description) {
      const Elided desc = text::elide_end(p, *action.description, FontId{11.0f, {}}, max_w);
      const float lh = label.galley->size().y;
      // Label and description are centred together as one block. With heights 16 and 14 the block
      // is 32 high, so the label starts at cy - 16 and the description at cy + 2.
      const float top = cy - (lh + 2.0f + desc.galley->size().y) / 2.0f;
      p.galley({tx, top}, label.galley, t.text);
      p.galley({tx, top + lh + 2.0f}, desc.galley, t.text_muted);
    } else {
      p.galley({tx, cy - label.galley->size().y / 2.0f}, label.galley, t.text);
    }

    // The chevron slides 3 to the right as the hover animation completes.
    const Vec2 chevron{rect.max.x - 18.0f + 3.0f * e, cy};
    icons::paint(kChevron, p, Rect::from_min_size(chevron - Vec2{7.0f, 7.0f}, {14.0f, 14.0f}),
                 action.primary ? color::mix(t.text_muted, t.text, 0.35f + 0.65f * e)
                                : color::mix(t.text_muted, t.text, e));
    if (focused) p.rect_stroke(rect.expand(-0.75f), radius, {1.5f, t.accent}, gui_core::StrokeKind::Inside);
  }
  button::consume_activation(ui, r);
  return r.clicked;
}

// a must not be null, while b is null when an odd last action has no partner. first is the index
// of a in the action list, so tile ids match list positions.
std::optional<std::string> action_pair(Ui& ui, const Theme& t, gui_core::Id dialog, const StartupAction* a,
                                       const StartupAction* b, std::size_t first, float column) {
  return ui.horizontal([&](Ui& row) {
    dialogs::detail::set_spacing(row, {10.0f, row.style().spacing.item_spacing.y});
    std::optional<std::string> clicked;
    if (action_tile(row, t, kit_glue::id_with_str_index(dialog, "action", first), *a, column)) clicked = a->id;
    if (b != nullptr && action_tile(row, t, kit_glue::id_with_str_index(dialog, "action", first + 1), *b, column))
      clicked = b->id;
    return clicked;
  });
}

// A single action gets the full width. Otherwise there are two columns, and with an odd count the
// last tile keeps its column width and leaves the right half empty.
std::optional<std::string> action_grid(Ui& ui, const Theme& t, gui_core::Id dialog,
                                       const std::vector<StartupAction>& actions) {
  const float room = std::max(ui.available_size().x, 200.0f);
  if (actions.size() == 1) {
    if (action_tile(ui, t, kit_glue::id_with_str_index(dialog, "action", 0), actions[0], room)) return actions[0].id;
    return std::nullopt;
  }
  // Rounding down keeps both columns and the gap of 10 within the room: 511 gives 250 each, 510 in
  // total. Narrow rooms still get columns of 120.
  const float column = std::max(std::floor((room - 10.0f) * 0.5f), 120.0f);
  return ui.scope([&](Ui& grid) {
    dialogs::detail::set_spacing(grid, {grid.style().spacing.item_spacing.x, 10.0f});
    std::optional<std::string> clicked;
    for (std::size_t i = 0; i < actions.size(); i += 2) {
      // These pointers refer to elements of the caller's vector, which must not change while the
      // grid is drawn.
      const StartupAction* second = i + 1 < actions.size() ? &actions[i + 1] : nullptr;
      // The last click of the pass wins.
      if (auto c = action_pair(grid, t, dialog, &actions[i], second, i, column)) clicked = std::move(c);
    }
    return clicked;
  });
}

std::optional<std::string> show(Ui& ui, const Theme& t, const StartupDialogOptions& o) {
  // Measured before the header row opens, while the whole width is still available; 96 of it is
  // held back from the text column.
  const float column = std::max(ui.available_size().x - 96.0f, 160.0f);
  ui.horizontal([&](Ui& header) {
    dialogs::detail::set_spacing(header, {14.0f, header.style().spacing.item_spacing.y});
    dialogs::icon_tile(header, t, o.glyph, Tone::Info, false, 50.0f, 0.0f);
    header.child(Rect::from_min_size(header.cursor(), {column, header.available_size().y}), [&](Ui& col) {
      dialogs::detail::set_spacing(col, {col.style().spacing.item_spacing.x, 4.0f});
      // The title wraps at the column; the pill follows it while both fit
      // on one line and moves under it otherwise.
      const float room = col.available_size().x;
      const gui_core::GalleyPtr title =
          dialogs::detail::wrapped(col, o.title, dialogs::detail::strong_font(col, 19.5f), t.text, room);
      const std::optional<std::string> version =
          o.version ? std::optional<std::string>(base_core::text::fill("v{}", *o.version)) : std::nullopt;
      float pill_w = 0.0f;
      if (version) {
        const gui_core::Painter p = col.painter();
        // An estimate of the pill's width, made before it is drawn and used only to decide where
        // it goes.
        pill_w = std::max(text::measure_width(p, *version, FontId{11.0f, gui_core::FontFamily::Monospace}) + 16.0f,
                          28.0f);
      }
      // With room 300 and a pill of 60, a title 200 wide needs 268 and keeps the pill beside it,
      // while one 240 wide needs 308 and pushes it below. A title that wraps always has the pill
      // underneath.
      const bool beside = title->rows.size() <= 1 && title->size().x + 8.0f + pill_w <= room;
      if (!version || beside) {
        col.horizontal([&](Ui& title_row) {
          dialogs::detail::set_spacing(title_row, {8.0f, 4.0f});
          dialogs::detail::label(title_row, title);
          if (version) pill::show(title_row, t, *version, Tone::Neutral);
        });
      } else {
        // Reached only when a version is set, because the other branch also handles its absence;
        // the dereference below depends on that.
        dialogs::detail::label(col, title);
        pill::show(col, t, *version, Tone::Neutral);
      }
      if (!o.subtitle.empty())
        dialogs::detail::label(col, dialogs::detail::wrapped(col, o.subtitle, {12.5f, {}}, t.text_muted,
                                                             col.available_size().x));
    });
  });
  if (o.hint) {
    ui.add_space(10.0f);
    dialogs::detail::label(ui, dialogs::detail::wrapped(ui, *o.hint, {12.0f, {}}, t.text_muted, ui.available_size().x));
  }
  // The header and hint are already drawn by now, so a dialog without actions still shows them.
  if (o.actions.empty()) return std::nullopt;
  ui.add_space(14.0f);
  return action_grid(ui, t, o.id, o.actions);
}

}  // namespace arvel_kit::stage
