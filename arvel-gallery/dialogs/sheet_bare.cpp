// A bare instant sheet: floating close button, a turning icon tile and a
// three-button footer, as the decision dialogs draw it.

#include <cmath>
#include <string>

#include "arvel_kit/dialogs/strings.hpp"
#include "arvel_kit/dialogs/surface/decision.hpp"
#include "arvel_kit/dialogs/surface/pieces.hpp"
#include "arvel_kit/dialogs/surface/sheet.hpp"
#include "dialogs.hpp"

namespace arvel_gallery {

namespace kit = arvel_kit;

// Follows the same pass as the titled sheet, but with three footer codes and `report_pending` in
// place of `report_choice`. Code 0 keeps it open; a dismissal closes it whatever the code.
bool draw_sheet_bare(gui_core::Ui& root) {
  gui_core::Context& ctx = root.ctx();
  const kit::DialogStrings& s = kit::dialogs::active_strings(ctx);
  const kit::Theme t = kit::theme::for_ctx(ctx);
  const gui_core::Id id = gui_core::Id::from_str("arvel-gallery-sheet-bare");
  kit::SheetOptions o;
  o.id = id;
  o.header = kit::SheetBare{true};
  o.width = 460.0f;
  o.instant = true;
  o.close_label = std::string(s[35]);
  std::uint8_t choice = 0;
  const auto r = kit::sheet::present(
      ctx, o,
      [&](gui_core::Ui& body) {
        // Goes from 0 to just under 1 every 1.2 seconds, so the turn repeats without a growing
        // angle. At clock 3.0 the remainder is 0.6 and the phase 0.5.
        const float phase = static_cast<float>(std::fmod(kit::motion::now(body.ctx()), 1.2) / 1.2);
        kit::dialogs::icon_tile(body, t, kit::Icon{133}, kit::Tone::Warning, true, 50.0f, phase);
        // Without this request the turning tile would advance only when something else caused a
        // pass.
        body.ctx().request_repaint_after(0.016);
        body.add_space(10.0f);
        paragraph(body, t, s[26]);
        body.add_space(4.0f);
        paragraph(body, t, s[29]);
      },
      [&](gui_core::Ui& footer) {
        footer.right_to_left([&](gui_core::Ui& row) {
          // Drawn from the right: the primary button is rightmost, then the soft danger one, then
          // the ghost one. Their codes 2, 3 and 1 do not follow that order, so moving a button
          // must not renumber it.
          if (kit::button::show(row, footer_button(s[32], kit::ButtonVariant::Primary)).clicked) choice = 2;
          if (kit::button::show(row, footer_button(s[34], kit::ButtonVariant::DangerSoft)).clicked) choice = 3;
          if (kit::button::show(row, footer_button(s[35], kit::ButtonVariant::Ghost)).clicked) choice = 1;
        });
      });
  // Runs after the footer closure has had its chance to set `choice`, and replaces it with the
  // value that decides whether the sheet stays.
  choice = kit::decision::report_pending(ctx, id.with("decision"), 0, choice);
  return !r.dismissed && choice == 0;
}

}  // namespace arvel_gallery
