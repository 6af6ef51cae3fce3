#pragma once
// The whole window for one pass: the title strip with the window controls,
// the workspace with the error callout, and the status bar.

#include "app_state/app_state.hpp"
#include "gui_core/ui.hpp"

namespace app::views {

state::CommandList show_root(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view);

}  // namespace app::views
