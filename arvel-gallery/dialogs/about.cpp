// The about sheet assembled as the application does: header, facts card
// (with a path fact here, to show the "Open Folder" row) and the link row.

#include <string>

#include "arvel_kit/dialogs/about.hpp"
#include "arvel_kit/dialogs/strings.hpp"
#include "arvel_kit/dialogs/surface/decision.hpp"
#include "arvel_kit/dialogs/surface/sheet.hpp"
#include "dialogs.hpp"

namespace arvel_gallery {

namespace kit = arvel_kit;

// Builds the sheet from `info`, collects what happened in the body and the footer during the pass,
// and reduces it to one choice code that decides whether the sheet stays open.
bool draw_about(gui_core::Ui& root) {
  gui_core::Context& ctx = root.ctx();
  const kit::DialogStrings& s = kit::dialogs::active_strings(ctx);
  const kit::Theme t = kit::theme::for_ctx(ctx);
  kit::AboutInfo info;
  info.id = gui_core::Id::from_str("arvel-gallery-about");
  info.edition = "C++ Edition";
  info.product_id = "tamborix";
  info.product_name = "Tamborix";
  info.version = "0.1.13";
  info.tagline = "Turn songs into drum scores and practise along.";
  info.facts = {{"Engine", "C++23 · ImGui · SDL2 · ONNX Runtime · Bravura", true},
                {"Model", "Drum separation, packed, 4 stems, 44.1 kHz", false}};
  info.path_fact = kit::AboutPathFact{"Data folder", "/home/alice/.local/share/kestrune/tamborix"};
  info.show_shortcuts = true;
  info.show_notices = true;

  kit::SheetOptions o;
  o.id = info.id;
  o.header = kit::SheetBare{true};
  o.width = 620.0f;
  o.close_label = std::string(s[0]);
  // The two closures below write these by reference while the sheet is presented, so they hold
  // this pass's result only after `present` returns.
  bool copied = false;
  std::uint8_t footer_code = 0;
  const auto r = kit::sheet::present(
      ctx, o,
      [&](gui_core::Ui& body) {
        copied = kit::about::header(body, t, info, s, kit::TileGlyph{kit::Icon{115}});
        body.add_space(14.0f);
        return kit::about::facts_card(body, t, info, s);
      },
      [&](gui_core::Ui& footer) { kit::about::link_row(footer, t, info, s, footer_code); });
  // One code per pass, the strongest first: a dismissal is 5, a copy from the header 4, then the
  // footer's code, then the value `facts_card` returned. A dismissal in the same pass as a copy
  // therefore gives 5, not 4.
  const std::uint8_t now = r.dismissed ? 5 : copied ? 4 : footer_code != 0 ? footer_code : r.inner;
  const std::uint8_t choice = kit::decision::report_choice(ctx, info.id.with("decision"), 0, now);
  // Code 4 keeps the sheet open like 0 does, so copying does not close it; any other code ends the
  // dialog.
  return choice == 0 || choice == 4;
}

}  // namespace arvel_gallery
