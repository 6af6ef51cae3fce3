#pragma once
// The title bar as the program shows it: the caption (product mark, product
// name, project name, unsaved mark), the menu strip and the window controls
// in the shell's title bar frame.

#include <string_view>

#include "app_state/app_state.hpp"
#include "gui_core/ui.hpp"

namespace app::views::shell {

// The whole title bar for one pass; raises OpenAbout for the product mark
// and Quit for the close control, in that order.
void show_title_bar_menus(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view,
                          state::CommandList& out);

// The caption, leaving `reserved` points of the row for the strip: the
// project name and the unsaved mark give way together when fewer than 40
// remain; a name cut to fit shows itself whole as a tooltip. True when the
// product mark was clicked.
bool title_caption(gui_core::Ui& ui, std::string_view project_name, bool dirty, float reserved);

// The name the caption shows: the display name, else the session's title
// once it has a score or a source, else none.
std::string caption_name(const state::ViewModel& model);

}  // namespace app::views::shell
