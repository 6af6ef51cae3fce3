#pragma once
// The page under the title bar: the status bar, the central workspace with
// its error callout, the three page splits and the pane hosts they place.

#include <functional>

#include "app_state/app_state.hpp"
#include "arvel_kit/components/split_pane.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace app::views::shell {

// The waveform pane never stays taller than this.
inline constexpr float kWaveformMaxHeight = 172.0f;
// Narrower bottom panes show the groove grid alone.
inline constexpr float kMixerMinPaneWidth = 680.0f;

// Stores the interface language into the kit when the kit's differs, and
// asks for another frame then.
void apply_kit_language(gui_core::Context& ctx, arvel_kit::CatalogLanguage language, state::CommandList& out);

void status_bar(gui_core::Ui& ui, const state::ViewModel& model);

// The content of the central panel.
void workspace(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out,
               const arvel_kit::Theme& theme);

// One split over the space `ui` has left: the controlled pane (the kit's
// primary) gets `stored` clamped to what both minimums allow. Returns the
// size the controlled pane got in this pass.
float split_panes(const arvel_kit::SplitPaneOptions& options, gui_core::Ui& ui, float& stored,
                  const std::function<void(gui_core::Ui&)>& controlled,
                  const std::function<void(gui_core::Ui&)>& other);

void score_bottom_split(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view,
                        state::CommandList& out, const arvel_kit::Theme& theme);
void grid_mixer_split(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out,
                      const arvel_kit::Theme& theme);

// The pane hosts.
void score_pane(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out,
                const arvel_kit::Theme& theme);
void score_header_bar(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view,
                      state::CommandList& out, const arvel_kit::Theme& theme);
void pane_separator(gui_core::Ui& ui, const arvel_kit::Theme& theme);
void grid_pane(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out,
               const arvel_kit::Theme& theme);
void mixer_pane(gui_core::Ui& ui, const state::ViewModel& model, state::CommandList& out,
                const arvel_kit::Theme& theme);

// Runs `content` in a child that carries the kit theme in force, tagged so
// that theme::for_ui finds it (menu popups).
void show_in_arvel_scoped_theme(gui_core::Ui& ui, const std::function<void(gui_core::Ui&)>& content);

// The view-model lists the page builds.
// The selected hits found in the score, in score order.
std::vector<drum_score::DrumScoreEvent> selected_hits(const drum_score::DrumScore& score,
                                                      const state::Selection& selection);
state::HitIds hit_ids(const std::vector<drum_score::DrumScoreEvent>& hits);
// One quantise step at the score's tempo, at least 10 ms.
std::int64_t nudge_step_ms(float bpm, std::string_view quantization);

}  // namespace app::views::shell
