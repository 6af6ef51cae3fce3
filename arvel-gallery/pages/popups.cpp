// Scroll & popups page: a scroll area that scrolls both ways with its
// offset shown and set back, a context menu that a secondary click opens at
// the pointer (with submenus), and a popover that its button toggles.

#include <cmath>
#include <string>

#include "arvel_kit/components/button.hpp"
#include "arvel_kit/components/toggle.hpp"
#include "arvel_kit/menu/menu.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "gui_core/popup.hpp"
#include "pages.hpp"

namespace arvel_gallery {
namespace {

namespace kit = arvel_kit;
using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::FontId;
using gui_core::Id;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;

constexpr FontId kHeading{13.0f, gui_core::FontFamily::Proportional};
constexpr FontId kBody{12.0f, gui_core::FontFamily::Proportional};
constexpr FontId kCell{11.0f, gui_core::FontFamily::Monospace};
constexpr int kColumns = 24;
constexpr int kRows = 16;
// Cells are laid out with a gap of 4, so the grid steps by 96 across and 44 down.
constexpr Vec2 kCellSize{92, 40};

void heading(Ui& ui, const kit::Theme& t, std::string_view text) {
  const auto r = ui.allocate({ui.available_size().x, 18.0f}, gui_core::Sense::hover());
  gui_core::Painter p = ui.painter();
  kit::text::paint_aligned(p, kit::Anchor::left_center(), text, kHeading, {r.rect.min.x, r.rect.center().y}, t.text_muted);
}

// Rounds to the nearest whole number, halves away from zero: 2.5 gives "3". Going through int also
// means that -0.4 prints as "0", without a minus sign.
std::string whole(float v) { return std::to_string(static_cast<int>(std::lround(v))); }

// A grid of bars and beats far larger than its view.
void cells(Ui& ui, const kit::Theme& t) {
  // Positions are computed from one origin and painted directly; the layout learns of the grid
  // through the single allocation at the end. The origin is read first, because that allocation
  // moves the cursor.
  gui_core::Painter p = ui.painter();
  const Vec2 origin = ui.cursor();
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const Vec2 at{static_cast<float>(c) * (kCellSize.x + 4), static_cast<float>(r) * (kCellSize.y + 4)};
      const Rect cell = Rect::from_min_size(origin + at, kCellSize);
      // Skipping a hidden cell saves its painting and its label, and cannot shift the others,
      // since no position depends on an earlier cell.
      if (!ui.is_rect_visible(cell)) continue;
      // A repeating shade from 0.0 to 0.9 that makes movement easy to see while scrolling: row 2,
      // column 1 gives (14 + 3) % 10 = 7, so 0.7 of the way to the accent.
      const float k = static_cast<float>((r * 7 + c * 3) % 10) / 10.0f;
      p.rect(cell, CornerRadius::same(6), kit::color::mix(t.surface, t.accent_soft, k), {1.0f, t.border});
      const std::string label = "bar " + std::to_string(c + 1) + " \u00b7 " + std::to_string(r + 1);
      kit::text::paint_aligned(p, kit::Anchor::center_center(), label, kCell, cell.center(), t.text);
    }
  }
  // Reserves the whole grid, including the cells skipped above, so the scroll range does not
  // depend on what is visible. Taking off 4 drops the gap after the last cell: 24 * 96 - 4 = 2300
  // wide and 16 * 44 - 4 = 700 high. The step must match the one used for the positions.
  ui.allocate({kColumns * (kCellSize.x + 4) - 4, kRows * (kCellSize.y + 4) - 4}, gui_core::Sense::hover());
}

// The button below the area cannot move it in the same pass, as the area has been drawn by then.
// It leaves a flag in memory under back_key, and the next pass turns the flag into a starting
// offset.
void scroll_column(Ui& ui, const kit::Theme& t, Id id) {
  heading(ui, t, "Scroll area both ways: wheel, touchpad, drag a bar or press its track");
  gui_core::Context& ctx = ui.ctx();
  const Id back_key = id.with("cells-back");
  gui_core::ScrollAreaOptions o;
  o.id = id.with("cells");
  o.horizontal = true;
  o.vertical = true;
  o.max_size = {560, 236};
  o.shrink_height = false;
  o.always_show_bars = true;
  // The offset is set only when the flag is there. Setting it on every pass would hold the area at
  // its start and undo the user's scrolling.
  if (ctx.memory().take<bool>(back_key)) o.offset_x = o.offset_y = 0.0f;
  // The background is painted before the area has reported its rectangle, so this size repeats
  // o.max_size and has to change with it.
  const Rect frame = Rect::from_min_size(ui.cursor(), {560, 236});
  gui_core::Painter p = ui.painter();
  kit::paint::fill_rounded(p, frame, 8, t.bg);
  const gui_core::ScrollAreaOutput out = ui.scroll_area(o, [&](Ui& content) { cells(content, t); });
  // Drawn after the content so that the cells do not cover the border, and from the rectangle the
  // area really took.
  p.rect_stroke(out.rect, CornerRadius::same(8), {1.0f, t.border}, gui_core::StrokeKind::Inside);
  ui.add_space(4.0f);
  ui.horizontal([&](Ui& row) {
    kit::ButtonOptions b;
    b.label = "Back to the start";
    b.size = kit::ControlSize::Small;
    b.variant = kit::ButtonVariant::Ghost;
    if (kit::button::show(row, b).clicked) ctx.memory().write<bool>(back_key, true);
    // Read from the output of this pass, so the figures match the cells just drawn.
    const std::string facts = "offset " + whole(out.offset.x) + " \u00d7 " + whole(out.offset.y) + " \u00b7 viewport " +
                              whole(out.viewport.width()) + " \u00d7 " + whole(out.viewport.height()) + " \u00b7 content " +
                              whole(out.content_size.x) + " \u00d7 " + whole(out.content_size.y);
    const auto r = row.allocate({360, 24}, gui_core::Sense::hover());
    gui_core::Painter rp = row.painter();
    kit::text::paint_aligned(rp, kit::Anchor::left_center(), facts, kBody, {r.rect.min.x, r.rect.center().y},
                             t.text_muted);
  });
}

// Adds one row per name and overwrites chosen only when a row is clicked; otherwise the caller's
// text stays as it was. articulation_rows works the same way.
void kit_piece_rows(Ui& ui, std::string& chosen) {
  for (const char* piece : {"Kick", "Snare", "Closed Hi-Hat", "Ride", "Crash", "Floor Tom"}) {
    if (kit::menu::row(ui, kit::menu::row_label(piece)).clicked) chosen = std::string("Kit piece: ") + piece;
  }
}

void articulation_rows(Ui& ui, std::string& chosen) {
  for (const char* a : {"Normal", "Ghost", "Accent", "Rimshot"}) {
    if (kit::menu::row(ui, kit::menu::row_label(a)).clicked) chosen = std::string("Articulation: ") + a;
  }
}

// The last choice lives in memory between passes. It is read into a local, painted in the box,
// changed by reference from the menu and submenu callbacks, and written back at the end.
void context_column(Ui& ui, const kit::Theme& t, Id id) {
  heading(ui, t, "Context menu: a secondary click or a long touch in the box");
  gui_core::Context& ctx = ui.ctx();
  const Id popup = id.with("context-menu");
  const Id chosen_key = id.with("context-chosen");
  std::string chosen = ctx.memory().read<std::string>(chosen_key).value_or("Nothing chosen yet");
  const gui_core::Response box = ui.allocate_with_id(id.with("context-box"), {360, 150}, gui_core::Sense::clicks());
  gui_core::Painter p = ui.painter();
  p.rect(box.rect, CornerRadius::same(8), box.hovered ? t.hover : t.surface, {1.0f, t.border});
  kit::text::paint_aligned(p, kit::Anchor::center_center(), "Secondary click here", kBody, box.rect.center() - Vec2{0, 10},
                           t.text);
  // Painted before the menu runs, so a choice made in this pass appears in the box on the next
  // one.
  kit::text::paint_aligned(p, kit::Anchor::center_center(), chosen, kBody, box.rect.center() + Vec2{0, 14}, t.text_muted);
  // A secondary click opens the popup at the pointer. A long touch uses the position in the
  // response, which is optional and therefore tested before it is dereferenced.
  if (box.secondary_clicked) {
    gui_core::popup::open_at_pointer(ui, popup);
  } else if (box.long_touched && box.interact_pointer_pos) {
    gui_core::popup::open_at(ui, popup, *box.interact_pointer_pos);
  }
  // Called on every pass, outside the tests above: those only open the popup, while this call
  // supplies its rows. It must use the same popup id as they do.
  kit::menu::context_menu(ui, popup, box.id, [&](Ui& rows) {
    kit::menu::submenu_button(rows, "Articulation", [&](Ui& sub) { articulation_rows(sub, chosen); });
    kit::menu::submenu_button(rows, "Kit Piece", [&](Ui& sub) { kit_piece_rows(sub, chosen); });
    kit::MenuRow duplicate = kit::menu::row_label("Duplicate");
    duplicate.icon = 79;
    if (kit::menu::row(rows, duplicate).clicked) chosen = "Duplicated";
    kit::MenuRow remove = kit::menu::row_label("Delete");
    remove.icon = 81;
    remove.danger = true;
    if (kit::menu::row(rows, remove).clicked) chosen = "Deleted";
    if (kit::menu::row(rows, kit::menu::row_label("Clear Measure #3")).clicked) chosen = "Cleared measure 3";
  });
  // Has to come after context_menu, or a choice made in its callbacks would be lost with the
  // local.
  ctx.memory().write<std::string>(chosen_key, chosen);
}

void popover_column(Ui& ui, const kit::Theme& t, Id id) {
  heading(ui, t, "Popover: its button opens and closes it");
  gui_core::Context& ctx = ui.ctx();
  const Id follow_key = id.with("popover-follow");
  // Starts switched on until a value has been stored.
  bool follow = ctx.memory().read<bool>(follow_key).value_or(true);
  ui.horizontal([&](Ui& row) {
    kit::ButtonOptions b;
    b.label = "Analysis";
    b.size = kit::ControlSize::Small;
    b.trailing_icon = 5;
    const gui_core::Response anchor = kit::button::show(row, b);
    // Taken from the row outside the popover, so that the scoped theme inside the body is built on
    // the page's style.
    const gui_core::StylePtr style = row.style_ptr();
    gui_core::popup::popover(row, anchor, id.with("popover"), 236, [&](Ui& body) {
      kit::theme::scoped(t, body, style, [&](Ui& scoped) {
        kit::toggle::show(scoped, {"Follow the playhead", follow, kit::ControlSize::Small, true});
        gui_core::Painter sp = scoped.painter();
        kit::text::paint_aligned(sp, kit::Anchor::left_top(), "Clicks in here keep it open", kBody,
                                 scoped.cursor() + Vec2{0, 6}, t.text_muted);
        // Painting the hint takes no space of its own, so this reserves its line; without it the
        // popover's content would end at the toggle. The width repeats the 236 passed to popover.
        scoped.allocate({236, 24}, gui_core::Sense::hover());
      });
    });
  });
  // Stored after the popover body has run, so that a change to follow made in there lasts into the
  // next pass.
  ctx.memory().write<bool>(follow_key, follow);
}

}  // namespace

// Three columns at fixed offsets: 0 to 580, 620 to 1000, and from 1040 to the right edge, with
// gaps of 40. The first is wide enough for the 560-point scroll area; the last takes what is left,
// so the panel needs to be wider than 1040.
void draw_popups(Ui& panel, const kit::Theme& t, Id id) {
  const Rect body = panel.max_rect();
  panel.child({body.min, {body.min.x + 580, body.max.y}}, [&](Ui& c) { scroll_column(c, t, id); });
  panel.child({{body.min.x + 620, body.min.y}, {body.min.x + 1000, body.max.y}}, [&](Ui& c) { context_column(c, t, id); });
  panel.child({{body.min.x + 1040, body.min.y}, body.max}, [&](Ui& c) { popover_column(c, t, id); });
}

}  // namespace arvel_gallery
