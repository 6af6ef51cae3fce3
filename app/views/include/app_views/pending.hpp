#pragma once
// The views the shell calls whose own slices have not landed yet. Each has a
// stand-in in src/pending.cpp that draws the empty state of a project without
// content; the real view replaces its stand-in and its declaration here.

#include <cstdint>
#include <optional>
#include <vector>

#include "app_state/app_state.hpp"
#include "app_views/score/view.hpp"
#include "app_views/workspace/grid.hpp"
#include "app_views/workspace/inspector.hpp"
#include "app_views/workspace/keys.hpp"
#include "app_views/workspace/mixer.hpp"
#include "app_views/workspace/toolbar.hpp"
#include "app_views/workspace/waveform.hpp"
#include "arvel_kit/dialogs/about.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace app::views {

namespace shell {
namespace settings {
// Sets the modal to None when it closes.
void show_settings(gui_core::Context& ctx, const state::ViewModel& model, state::UiState& view,
                   state::CommandList& out);
}  // namespace settings

namespace modals {
enum class AboutChoice : std::uint8_t { None, Close, Notices, Shortcuts, Facts, Copy };
// One pass of the about sheet; the choice is latched across discarded passes.
AboutChoice about_sheet(const arvel_kit::AboutInfo& options, gui_core::Context& ctx,
                        const arvel_kit::i18n::Catalog& catalog, const state::ViewModel& model);
// The tempo dialog's body, editing the fields in place.
void tempo_body(gui_core::Ui& ui, const arvel_kit::i18n::Catalog& catalog, state::TempoEdit& edit);
}  // namespace modals
}  // namespace shell

// The tempo dialog's footer: sets `apply` or `cancel` when clicked.
void tempo_footer(gui_core::Ui& ui, const arvel_kit::i18n::Catalog& catalog, bool& apply, bool& cancel);

}  // namespace app::views
