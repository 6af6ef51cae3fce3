#pragma once
// What the title-bar strip needs of the menu bar: its colours and the width
// of a row of headings.

#include <span>
#include <string>
#include <string_view>

#include "gui_core/ui.hpp"

namespace arvel_kit {

struct MenuBarStyle {
  gui_core::Color32 panel_fill;
  gui_core::Color32 text;
  gui_core::Color32 weak_text;
  gui_core::Color32 selection_fill;
  gui_core::Color32 separator;
  friend bool operator==(const MenuBarStyle&, const MenuBarStyle&) = default;
};

namespace menu_bar {
// Read from the context's current style.
MenuBarStyle style_metrics(const gui_core::Context& ctx);
// The labels in the style's button font, 14 points of padding each and one
// point between neighbours; 0 for no labels. The caller adds its own margin.
float measure_width(const gui_core::Ui& ui, std::span<const std::string_view> labels);
float measure_width(const gui_core::Ui& ui, std::span<const std::string> labels);
}  // namespace menu_bar

}  // namespace arvel_kit
