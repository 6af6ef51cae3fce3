#pragma once
// Dialogs the gallery can open over its window at start (`--dialog NAME`).
// Each is one file under dialogs/ and one row of the table in dialogs.cpp.

#include <span>
#include <string_view>

#include "arvel_kit/components/button.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_gallery {

// Draws the dialog over the whole window for one pass; returns false once
// the dialog wants to close (dismissed, or a decision was made).
using DialogFn = bool (*)(gui_core::Ui& root);

struct Dialog {
  std::string_view name;
  DialogFn draw = nullptr;
};

std::span<const Dialog> dialogs();

// Helpers the demo dialogs share: a wrapped muted paragraph and a
// medium-size footer button.
void paragraph(gui_core::Ui& ui, const arvel_kit::Theme& t, std::string_view text);
arvel_kit::ButtonOptions footer_button(std::string_view label, arvel_kit::ButtonVariant variant);

bool draw_sheet(gui_core::Ui& root);
bool draw_sheet_bare(gui_core::Ui& root);
bool draw_modal(gui_core::Ui& root);
bool draw_progress(gui_core::Ui& root);
bool draw_progress_band(gui_core::Ui& root);
bool draw_unsaved(gui_core::Ui& root);
bool draw_unsaved_busy(gui_core::Ui& root);
bool draw_unsaved_leave(gui_core::Ui& root);
bool draw_startup(gui_core::Ui& root);
bool draw_shortcuts(gui_core::Ui& root);
bool draw_about(gui_core::Ui& root);

}  // namespace arvel_gallery
