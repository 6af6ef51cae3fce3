/*
 * Takes a hover-only strip from the layout and strokes a one-point line through its middle, either
 * upright or across the free width.
 */
#include "arvel_kit/components/settings_row.hpp"
#include "arvel_kit/primitives/paint.hpp"

namespace arvel_kit::divider {

gui_core::Response vertical(gui_core::Ui& ui) {
  const Theme t = theme::for_ui(ui);
  const gui_core::Response r = ui.allocate({13.0f, 18.0f}, gui_core::Sense::hover());
  if (ui.is_rect_visible(r.rect)) {
    const float x = r.rect.center().x;
    ui.painter().line_segment({x, r.rect.min.y + 1.0f}, {x, r.rect.max.y - 1.0f}, {1.0f, t.border});
  }
  return r;
}

void horizontal(gui_core::Ui& ui) {
  const Theme t = theme::for_ui(ui);
  const gui_core::Response r = ui.allocate({ui.available_size().x, 1.0f}, gui_core::Sense::hover());
  const float y = r.rect.center().y;
  ui.painter().line_segment({r.rect.min.x, y}, {r.rect.max.x, y}, {1.0f, color::scale_linear(t.border, 0.55f)});
}

}  // namespace arvel_kit::divider
