#pragma once
// The score header's two faces: the hit bar, which shows and edits the
// selected hits (piece, articulation, velocity, nudge, delete, duplicate,
// hear), and the information card with the score's facts, the zoom and the
// paper switch. Edits leave as commands; the pencil, the selection and the
// zoom are written in place.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app_state/app_state.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "drum_score/quantize.hpp"
#include "gui_core/ui.hpp"

namespace app::views::workspace::inspector {

inline constexpr std::array<drum_score::DrumKitPiece, 10> PIECE_PICKER = {
    drum_score::DrumKitPiece::kick,      drum_score::DrumKitPiece::snare,   drum_score::DrumKitPiece::closed_hat,
    drum_score::DrumKitPiece::open_hat,  drum_score::DrumKitPiece::pedal_hat, drum_score::DrumKitPiece::ride,
    drum_score::DrumKitPiece::crash,     drum_score::DrumKitPiece::high_tom, drum_score::DrumKitPiece::mid_tom,
    drum_score::DrumKitPiece::low_tom};
inline constexpr std::array<drum_score::DrumArticulation, 7> ARTICULATION_PICKER = {
    drum_score::DrumArticulation::normal,  drum_score::DrumArticulation::ghost,      drum_score::DrumArticulation::accent,
    drum_score::DrumArticulation::rimshot, drum_score::DrumArticulation::side_stick, drum_score::DrumArticulation::bell,
    drum_score::DrumArticulation::choke};

// "pp" to "ff".
std::string_view dynamic_mark(std::uint8_t velocity);
// One grid step at the score's tempo, at least 10 ms.
std::int64_t nudge_step(const drum_score::DrumScore& score, drum_score::QuantizeGrid grid);
// Clones of the score's hits whose ids are selected, in score order.
std::vector<drum_score::DrumScoreEvent> selected_hits(const drum_score::DrumScore& score,
                                                      const state::Selection& selection);
// The bar count the card shows: at least 1.
std::uint64_t bar_count(const drum_score::DrumScore& score);
// The card's fact line.
std::string facts(const state::ViewModel& model, const arvel_kit::i18n::Catalog& catalog);

// What the score header bar hands the hit bar every pass.
struct HitBarInputs {
  // The selected hits found in the score, in score order; never empty.
  std::vector<drum_score::DrumScoreEvent> hits;
  state::HitIds ids;
  // The loaded score, for the hits' musical position.
  const drum_score::DrumScore& score;
  state::PencilState& pencil;
  state::Selection& selection;
  std::int64_t nudge_step_ms = 10;
  // In the interface language, which also names the pieces and articulations.
  const arvel_kit::i18n::Catalog& catalog;
  state::CommandList& commands;
};

void hit_bar(gui_core::Ui& ui, HitBarInputs& in);
void hit_actions(gui_core::Ui& ui, const state::HitIds& ids, const drum_score::DrumScoreEvent& first,
                 state::Selection& selection, const arvel_kit::i18n::Catalog& catalog, state::CommandList& out);
void info_card(gui_core::Ui& ui, const state::ViewModel& model, const arvel_kit::i18n::Catalog& catalog,
               std::uint16_t& score_zoom, state::CommandList& out);
void view_options(gui_core::Ui& ui, std::uint16_t& score_zoom, const arvel_kit::i18n::Catalog& catalog,
                  const state::ViewModel& model, state::CommandList& out);

}  // namespace app::views::workspace::inspector
