#pragma once
// The tempo and metre dialog's body and footer, the settings dialog and the
// about dialog. The overlay host shows them while their modal is open; they
// change only their own edit fields and the open modal, and raise commands.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "app_state/app_state.hpp"
#include "arvel_kit/dialogs/about.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "drum_score/score.hpp"
#include "gui_core/ui.hpp"

namespace app::views {

// Apply at the right edge, then Cancel; sets `apply` or `cancel` when clicked.
void tempo_footer(gui_core::Ui& ui, const arvel_kit::i18n::Catalog& catalog, bool& apply, bool& cancel);

namespace shell::modals {

struct MeterChoice {
  std::uint8_t numerator;
  std::uint8_t denominator;
  std::string_view label;
};
inline constexpr std::array<MeterChoice, 6> kMeters = {{
    {4, 4, "4/4"}, {3, 4, "3/4"}, {6, 8, "6/8"}, {5, 4, "5/4"}, {7, 8, "7/8"}, {12, 8, "12/8"},
}};
inline constexpr std::array<std::uint16_t, 5> kBpmPresets = {80, 96, 106, 120, 140};
inline constexpr float kMinBpm = 40.0F;
inline constexpr float kMaxBpm = 260.0F;

// The tempo dialog's body, editing the fields in place.
void tempo_body(gui_core::Ui& ui, const arvel_kit::i18n::Catalog& catalog, state::TempoEdit& edit);
// The editor, the unit and the presets in one row.
void bpm_field(gui_core::Ui& ui, state::TempoEdit& edit);
// The six time signatures in one row.
void meter_grid(gui_core::Ui& ui, state::TempoEdit& edit);

enum class AboutChoice : std::uint8_t { None, Close, Notices, Shortcuts, Facts, Copy };

// One entry of the notation legend: the piece, where its note sits (in half
// staff spaces from the bottom line), its head and voice, and that written out.
struct LegendEntry {
  enum class Head : std::uint8_t { Cross, Filled };
  enum class Voice : std::uint8_t { Hands, Feet };
  drum_score::DrumKitPiece piece;
  std::int8_t staff_step;
  Head head;
  Voice voice;
  std::string_view position;
};
// In the groove grid's lane order, five rows a column.
extern const std::array<LegendEntry, 10> kLegend;

// One pass of the about sheet; the choice is latched across discarded passes.
AboutChoice about_sheet(const arvel_kit::AboutInfo& options, gui_core::Context& ctx,
                        const arvel_kit::i18n::Catalog& catalog, const state::ViewModel& model);
// Header, facts and the legend; what the header and the card reported.
AboutChoice about_body(gui_core::Ui& ui, const arvel_kit::AboutInfo& options, const arvel_kit::DialogStrings& strings,
                       const arvel_kit::i18n::Catalog& catalog);
// One column of the legend.
void legend_rows(gui_core::Ui& ui, std::span<const LegendEntry> entries, const arvel_kit::i18n::Catalog& catalog);
// "Crash (CR)": the translated name and the lane label.
std::string legend_name(const LegendEntry& entry, const arvel_kit::i18n::Catalog& catalog);

}  // namespace shell::modals

namespace shell::settings {

// Sets the modal to None when it closes.
void show_settings(gui_core::Context& ctx, const state::ViewModel& model, state::UiState& view,
                   state::CommandList& out);
// Theme, accent, paper and language rows, with a divider after each of the first three.
void appearance_rows(gui_core::Ui& ui, const state::ViewModel& model, const arvel_kit::i18n::Catalog& catalog,
                     state::CommandList& out);
void follow_row(gui_core::Ui& ui, const state::ViewModel& model, const arvel_kit::i18n::Catalog& catalog,
                state::CommandList& out);

}  // namespace shell::settings
}  // namespace app::views
