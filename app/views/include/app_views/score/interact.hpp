#pragma once
// Pointer editing on the five-line score: hover ghost, clicks, double-clicks,
// note drags, the rubber band and the context menu's target. Positions are
// content coordinates (the pointer less the content's origin).

#include <optional>
#include <vector>

#include "app_state/app_state.hpp"
#include "engine/domain/layout.hpp"
#include "gui_core/ui.hpp"

namespace app::views::score {

using engine::domain::layout::ScoreLayout;
using engine::domain::rhythm::SpelledNote;

// The note head nearest the point within max(1.15 s, 9.5) in a measure whose
// band holds y; the first one found wins a tie.
const SpelledNote* hit_test(const ScoreLayout& layout, float x, float y, float line_spacing);

// Once per frame over the score's content response; ends with the context menu's host.
void interact(gui_core::Ui& ui, const gui_core::Response& content, const ScoreLayout& layout, state::UiState& view,
              const state::ViewModel& model, state::CommandList& out, gui_core::Vec2 origin);

// Where each dragged hit lands: one hit takes the piece under the pointer,
// several move by as many places along the staff as the grabbed one did.
std::vector<state::HitPlacement> drag_placements(const state::ScoreDragState& drag,
                                                 const std::optional<drum_score::DrumScore>& score);

// The score's context menu at the target, while it is open.
void context_menu_host(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view,
                       state::CommandList& out);

}  // namespace app::views::score
