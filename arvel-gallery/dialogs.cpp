/*
 * Maps dialog names to their draw functions in one fixed table and supplies the body-text and
 * footer-button helpers the demo dialogs share.
 */
#include "dialogs.hpp"

#include <string>

#include "arvel_kit/primitives/text.hpp"

namespace arvel_gallery {

std::span<const Dialog> dialogs() {
  // Static storage keeps the returned span valid after the call. The gallery window keeps an open
  // dialog as an index into this table, so the order of the rows matters to any index already
  // held.
  static constexpr Dialog kDialogs[] = {
      {"sheet", draw_sheet},
      {"sheet-bare", draw_sheet_bare},
      {"modal", draw_modal},
      {"progress", draw_progress},
      {"progress-band", draw_progress_band},
      {"unsaved", draw_unsaved},
      {"unsaved-busy", draw_unsaved_busy},
      {"unsaved-leave", draw_unsaved_leave},
      {"startup", draw_startup},
      {"shortcuts", draw_shortcuts},
      {"about", draw_about},
  };
  return kDialogs;
}

void paragraph(gui_core::Ui& ui, const arvel_kit::Theme& t, std::string_view text) {
  gui_core::LayoutJob job;
  job.sections.push_back({std::string(text), {13.0f, gui_core::FontFamily::Proportional}, t.text_muted});
  // Wraps to the width still free in `ui`, so the text is laid out first and its resulting height
  // decides how much space is allocated below.
  job.wrap_width = ui.available_size().x;
  const auto g = arvel_kit::text::layout(ui.ctx(), job);
  const auto r = ui.allocate(g->size(), gui_core::Sense::hover());
  ui.painter().galley(r.rect.min, g, t.text_muted);
}

arvel_kit::ButtonOptions footer_button(std::string_view label, arvel_kit::ButtonVariant variant) {
  arvel_kit::ButtonOptions b;
  b.label = std::string(label);
  b.variant = variant;
  b.size = arvel_kit::ControlSize::Medium;
  return b;
}

}  // namespace arvel_gallery
