/*
 * Draws a searchable list of shortcuts inside a sheet and keeps its filter in context memory
 * between frames. present sets up the sheet and runs body as its content. body loads the query and
 * category, draws the search field and chips, which edit that filter in place, and filters the
 * groups again after each change. It then draws either the grouped rows or a message with a button
 * to clear the filter, and writes the filter back at the end. Frames share only what is stored
 * under the two keys derived from the dialog id.
 */
#include <algorithm>
#include <cmath>

#include "../pieces.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/components/chip.hpp"
#include "arvel_kit/components/search_field.hpp"
#include "arvel_kit/dialogs/motion/timeline.hpp"
#include "arvel_kit/dialogs/shortcuts.hpp"
#include "arvel_kit/dialogs/strings.hpp"
#include "arvel_kit/dialogs/surface/decision.hpp"
#include "arvel_kit/dialogs/surface/pieces.hpp"
#include "arvel_kit/dialogs/surface/sheet.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "base_core/text.hpp"

namespace arvel_kit::shortcuts {

using gui_core::CornerRadius;
using gui_core::FontId;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;

namespace {

// Both memory keys are derived from the dialog's id, so dialogs with different ids keep separate
// filters.
gui_core::Id query_key(gui_core::Id dialog) { return dialog.with("dk-sc-query"); }
gui_core::Id category_key(gui_core::Id dialog) { return dialog.with("dk-sc-cat"); }

constexpr FontId kDescriptionFont{12.5f, gui_core::FontFamily::Proportional};

// Working copy of the filter for one frame. category is an index into the group list, and nullopt
// places no limit on the category.
struct Filter {
  std::string query;
  std::optional<std::size_t> category;
};

// Category chips in rows that wrap at the region's width.
bool category_chips(Ui& ui, const std::vector<ShortcutGroup>& groups, Filter& f) {
  bool changed = false;
  const float room = ui.available_size().x;
  // Shared by both loops: the inner loop stops at the first chip that doesn't fit, and the next
  // row starts with that same chip.
  std::size_t next = 0;
  ui.scope([&](Ui& rows) {
    dialogs::detail::set_spacing(rows, {6.0f, 6.0f});
    while (next < groups.size()) {
      rows.horizontal([&](Ui& row) {
        dialogs::detail::set_spacing(row, {6.0f, 6.0f});
        float used = 0.0f;
        for (bool first = true; next < groups.size(); first = false, ++next) {
          const ShortcutGroup& g = groups[next];
          // Each chip is budgeted at its title width plus 38. With room 300 and titles 62 wide, a
          // chip counts as 100, so used goes 0, 106, 212; the third chip would reach 312 and moves
          // to the next row.
          const float w = row.ctx().layout_no_wrap(g.title, {12.0f, {}}, {})->size().x + 38.0f;
          // The first chip of a row is placed even if it is wider than the room. Without that
          // exception an overlong title would break at once on every row, next would not advance
          // and the outer loop would never end.
          if (!first && used + w > room) break;
          used += w + 6.0f;
          ChipOptions c;
          c.label = g.title;
          c.icon = g.icon;
          c.remove_label = "Remove";
          c.selected = f.category == next;
          c.size = ControlSize::Small;
          if (chip::show(row, c).response.clicked) {
            // Clicking the selected chip clears the category and clicking another replaces it, so
            // at most one is selected.
            f.category = f.category == next ? std::nullopt : std::optional<std::size_t>(next);
            changed = true;
          }
        }
      });
    }
  });
  return changed;
}

// The number at the right edge counts the rows in the filtered group. Title, count and icon are
// all centred on the same line, so the height is that of the tallest.
void group_header(Ui& ui, const Theme& t, const FilteredGroup& g) {
  ui.horizontal([&](Ui& row) {
    dialogs::detail::set_spacing(row, {0.0f, 0.0f});
    const gui_core::GalleyPtr title =
        dialogs::detail::line(row, g.title, dialogs::detail::strong_font(row, 11.5f), t.text_muted);
    const gui_core::GalleyPtr count =
        dialogs::detail::line(row, std::to_string(g.rows.size()), {10.5f, gui_core::FontFamily::Monospace},
                              color::scale_linear(t.text_muted, 0.72f));
    const float h = std::max({title->size().y, count->size().y, 13.0f});
    const gui_core::Response r = row.allocate({row.available_size().x, h}, gui_core::Sense::hover());
    // The space is allocated before this test, so a header scrolled out of view still takes up its
    // height and the scroll length stays right.
    if (!row.is_rect_visible(r.rect)) return;
    gui_core::Painter p = row.painter();
    const float cy = r.rect.center().y;
    const float x = r.rect.min.x + 8.0f;
    icons::paint(g.icon, p, Rect::from_min_size({x, cy - 6.5f}, {13.0f, 13.0f}), t.accent_strong);
    p.galley({x + 13.0f + 6.0f, cy - title->size().y / 2.0f}, title, std::nullopt);
    p.galley({r.rect.max.x - 8.0f - count->size().x, cy - count->size().y / 2.0f}, count, std::nullopt);
  });
}

// kw is the key column width that body computes once for the whole list, so descriptions wrap at
// the same place in every row. With W 500 and kw 160 the text wraps at 304.
void shortcut_row(Ui& ui, const Theme& t, gui_core::Id id, const FilteredRow& row, float kw) {
  const float W = std::max(ui.available_size().x, 220.0f);
  const float wrap = std::max(W - kw - 36.0f, 100.0f);
  const gui_core::GalleyPtr desc = dialogs::detail::wrapped(ui, row.description, kDescriptionFont, t.text, wrap);
  // The row grows with its wrapped description but is at least 32 high: text 45 high gives 57,
  // while text 16 high gives 32 instead of 28.
  const gui_core::Response r =
      ui.allocate_with_id(id, {W, std::max(desc->size().y + 12.0f, 32.0f)}, gui_core::Sense::hover());
  // Runs before the visibility test, so the hover animation is also updated for rows that are out
  // of view.
  const float e = timeline::hover(ui.ctx(), id, r.hovered);
  const Rect rect = r.rect;
  if (!ui.is_rect_visible(rect)) return;
  gui_core::Painter p = ui.painter();
  const float cy = rect.center().y;
  if (e > 0.005f) {
    // Alpha follows the hover progress: at e = 0.5 it is 100 in a dark theme and 90 in a light
    // one. The clamp keeps the value in range for the cast to a byte.
    const auto a = static_cast<std::uint8_t>(std::clamp(std::lround(e * (t.dark ? 200.0f : 180.0f)), 0L, 255L));
    p.rect_filled(rect, CornerRadius::same(7), Color32::from_rgba_unmultiplied(t.hover.r, t.hover.g, t.hover.b, a));
  }
  if (!row.description.empty()) p.galley({rect.min.x + 8.0f, cy - desc->size().y / 2.0f}, desc, std::nullopt);
  const float w = measure_keys(p, row.keys);
  // Keys are aligned to the right edge, but start no further left than 10 past the description
  // column. In a row from 0 to 500 with kw 160 and wrap 304, keys 100 wide start at 392. Keys 200
  // wide are limited to 168 and start at 324, and the clip below cuts off the rest.
  const float left = std::max(rect.max.x - 8.0f - std::min(kw + 8.0f, w), rect.min.x + 8.0f + wrap + 10.0f);
  const Rect area{{left, cy - 12.0f}, {left + std::max(rect.max.x - 8.0f - left, 40.0f), cy + 12.0f}};
  gui_core::Painter clipped = p.with_clip(area);
  key_chips(clipped, t, row.keys, left, cy, e);
}

void list(Ui& ui, const Theme& t, gui_core::Id dialog, const std::vector<FilteredGroup>& groups, float kw) {
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    const FilteredGroup& g = groups[gi];
    if (gi > 0) {
      ui.add_space(8.0f);
      layout::divider(ui, t);
      ui.add_space(10.0f);
    }
    group_header(ui, t, g);
    ui.add_space(4.0f);
    ui.scope([&](Ui& rows) {
      // The tighter row spacing is set inside this scope, so the gaps around headers and dividers
      // don't change.
      dialogs::detail::set_spacing(rows, {rows.style().spacing.item_spacing.x, 2.0f});
      // Row ids combine g.position with the index among the group's filtered rows; gi, the place
      // in the filtered list, only decides where dividers go.
      for (std::size_t r = 0; r < g.rows.size(); ++r)
        shortcut_row(rows, t, kit_glue::id_with_str_indices(dialog, "dk-sc-row", g.position, r), g.rows[r], kw);
    });
  }
}

// True when the "Clear" button emptied the filter.
bool empty_state(Ui& ui, const Theme& t, const DialogStrings& s, const Filter& f) {
  bool cleared = false;
  const float width = ui.available_size().x;
  ui.scope([&](Ui& block) {
    block.add_space(28.0f);
    // Reserves a box of the given size at the cursor, centred across the region, and returns it
    // for painting. Allocating it moves the cursor on, so the blocks stack downwards in call
    // order.
    const auto centred = [&](Vec2 size) {
      const Rect r = Rect::from_min_size({block.max_rect().min.x + (width - size.x) / 2.0f, block.cursor().y}, size);
      block.allocate_rect(r, gui_core::Sense::hover());
      return r;
    };
    const Rect icon = centred({22.0f, 22.0f});
    if (block.is_rect_visible(icon)) {
      gui_core::Painter p = block.painter();
      icons::paint(1, p, icon, color::scale_linear(t.text_muted, 0.65f));
    }
    block.add_space(8.0f);
    const std::string_view trimmed = base_core::text::trim(f.query);
    const std::string message =
        trimmed.empty() ? std::string(s[10]) : i18n::fill_placeholder(s[47], "query", trimmed);
    const gui_core::GalleyPtr g = dialogs::detail::wrapped(block, message, kDescriptionFont, t.text_muted, width);
    const Rect text_rect = centred(g->size());
    if (block.is_rect_visible(text_rect)) block.painter().galley(text_rect.min, g, std::nullopt);
    // Tests the raw query, while the message uses the trimmed one. A query of only spaces
    // therefore gets the general message but still offers the button, because there is text to
    // clear.
    if (!f.query.empty() || f.category) {
      block.add_space(10.0f);
      ButtonOptions clear;
      clear.label = std::string(s[8]);
      clear.leading_icon = 76;
      clear.variant = ButtonVariant::Ghost;
      clear.size = ControlSize::Small;
      const float bw = dialogs::detail::button_width(block, clear);
      // The slot is exactly as wide as the button, which centres it: width 400 and bw 100 give an
      // offset of 150. A button wider than the region starts at the left edge instead of at a
      // negative offset.
      block.child(Rect::from_min_size({block.max_rect().min.x + std::max((width - bw) / 2.0f, 0.0f), block.cursor().y},
                                      {bw, 40.0f}),
                  [&](Ui& slot) { cleared = button::show(slot, clear).clicked; });
    }
    block.add_space(24.0f);
  });
  return cleared;
}

}  // namespace

std::string load_query(const gui_core::Context& ctx, gui_core::Id dialog) {
  return ctx.memory().read<std::string>(query_key(dialog)).value_or(std::string());
}

// Gives nullopt when nothing is stored, which is how store_filter records that no category is
// selected.
std::optional<std::size_t> load_category(const gui_core::Context& ctx, gui_core::Id dialog) {
  return ctx.memory().read<std::size_t>(category_key(dialog));
}

void store_filter(gui_core::Context& ctx, gui_core::Id dialog, const std::string& query,
                  std::optional<std::size_t> category) {
  ctx.memory().write<std::string>(query_key(dialog), query);
  if (category) {
    ctx.memory().write<std::size_t>(category_key(dialog), *category);
  } else {
    // The old entry has to be removed when no category is selected, or the next load would bring
    // back the previous index.
    ctx.memory().remove<std::size_t>(category_key(dialog));
  }
}

void clear_filter(gui_core::Context& ctx, gui_core::Id dialog) {
  ctx.memory().remove<std::string>(query_key(dialog));
  ctx.memory().remove<std::size_t>(category_key(dialog));
}

void body(Ui& ui, const Theme& t, const ShortcutsDialogOptions& o, const DialogStrings& s) {
  gui_core::Context& ctx = ui.ctx();
  Filter f{load_query(ctx, o.id), load_category(ctx, o.id)};
  // The index was stored in an earlier frame and the caller may now pass fewer groups. A stored 4
  // with three groups is dropped here, before filter_rows uses it.
  if (f.category && *f.category >= o.groups.size()) f.category.reset();
  std::vector<FilteredGroup> shown = filter_rows(o.groups, f.query, f.category);
  const float width = ui.available_size().x;

  SearchFieldOptions search;
  search.width = std::max(width, 180.0f);
  search.id = o.id.with("dk-sc-search");
  // The field edits f.query through this pointer, so the rows filtered above can be out of date
  // once show returns.
  search.query = &f.query;
  search.placeholder = std::string(s[46]);
  search.clear_label = std::string(s[8]);
  search.size = ControlSize::Medium;
  const SearchFieldResponse sr = search_field::show(ui, search);
  // Filtering again here lets the list below match the typed text in this same frame instead of
  // one frame later.
  if (sr.response.changed || sr.cleared) shown = filter_rows(o.groups, f.query, f.category);

  if (o.groups.size() > 1) {
    ui.add_space(7.0f);
    if (category_chips(ui, o.groups, f)) {
      shown = filter_rows(o.groups, f.query, f.category);
      // The chips were drawn with the old selection before the click was known, so another frame
      // is needed to show the new one.
      ctx.request_repaint();
    }
  }
  ui.add_space(10.0f);
  layout::divider(ui, t);
  ui.add_space(8.0f);

  if (shown.empty()) {
    if (empty_state(ui, t, s, f)) {
      // shown is still empty in this frame, so the full list appears with the repaint requested
      // here.
      f.query.clear();
      f.category.reset();
      ctx.request_repaint();
    }
  } else {
    const gui_core::Painter p = ui.painter();
    float widest = 0.0f;
    // One pass over the visible rows finds the widest key set, so all rows can share a key column.
    // It depends on the filter, so the column can change as the user types.
    for (const FilteredGroup& g : shown)
      for (const FilteredRow& r : g.rows) widest = std::max(widest, measure_keys(p, r.keys));
    const float kw = key_column_width(width, widest);
    // The list takes the screen height less 250, within 320 to 560: a screen 700 high gives 450,
    // one 500 high gives 320 and one 900 high gives 560.
    const float height = std::clamp(ctx.screen_size().y - 250.0f, 320.0f, 560.0f);
    ui.scroll_area(o.id.with("dk-sc-list"), height, [&](Ui& inner) { list(inner, t, o.id, shown, kw); });
  }
  // Stored last and in every frame, so edits from the search field, the chips and the clear button
  // all reach the next load.
  store_filter(ctx, o.id, f.query, f.category);
}

// Returns true when the dialog has closed. The filter is cleared only after sheet::present
// returns, because body stores it at its end and would otherwise write it back.
bool present(const ShortcutsDialogOptions& o, gui_core::Context& ctx) {
  const DialogStrings& s = dialogs::active_strings(ctx);
  const Theme t = theme::for_ctx(ctx);
  SheetOptions so;
  so.id = o.id;
  so.header = SheetTitled{205, Tone::Info, true, o.title ? *o.title : std::string(s[44]),
                          o.subtitle ? *o.subtitle : std::string(s[45])};
  so.close_label = std::string(s[0]);
  so.width = dialogs::detail::requested_width(o.width);
  so.close_on_escape = true;
  so.close_on_click_outside = true;
  so.instant = false;
  const auto r = sheet::present(ctx, so, [&](Ui& ui) { body(ui, t, o, s); });
  const bool closed = dialogs::report_flag(ctx, o.id.with("dk-sc-close"), false, r.dismissed);
  // The next opening starts with an empty query and every category.
  if (closed) clear_filter(ctx, o.id);
  return closed;
}

}  // namespace arvel_kit::shortcuts
