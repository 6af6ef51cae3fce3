#pragma once
// What lies above the workspace: the start screen, then the overlay host with
// the one dialog on screen (the processing overlay while a transcription
// runs, else the modal the view state names) and the toasts above it all.

#include <vector>

#include "app_state/app_state.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/components/toast_stack.hpp"
#include "arvel_kit/dialogs/about.hpp"
#include "arvel_kit/dialogs/progress.hpp"
#include "arvel_kit/dialogs/shortcuts.hpp"
#include "arvel_kit/dialogs/startup.hpp"
#include "arvel_kit/dialogs/unsaved.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "gui_core/ui.hpp"

namespace app::views::shell {

// Does nothing unless the view state's start flag is set; every decision but
// the recent list's Clear hides it for the rest of the run.
void show_start_screen(gui_core::Context& ctx, const state::ViewModel& model, state::UiState& view,
                       state::CommandList& out);
arvel_kit::StartupDialogOptions start_screen_options(const state::ViewModel& model);

// The empty score view's way to the demo groove.
void explore_demo_button(gui_core::Ui& ui, const arvel_kit::i18n::Catalog& catalog, state::CommandList& out);

// Shown while the view model holds a job display.
void processing_overlay(gui_core::Context& ctx, const state::JobDisplay& job, const state::ViewModel& model,
                        state::CommandList& out);
arvel_kit::ProgressDialogOptions processing_options(const state::JobDisplay& job, const state::ViewModel& model);
// Asks the font atlas, once per language, for the overlay's Chinese texts.
void prepare_processing_texts(gui_core::Context& ctx, arvel_kit::CatalogLanguage language);

// (label, state) per step: done before `current`, active at it, pending after.
std::vector<arvel_kit::ProgressStep> step_states(const std::vector<std::string>& labels, std::size_t current);

// Every toast as a kit item that leaves on its own when its 6 s are up.
std::vector<arvel_kit::ToastItem> toast_items(const std::vector<state::Toast>& toasts,
                                              state::Clock::time_point now);

namespace modals {

void show_overlays(gui_core::Context& ctx, const state::ViewModel& model, state::UiState& view,
                   state::CommandList& out);

arvel_kit::UnsavedChangesPrompt leave_prompt(const state::ViewModel& model);
std::vector<arvel_kit::ShortcutGroup> shortcut_groups();
arvel_kit::AboutInfo about_options(const arvel_kit::i18n::Catalog& catalog);

}  // namespace modals
}  // namespace app::views::shell
