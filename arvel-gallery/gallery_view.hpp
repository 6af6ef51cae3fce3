#pragma once
// The gallery's one view, shared by the window program, its tests and the
// frame benchmark.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_gallery {

struct GalleryState {
  arvel_kit::Accent accent = arvel_kit::Accent::Blue;
  // Where the accent control was drawn in the last pass (for scripted clicks).
  gui_core::Rect accent_control;
  std::uint32_t accent_clicks = 0;
  // Where the language control was drawn in the last pass.
  gui_core::Rect language_control;
  // The page shown: an index into pages(); its tabs as drawn in the last pass.
  std::size_t page = 0;
  std::vector<gui_core::Rect> page_tabs;
  // The light theme for the window and its dialogs instead of the dark one.
  bool light = false;
  // The dialog shown over the window: an index into dialogs(); cleared when
  // the dialog closes.
  std::optional<std::size_t> dialog;
  // Told whenever the accent control was clicked.
  std::function<void(arvel_kit::Accent)> on_accent;
  // Files dragged over the window now, and the paths of the last drop
  // (shown in the status bar).
  bool files_over = false;
  std::vector<std::string> dropped;
  // Told when files come over the window or leave it, and of every drop.
  std::function<void(bool)> on_file_hover;
  std::function<void(const std::vector<std::string>&)> on_drop;
  // The title bar and its window controls as drawn in the last pass.
  gui_core::Rect title_bar;
  gui_core::Rect window_controls;
  // Told when the close control was clicked.
  std::function<void()> on_close;
};

void draw(gui_core::Ui& root, GalleryState& state);

}  // namespace arvel_gallery
