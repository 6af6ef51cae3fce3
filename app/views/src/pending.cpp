// Placeholders for views whose slices have not landed yet: each draws the
// empty state its view starts from, nothing more.

#include "app_views/score/interact.hpp"

namespace app::views::score {

// The score's context menu: until it is built the target only opens and
// closes (a primary click, a drag or Escape).
void context_menu_host(gui_core::Ui&, const state::ViewModel&, state::UiState&, state::CommandList&) {}

}  // namespace app::views::score
