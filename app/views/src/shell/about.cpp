// The about dialog: the kit's header, facts card and link row on a kit sheet,
// with the legend of the drum-notation conventions the score view follows.

#include <algorithm>
#include <memory>

#include "app_views/shell/dialogs.hpp"
#include "arvel_kit/components/settings_row.hpp"
#include "arvel_kit/dialogs/surface/decision.hpp"
#include "arvel_kit/dialogs/surface/sheet.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "arvel_kit/theme.hpp"
#include "base_core/text.hpp"

namespace app::views::shell::modals {
namespace {

namespace kit = arvel_kit;
using drum_score::DrumKitPiece;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;
using Head = LegendEntry::Head;
using Voice = LegendEntry::Voice;

constexpr gui_core::FontId kNameFont{11.5F, gui_core::FontFamily::Proportional};
constexpr gui_core::FontId kPositionFont{11.0F, gui_core::FontFamily::Proportional};
constexpr float kRowGap = 5.0F;
constexpr float kColumnGap = 24.0F;

// The lane labels of the pieces, in the order of DrumKitPiece.
constexpr std::array<std::string_view, 10> kLaneLabels = {"KD", "SD", "HH", "OH", "PH",
                                                          "RD", "CR", "LT", "MT", "HT"};

// The codes are those the link row leaves in the footer variable of about_sheet(). Its starting
// value 0 falls to the default and means that no link was chosen.
AboutChoice footer_choice(std::uint8_t code) {
  switch (code) {
    case 2: return AboutChoice::Notices;
    case 3: return AboutChoice::Shortcuts;
    default: return AboutChoice::None;
  }
}

}  // namespace

const std::array<LegendEntry, 10> kLegend = {{
    {DrumKitPiece::crash, 10, Head::Cross, Voice::Hands, "Ledger above (\u00d7)"},
    {DrumKitPiece::open_hat, 9, Head::Cross, Voice::Hands, "Above line 5 (\u00d7)"},
    {DrumKitPiece::closed_hat, 9, Head::Cross, Voice::Hands, "Above line 5 (\u00d7)"},
    {DrumKitPiece::ride, 8, Head::Cross, Voice::Hands, "Line 5 (\u00d7 / \u25c7)"},
    {DrumKitPiece::high_tom, 7, Head::Filled, Voice::Hands, "Space 4 (\u25cf)"},
    {DrumKitPiece::mid_tom, 6, Head::Filled, Voice::Hands, "Line 4 (\u25cf)"},
    {DrumKitPiece::snare, 5, Head::Filled, Voice::Hands, "Space 3 (\u25cf)"},
    {DrumKitPiece::low_tom, 3, Head::Filled, Voice::Hands, "Space 2 (\u25cf)"},
    {DrumKitPiece::kick, 1, Head::Filled, Voice::Feet, "Space 1 (\u25cf)"},
    {DrumKitPiece::pedal_hat, -1, Head::Cross, Voice::Feet, "Below line 1 (\u00d7)"},
}};

// The name comes from the catalogue under "kit." plus the piece's own name, and the lane label
// from kLaneLabels by the enum value. A piece added to the enum or moved in it needs the same
// change in that table, since the index is not checked.
std::string legend_name(const LegendEntry& entry, const kit::i18n::Catalog& catalog) {
  const std::string key = "kit." + std::string(drum_score::name_of(entry.piece));
  return base_core::text::fill("{} ({})", catalog.text(key), kLaneLabels[static_cast<std::size_t>(entry.piece)]);
}

void legend_rows(Ui& ui, std::span<const LegendEntry> entries, const kit::i18n::Catalog& catalog) {
  const kit::Theme t = kit::theme::for_ui(ui);
  const float width = ui.available_size().x;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The layout puts its item spacing between rows by itself, so only the difference is added.
    // With a spacing of 3, adding 2 gives the gap of 5.
    if (i > 0) ui.add_space(kRowGap - ui.style().spacing.item_spacing.y);
    const gui_core::GalleyPtr name = ui.ctx().layout_no_wrap(legend_name(entries[i], catalog), kNameFont, t.text);
    const gui_core::GalleyPtr where = ui.ctx().layout_no_wrap(entries[i].position, kPositionFont, t.text_muted);
    // The taller text sets the row height and both are centred in it, so the two font sizes share
    // a middle line. The name starts at the left edge and the position ends at the right.
    const float h = std::max(name->size().y, where->size().y);
    const gui_core::Response r = ui.allocate({width, h}, gui_core::Sense::hover());
    gui_core::Painter p = ui.painter();
    kit::text::paint_galley(p, name, t.text, {r.rect.min.x, r.rect.center().y - name->size().y / 2.0F});
    kit::text::paint_galley(p, where, t.text_muted,
                            {r.rect.max.x - where->size().x, r.rect.center().y - where->size().y / 2.0F});
  }
}

// Returns at most one choice for the pass: a click on the header's copy action wins over one on
// the facts card.
AboutChoice about_body(Ui& ui, const kit::AboutInfo& options, const kit::DialogStrings& strings,
                       const kit::i18n::Catalog& catalog) {
  const kit::Theme t = kit::theme::for_ui(ui);
  AboutChoice choice = AboutChoice::None;
  if (kit::about::header(ui, t, options, strings, kit::Icon{115})) choice = AboutChoice::Copy;
  ui.add_space(14.0F);
  // The card has to come first in this condition. It is drawn by the call, and testing the choice
  // first would skip drawing it in the pass where Copy was clicked.
  if (kit::about::facts_card(ui, t, options, strings) != 0 && choice == AboutChoice::None) choice = AboutChoice::Facts;
  ui.add_space(14.0F);
  kit::layout::divider(ui, t);
  ui.add_space(12.0F);
  kit::SectionBlockOptions legend;
  legend.title = std::string(catalog.text("about.legend"));
  legend.icon = 115;
  kit::section_block::show(ui, legend);

  const float available = ui.available_size().x;
  // An available width of 572 gives two columns of 274. Below 424 the columns stay at 200 each and
  // run past the available width instead of squeezing the texts together.
  const float column = std::max((available - kColumnGap) * 0.5F, 200.0F);
  const Vec2 at = ui.cursor();
  const std::span<const LegendEntry> all(kLegend);
  float bottom = at.y;
  for (std::size_t c = 0; c < 2; ++c) {
    // The height is only a very large limit; what counts is how far down the rows really reach,
    // which the child returns.
    const Rect area = Rect::from_min_size({at.x + static_cast<float>(c) * (column + kColumnGap), at.y}, {column, 1e6F});
    bottom = std::max(bottom, ui.child(area, [&](Ui& col) {
      legend_rows(col, all.subspan(c * 5, 5), catalog);
      return col.min_rect().max.y;
    }));
  }
  // The columns were placed at fixed rectangles, so their common area is claimed here, down to the
  // longer one, for the sheet to leave room for both.
  ui.allocate_rect(Rect{at, {at.x + 2.0F * column + kColumnGap, bottom}}, gui_core::Sense::hover());
  return choice;
}

// Body and footer report through variables captured by reference, which are merged into one choice
// after the sheet is presented. The caller owns the modal state and decides what the choice does.
AboutChoice about_sheet(const kit::AboutInfo& options, gui_core::Context& ctx, const kit::i18n::Catalog& catalog,
                        const state::ViewModel&) {
  const kit::DialogStrings& strings = kit::dialogs::active_strings(ctx);
  kit::SheetOptions o;
  o.id = options.id;
  o.header = kit::SheetBare{true};
  o.width = 620.0F;
  o.close_label = std::string(strings[0]);
  o.close_on_escape = true;
  o.close_on_click_outside = true;
  o.instant = false;

  AboutChoice body = AboutChoice::None;
  std::uint8_t footer = 0;
  const auto r = kit::sheet::present(
      ctx, o, [&](Ui& b) { body = about_body(b, options, strings, catalog); },
      [&](Ui& f) { kit::about::link_row(f, kit::theme::for_ui(f), options, strings, footer); });
  // The body comes first, then the footer links, then dismissal. A footer code of 3 together with
  // a dismissal gives Shortcuts, so a link click is not lost to the closing of the sheet.
  AboutChoice now = body;
  if (now == AboutChoice::None) now = footer_choice(footer);
  if (now == AboutChoice::None && r.dismissed) now = AboutChoice::Close;
  // The choice travels as a byte and is cast back, so the values of AboutChoice must fit in eight
  // bits. The id is derived from the sheet's own, which keeps the two apart.
  return static_cast<AboutChoice>(kit::decision::report_choice(ctx, options.id.with("decision"),
                                                               static_cast<std::uint8_t>(AboutChoice::None),
                                                               static_cast<std::uint8_t>(now)));
}

}  // namespace app::views::shell::modals
