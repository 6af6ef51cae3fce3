#pragma once
// The gallery's pages after the first: each draws its widgets into one
// themed panel, and the gallery shows every page in the dark theme above
// and the light theme below.

#include <span>
#include <string_view>

#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_gallery {

// `panel` is a top-down region inside the panel's padding that carries the
// theme `t`; ids made from `id` differ between the two panels.
using PageFn = void (*)(gui_core::Ui& panel, const arvel_kit::Theme& t, gui_core::Id id);

struct Page {
  std::string_view name;
  PageFn draw = nullptr;
};

// Page 0 is the foundations page drawn by gallery_view.cpp itself.
std::span<const Page> pages();

void draw_buttons(gui_core::Ui& panel, const arvel_kit::Theme& t, gui_core::Id id);
void draw_inputs(gui_core::Ui& panel, const arvel_kit::Theme& t, gui_core::Id id);
void draw_layout(gui_core::Ui& panel, const arvel_kit::Theme& t, gui_core::Id id);
void draw_studio(gui_core::Ui& panel, const arvel_kit::Theme& t, gui_core::Id id);
void draw_menus(gui_core::Ui& panel, const arvel_kit::Theme& t, gui_core::Id id);
void draw_popups(gui_core::Ui& panel, const arvel_kit::Theme& t, gui_core::Id id);
void draw_toasts(gui_core::Ui& panel, const arvel_kit::Theme& t, gui_core::Id id);
void draw_status(gui_core::Ui& panel, const arvel_kit::Theme& t, gui_core::Id id);

}  // namespace arvel_gallery
