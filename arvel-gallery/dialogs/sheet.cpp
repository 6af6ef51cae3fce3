// A titled sheet with the shared dialog pieces in its body (icon tiles of
// every tone, pills, a divider) and a two-button footer.

#include <array>
#include <cmath>
#include <string>

#include "arvel_kit/components/button.hpp"
#include "arvel_kit/dialogs/strings.hpp"
#include "arvel_kit/dialogs/surface/decision.hpp"
#include "arvel_kit/dialogs/surface/pieces.hpp"
#include "arvel_kit/dialogs/surface/sheet.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "dialogs.hpp"

namespace arvel_gallery {

namespace kit = arvel_kit;

// The footer closure records a choice code, which goes through the decision helper after the sheet
// is drawn. Code 0 means nothing was picked and keeps the sheet open.
bool draw_sheet(gui_core::Ui& root) {
  gui_core::Context& ctx = root.ctx();
  const kit::DialogStrings& s = kit::dialogs::active_strings(ctx);
  const kit::Theme t = kit::theme::for_ctx(ctx);
  const gui_core::Id id = gui_core::Id::from_str("arvel-gallery-sheet");
  kit::SheetOptions o;
  o.id = id;
  o.header = kit::SheetTitled{205, kit::Tone::Info, true, std::string(s[44]), std::string(s[45])};
  o.width = 520.0f;
  o.close_label = std::string(s[0]);
  // Reset on every pass; a value other than 0 at the end of `present` comes from a click in this
  // pass.
  std::uint8_t choice = 0;
  const auto r = kit::sheet::present(
      ctx, o,
      [&](gui_core::Ui& body) {
        paragraph(body, t, s[29]);
        body.add_space(6.0f);
        body.horizontal([&](gui_core::Ui& row) {
          constexpr std::array<kit::Tone, 5> kTones{kit::Tone::Neutral, kit::Tone::Info, kit::Tone::Success,
                                                   kit::Tone::Warning, kit::Tone::Danger};
          constexpr std::array<kit::Icon, 5> kIcons{132, 132, 131, 133, 134};
          const double now = kit::motion::now(row.ctx());
          // Tones and icons are paired by index, so both arrays must keep the same order. Only the
          // tile at index 1, the Info one, gets the true flag. The phase is the fraction of the
          // current second: at clock 12.25 it is 0.25.
          for (std::size_t i = 0; i < kTones.size(); ++i) {
            kit::dialogs::icon_tile(row, t, kIcons[i], kTones[i], i == 1, 38.0f, static_cast<float>(std::fmod(now, 1.0)));
          }
          // A glyph drawn by a callback instead of an icon number. It holds `t` by reference,
          // which works because `t` outlives the whole `present` call. The dot scales with the
          // glyph rectangle: 20 wide gives a radius of 6.
          kit::dialogs::icon_tile(row, t, kit::TileGlyph{[&t](gui_core::Painter& p, gui_core::Rect g) {
                                    p.circle_filled(g.center(), g.width() * 0.3f, t.accent);
                                  }},
                                  kit::Tone::Neutral, false, 50.0f, 0.0f);
        });
        // The tile phase comes from the clock, so passes have to keep coming without input. 0.016
        // s asks for roughly 60 a second.
        body.ctx().request_repaint_after(0.016);
        body.add_space(8.0f);
        kit::layout::divider(body, t);
        body.add_space(8.0f);
        body.horizontal([&](gui_core::Ui& row) {
          kit::pill::show(row, t, "v2.4.1", kit::Tone::Info);
          kit::pill::show(row, t, s[37], kit::Tone::Warning);
          kit::pill::show(row, t, "", kit::Tone::Neutral);
          kit::pill::show(row, t, "OK", kit::Tone::Success);
        });
        // The body closure has to return a value for the sheet's result; here the choice comes
        // from the footer alone, so it is a plain 0.
        return 0;
      },
      [&](gui_core::Ui& footer) {
        footer.right_to_left([&](gui_core::Ui& row) {
          // The row is filled from the right, so the primary button stands at the right end with
          // the secondary one to its left. The numbers are choice codes, not positions.
          if (kit::button::show(row, footer_button(s[2], kit::ButtonVariant::Primary)).clicked) choice = 2;
          if (kit::button::show(row, footer_button(s[1], kit::ButtonVariant::Secondary)).clicked) choice = 1;
        });
      });
  // Must come after `present`, since the footer closure sets `choice` during that call. The
  // derived id gives the decision a key of its own beside the sheet's.
  choice = kit::decision::report_choice(ctx, id.with("decision"), 0, choice);
  return !r.dismissed && choice == 0;
}

}  // namespace arvel_gallery
