#pragma once
// The frame of the borderless window's title bar: the 44-point top panel
// that moves and maximises the window, with the caller's caption and menu
// strip in it and the window controls at its right end.

#include <functional>

#include "arvel_kit/menu/menu_bar.hpp"
#include "arvel_kit/window_chrome.hpp"
#include "gui_core/ui.hpp"

namespace app::views::shell {

inline constexpr float kTitleBarHeight = 44.0f;

// Runs `caption` and then `strip` in the bar's row (the strip starts where the
// caption ended). `on_drag` replaces the window system's move when a drag
// starts on the bar; `chrome` off leaves out the gestures and the window
// controls. True when the close control was clicked.
bool window_title_bar(gui_core::Ui& ui, const arvel_kit::MenuBarStyle& style, const std::function<void()>& on_drag,
                      const arvel_kit::WindowControlTooltips& tooltips, bool chrome,
                      const std::function<void(gui_core::Ui&)>& caption,
                      const std::function<void(gui_core::Ui&)>& strip);

// The 20 x 20 product mark; its click is the caption's click.
gui_core::Response title_bar_mark_button(gui_core::Ui& ui);

}  // namespace app::views::shell
