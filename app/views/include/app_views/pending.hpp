#pragma once
// The views the shell calls whose own slices have not landed yet. Each has a
// stand-in in src/pending.cpp that draws the empty state of a project without
// content; the real view replaces its stand-in and its declaration here.

#include <cstdint>
#include <optional>
#include <vector>

#include "app_state/app_state.hpp"
#include "app_views/score/view.hpp"
#include "app_views/workspace/keys.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace app::views {

namespace workspace {
namespace toolbar {
void show(gui_core::Ui& ui, const state::ViewModel& model, const arvel_kit::Theme& theme, state::CommandList& out);
}  // namespace toolbar
namespace waveform {
void show(gui_core::Ui& ui, const state::ViewModel& model, std::optional<std::uint64_t>& loop_anchor,
          state::CommandList& out);
}  // namespace waveform
namespace grid {
void show(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out);
}  // namespace grid
namespace inspector {
// What the score header bar hands to the hit bar: the selected hits found in
// the score, in score order, with their ids (never empty).
struct HitBarInputs {
  std::vector<drum_score::DrumScoreEvent> hits;
  state::HitIds ids;
  const drum_score::DrumScore& score;
  state::PencilState& pencil;
  state::Selection& selection;
  std::int64_t nudge_step_ms = 10;
  const arvel_kit::i18n::Catalog& catalog;
  state::CommandList& commands;
};
void hit_bar(gui_core::Ui& ui, HitBarInputs& inputs);
void info_card(gui_core::Ui& ui, const state::ViewModel& model, const arvel_kit::i18n::Catalog& catalog,
               std::uint16_t& score_zoom, state::CommandList& out);
}  // namespace inspector
}  // namespace workspace

namespace mixer {
void show(gui_core::Ui& ui, const state::ViewModel& model, const arvel_kit::i18n::Catalog& catalog,
          const arvel_kit::Theme& theme, state::CommandList& out);
}  // namespace mixer

}  // namespace app::views
