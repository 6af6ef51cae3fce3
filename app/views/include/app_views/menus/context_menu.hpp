#pragma once
// The score's context menu: for a hit its articulation and kit piece as
// submenus, Duplicate and Delete; on empty staff Add Hit Here; and always
// Clear Measure with the measure's number. The score view opens it by
// setting the target in the view state; the host shows it while the target
// is open and closes the target when a row is chosen or a press lands
// outside the menu and its submenus.

#include "app_state/app_state.hpp"
#include "app_views/menus/menus.hpp"
#include "gui_core/ui.hpp"

namespace app::views::menus {

// The menu's entries for the target: what the selection and the pencil give.
MenuItems score_context_items(const state::ScoreContextTarget& target, const state::UiState& view,
                              const arvel_kit::i18n::Catalog& catalog, arvel_kit::CatalogLanguage language,
                              state::CommandList& commands);
// The submenus: every piece, every articulation, for the selection at the click.
MenuItems piece_picker(const state::UiState& view, arvel_kit::CatalogLanguage language, state::CommandList& commands);
MenuItems articulation_picker(const state::UiState& view, arvel_kit::CatalogLanguage language,
                              state::CommandList& commands);

}  // namespace app::views::menus

namespace app::views::score {

// The popup that shows the menu; `context_menu_host` (score/interact.hpp)
// shows it while the view state's target is open.
gui_core::Id context_menu_id();

}  // namespace app::views::score
