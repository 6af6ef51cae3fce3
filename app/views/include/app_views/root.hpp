#pragma once
// The whole window for one pass: the title bar and the status bar first, the
// central workspace between them, then everything that lies above it (the
// file-drop overlay, the start screen, the dialogs and the toasts).

#include "app_state/app_state.hpp"
#include "gui_core/ui.hpp"

namespace app::views {

state::CommandList show_root(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view);

}  // namespace app::views
