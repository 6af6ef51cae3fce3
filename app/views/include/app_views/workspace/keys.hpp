#pragma once
// The workspace's keyboard layer: file, transport and editing shortcuts that
// work without their menus open. It runs at the start of the root view and
// consumes the keys it matches, so the rest of the pass does not see them.

#include <cstdint>
#include <vector>

#include "app_state/app_state.hpp"
#include "gui_core/ui.hpp"

namespace app::views::workspace {

// Nothing while the start screen shows, a modal is open, a job runs or a text
// field has the keyboard.
void handle_editing_keys(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view,
                         state::CommandList& out);

// The three handlers over the pass's events, in this order; each returns
// whether it matched, and a later one runs only when the earlier did not.
bool command_shortcuts(std::vector<gui_core::Event>& events, const state::ViewModel& model, state::UiState& view,
                       state::CommandList& out);
bool transport_keys(std::vector<gui_core::Event>& events, const state::ViewModel& model, state::UiState& view,
                    state::CommandList& out);
bool hit_editing_keys(std::vector<gui_core::Event>& events, const state::ViewModel& model, state::UiState& view,
                      state::CommandList& out);

// What the arrow keys move hits by: one grid step of the score, at least 10 ms; 120 ms without a score.
std::uint64_t nudge_step_ms(const state::ViewModel& model);
// The truncated mean velocity of the selected hits; 100 when none is found.
std::uint8_t selection_mean_velocity(const state::ViewModel& model, const state::Selection& selection);

namespace ui_glue {
// The handlers with the pass's input held for writing. While a popup is open
// (a menu, a list) only the Command shortcuts run: the popup keeps the arrows,
// Home, Escape and the letters for its own navigation.
void consume_editing_keys(gui_core::Context& ctx, const state::ViewModel& model, state::UiState& view,
                          state::CommandList& out);
}  // namespace ui_glue

}  // namespace app::views::workspace
