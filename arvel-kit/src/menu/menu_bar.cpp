/*
 * Derives the menu bar's colours from the current GUI style and computes the width its labels
 * need.
 */
#include "arvel_kit/menu/menu_bar.hpp"

#include <vector>

#include "arvel_kit/primitives/text.hpp"

namespace arvel_kit::menu_bar {

MenuBarStyle style_metrics(const gui_core::Context& ctx) {
  const gui_core::StylePtr style = ctx.style();
  const gui_core::Visuals& v = style->visuals;
  MenuBarStyle s;
  s.panel_fill = v.panel_fill;
  s.text = v.text_color();
  // Without an explicit weak colour, the normal text colour is faded instead.
  s.weak_text = v.weak_text_color.value_or(s.text.gamma_multiply(v.weak_text_alpha));
  s.selection_fill = v.selection.bg_fill;
  s.separator = v.widgets.noninteractive.bg_stroke.color;
  return s;
}

float measure_width(const gui_core::Ui& ui, std::span<const std::string_view> labels) {
  // With no labels the formula below would give -1.
  if (labels.empty()) return 0.0f;
  const gui_core::FontId font = ui.style().text_styles.button;
  const gui_core::Painter p = ui.painter();
  float width = 0.0f;
  for (std::string_view label : labels) width += text::measure_width(p, label, font);
  const auto n = static_cast<float>(labels.size());
  // Each label adds 14 and each gap between neighbours 1, so three labels measuring 100 together
  // need 100 + 42 + 2 = 144.
  return width + 14.0f * n + (n - 1.0f);
}

float measure_width(const gui_core::Ui& ui, std::span<const std::string> labels) {
  std::vector<std::string_view> views(labels.begin(), labels.end());
  return measure_width(ui, std::span<const std::string_view>(views));
}

}  // namespace arvel_kit::menu_bar
