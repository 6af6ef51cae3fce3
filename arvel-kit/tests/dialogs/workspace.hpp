#pragma once
// The views beneath a dialog in tests: one click-and-drag target over the
// whole window that counts what reaches it.

#include "gui_core/ui.hpp"

namespace arvel_kit::testing {

struct Workspace {
  int clicks = 0;
  int double_clicks = 0;
  int drags = 0;

  void draw(gui_core::Ui& root) {
    const auto r =
        root.interact(root.max_rect(), gui_core::Id::from_str("workspace"), gui_core::Sense::click_and_drag());
    clicks += r.clicked ? 1 : 0;
    double_clicks += r.double_clicked ? 1 : 0;
    drags += r.drag_started ? 1 : 0;
  }
  int total() const { return clicks + double_clicks + drags; }
};

}  // namespace arvel_kit::testing
