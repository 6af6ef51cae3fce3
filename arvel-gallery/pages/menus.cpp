// Menus page: a working menu bar with headings, popups and a submenu, and a
// menu held open beside it with rows in every state and an open submenu.

#include <algorithm>
#include <string>

#include "arvel_kit/menu/menu.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "pages.hpp"

namespace arvel_gallery {
namespace {

namespace kit = arvel_kit;
using gui_core::Id;
using gui_core::Key;
using gui_core::KeyboardShortcut;
using gui_core::Modifiers;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;

constexpr gui_core::FontId kHeading{13.0f, gui_core::FontFamily::Proportional};

// Paints at a fixed point and reserves no layout space, so the caller has to leave room below:
// draw_menus starts the bar and the open menu 24 points under their headings.
void heading(Ui& ui, const kit::Theme& t, std::string_view text, Vec2 at) {
  gui_core::Painter p = ui.painter();
  kit::text::paint_aligned(p, kit::Anchor::left_top(), text, kHeading, at, t.text_muted);
}

// Starts from row_label and sets only the icon and the shortcut. A caller that needs a disabled,
// checked, danger or attention row keeps the result in a local and changes it before passing it to
// menu::row.
kit::MenuRow row(std::string_view label, kit::Icon icon, std::optional<KeyboardShortcut> shortcut = std::nullopt) {
  kit::MenuRow r = kit::menu::row_label(label);
  r.icon = icon;
  r.shortcut = shortcut;
  return r;
}

KeyboardShortcut ctrl(Key k) { return {Modifiers::ctrl_only(), k}; }
// The four modifier flags are given by position, so their order has to follow the declaration of
// Modifiers; a swapped pair would still compile.
KeyboardShortcut ctrl_shift(Key k) { return {{false, true, true, true}, k}; }

// Runs as the row callback of the "Open recent" submenu in file_rows, which is why it takes
// nothing but the Ui.
void recent_rows(Ui& ui) {
  kit::menu::row(ui, row("groove_take_3.wav", 57));
  kit::MenuRow missing = row("old_session.tmbx", 115);
  missing.enabled = false;
  kit::menu::row(ui, missing);
  kit::menu::row(ui, row("fill_ideas.mid", 115));
}

// The responses of these rows are dropped: a click runs no command here, the rows are there to be
// looked at and walked through.
void file_rows(Ui& ui) {
  kit::menu::row(ui, row("New project", 55));
  kit::menu::row(ui, row("Open project\u2026", 50));
  kit::menu::submenu_button(ui, "Open recent", recent_rows);
  kit::menu::row(ui, row("Save project", 65, ctrl(Key::S)));
  kit::MenuRow quit = row("Quit", 28);
  quit.danger = true;
  kit::menu::row(ui, quit);
}

void edit_rows(Ui& ui) {
  kit::menu::row(ui, row("Undo", 77, ctrl(Key::Z)));
  kit::menu::row(ui, row("Redo", 78, ctrl_shift(Key::Z)));
  kit::MenuRow paste = row("Paste", kit::kNoIcon, ctrl(Key::V));
  paste.enabled = false;
  kit::menu::row(ui, paste);
  kit::menu::row(ui, row("Select all", 131, ctrl(Key::A)));
}

void help_rows(Ui& ui) {
  kit::MenuRow update = row("Update available", 61);
  update.attention = 1;
  kit::menu::row(ui, update);
  kit::menu::row(ui, row("About", 132));
}

// Every row state, with the submenu held open.
void showcase_rows(Ui& ui, Id id) {
  kit::menu::row(ui, row("Save project", 65, ctrl(Key::S)));
  kit::MenuRow follow = row("Follow playback", 46);
  follow.checked = true;
  kit::menu::row(ui, follow);
  kit::menu::row(ui, row("Nudge up", kit::kNoIcon, ctrl(Key::ArrowUp)));
  kit::MenuRow paste = row("Paste", 79, ctrl(Key::V));
  paste.enabled = false;
  kit::menu::row(ui, paste);
  kit::MenuRow update = row("Download update", 61);
  update.attention = 1;
  kit::menu::row(ui, update);
  kit::MenuRow restart = row("Restart to update", 93);
  restart.attention = 2;
  kit::menu::row(ui, restart);
  // The response is kept because its id is what names this submenu as the open item at the end of
  // the function.
  const gui_core::Response sub = kit::menu::submenu_button(ui, "Appearance", [](Ui& s) {
    kit::menu::row(s, kit::menu::row_label("System"));
    kit::MenuRow dark = kit::menu::row_label("Dark");
    dark.checked = true;
    kit::menu::row(s, dark);
    kit::menu::row(s, kit::menu::row_label("Light"));
  });
  kit::MenuRow remove = row("Delete hits", 81, KeyboardShortcut{{}, Key::Delete});
  remove.danger = true;
  kit::menu::row(ui, remove);
  // Held open for the page; the next pass shows it.
  kit::behavior_state::set_open_item(ui.ctx(), id, sub.id);
}

}  // namespace

// Lays out two independent halves: the working bar at the left, whose popups open on input, and a
// popup frame at the right that is drawn in place on each pass. Both start at the top of the
// panel's rectangle.
void draw_menus(Ui& panel, const kit::Theme& t, Id id) {
  const Rect body = panel.max_rect();
  heading(panel, t, "Menu bar (click a heading; arrows, Home, End, Escape)", body.min);
  const kit::MenuBarStyle strip = kit::menu_bar::style_metrics(panel.ctx());
  // Used only to measure the strip. The headings are written out again in the bar below, so a
  // heading added or renamed there has to change here too, or the strip gets the wrong width.
  const std::vector<std::string> labels{"File", "Edit", "View", "Help"};
  // The extra 28 points are 14 on each side. With labels measuring 200 the strip is 228 wide; the
  // child below starts at 2 + 12 = 14, so headings laid out from there end at 214, 14 short of the
  // edge.
  const float strip_w = kit::menu_bar::measure_width(panel, labels) + 28.0f;
  const Rect bar_rect = Rect::from_min_size(body.min + Vec2{0, 24}, {strip_w, 30});
  {
    gui_core::Painter p = panel.painter();
    kit::paint::fill_rounded(p, bar_rect, 8, t.surface);
    // Stroked after the fill so that the border stays on top of it, and on the inside so that it
    // does not grow past bar_rect.
    p.rect_stroke(bar_rect, gui_core::CornerRadius::same(8), {1.0f, strip.separator}, gui_core::StrokeKind::Inside);
  }
  panel.child(bar_rect.expand(-2.0f).translate({12, 0}), [&](Ui& strip_ui) {
    kit::menu::bar(strip_ui, [&](Ui& bar) {
      kit::menu::submenu_button(bar, "File", file_rows);
      kit::menu::submenu_button(bar, "Edit", edit_rows);
      // The disabled scope wraps this one heading only, so Help after it stays enabled. The row
      // callback is empty because View has no rows to offer.
      bar.enabled_scope(false, [&](Ui& off) { kit::menu::submenu_button(off, "View", [](Ui&) {}); });
      kit::menu::submenu_button(bar, "Help", help_rows);
    });
  });

  // Keeps the showcase at least 80 points clear of the strip and never left of 640: a strip of 300
  // gives 640, one of 600 gives 680.
  const Vec2 at = body.min + Vec2{std::max(strip_w + 80.0f, 640.0f), 0};
  heading(panel, t, "Open menu: icon, check mark, shortcut, disabled, attention, submenu, danger", at);
  // The same id goes into the popup context and to showcase_rows, which records the open submenu
  // under it. With two different ids the submenu would be marked open for another popup.
  const Id popup = id.with("menus-showcase");
  const kit::MenuPopupContext c{id.with("menus-showcase-opener"), popup, std::nullopt, std::nullopt};
  panel.child(Rect{at + Vec2{0, 24}, body.max}, [&](Ui& frame) {
    kit::menu::popup_frame(frame, t, c, [&](Ui& rows) { showcase_rows(rows, popup); });
  });
}

}  // namespace arvel_gallery
