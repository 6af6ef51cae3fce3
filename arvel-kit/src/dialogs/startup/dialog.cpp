/*
 * Shows the startup dialog and returns what the user chose in it. present runs content as the
 * sheet's body and footer as its bottom band, then gathers clicks from both, along with the
 * sheet's dismissal, into one set of events. choose picks one result from these, and latch holds
 * it back while the pass is going to be discarded.
 */
#include "../pieces.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/dialogs/startup.hpp"
#include "arvel_kit/dialogs/surface/sheet.hpp"

namespace arvel_kit::startup {

using gui_core::Ui;

StartupPassEvents content(Ui& ui, const Theme& t, const StartupDialogOptions& o, const DialogStrings& s) {
  StartupPassEvents e;
  const float width = ui.available_size().x;
  ui.child(gui_core::Rect::from_min_size(ui.cursor(), {width, ui.available_size().y}), [&](Ui& c) {
    c.set_style(ui.style_ptr());
    e.clicked_action = stage::show(c, t, o);
    // With no recent entries the body ends here, leaving only the action click to report.
    if (o.recent.empty()) return;
    c.add_space(16.0f);
    RecentOutcome r = recent::section(c, t, o, s);
    e.clicked_path = std::move(r.path);
    e.clear_requested = r.clear;
  });
  return e;
}

// decision is written only on a click, so it stays empty otherwise. A null show_on_launch leaves
// out the checkbox.
void footer(Ui& ui, const Theme& t, const StartupDialogOptions& o, const DialogStrings& s, bool* show_on_launch,
            std::optional<StartupChoice>& decision) {
  ui.horizontal([&](Ui& row) {
    if (show_on_launch != nullptr)
      dialogs::detail::checkbox(row, t, *show_on_launch, s[42], {12.0f, {}}, t.text_muted);
    // Laid out from the right edge, so the dismiss button comes first in code but sits to the
    // right of the secondary one.
    row.right_to_left([&](Ui& end) {
      dialogs::detail::set_spacing(end, {8.0f, end.style().spacing.item_spacing.y});
      ButtonOptions dismiss;
      dismiss.label = o.dismiss_label ? *o.dismiss_label : std::string(s[41]);
      dismiss.variant = ButtonVariant::Ghost;
      dismiss.size = ControlSize::Medium;
      if (button::show(end, dismiss).clicked) decision = StartupChoice::dismissed();
      if (!o.secondary_label) return;
      ButtonOptions secondary;
      // A missing label hides this button altogether, while a label that is present but empty
      // shows it with the default text.
      secondary.label = o.secondary_label->empty() ? std::string(s[40]) : *o.secondary_label;
      secondary.variant = ButtonVariant::Secondary;
      secondary.size = ControlSize::Medium;
      secondary.leading_icon = 104;
      if (button::show(end, secondary).clicked) decision = StartupChoice::secondary_action();
    });
  });
}

StartupChoice present(gui_core::Context& ctx, const StartupDialogOptions& o, bool* show_on_launch) {
  const DialogStrings& s = dialogs::active_strings(ctx);
  const Theme t = theme::for_ctx(ctx);
  SheetOptions so;
  so.id = o.id;
  so.header = SheetBare{true};
  so.close_label = std::string(s[0]);
  so.width = dialogs::detail::requested_width(o.width);
  so.close_on_escape = true;
  so.close_on_click_outside = true;
  so.instant = true;
  std::optional<StartupChoice> decided;
  const SheetResponse<StartupPassEvents> r = sheet::present(
      ctx, so, [&](Ui& body) { return content(body, t, o, s); },
      [&](Ui& band) { footer(band, t, o, s, show_on_launch, decided); });
  StartupPassEvents events = r.inner;
  // The footer callback fills decided by reference, so it can be read only after sheet::present
  // has returned.
  events.footer = std::move(decided);
  events.sheet_dismissed = r.dismissed;
  return latch(ctx, o.id.with("decision"), choose(events));
}

}  // namespace arvel_kit::startup
