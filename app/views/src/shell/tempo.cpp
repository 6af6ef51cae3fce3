// The tempo and metre dialog's body and footer: the BPM editor with its
// presets and the time signatures. Nothing reaches the score before Apply.

#include <cmath>
#include <memory>
#include <string>

#include "app_views/shell/dialogs.hpp"
#include "app_views/shell/numeric_editor.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "arvel_kit/theme.hpp"

namespace app::views {
namespace {

namespace kit = arvel_kit;
using gui_core::Ui;

constexpr gui_core::FontId kCaptionFont{12.5F, gui_core::FontFamily::Proportional};

// Works on a copy, so the base style and whoever else holds it stay unchanged. A negative x or y
// means "keep the base's gap on that axis", which lets a caller alter one axis alone.
gui_core::StylePtr with_spacing(const gui_core::Style& base, float x, float y) {
  auto style = std::make_shared<gui_core::Style>(base);
  if (x >= 0.0F) style->spacing.item_spacing.x = x;
  if (y >= 0.0F) style->spacing.item_spacing.y = y;
  return style;
}

// A line of text at the cursor, `height` high (at least its own), centred in it.
void label(Ui& ui, std::string_view text, gui_core::FontId font, gui_core::Color32 colour, float height = 0.0F) {
  // The text is laid out before any space is claimed, because its measured size decides how much
  // to allocate.
  const gui_core::GalleyPtr g = ui.ctx().layout_no_wrap(text, font, colour);
  const gui_core::Response r = ui.allocate({g->size().x, std::max(height, g->size().y)}, gui_core::Sense::hover());
  gui_core::Painter p = ui.painter();
  // In a row 30 high, text 14 high starts 15 - 7 = 8 below the top.
  kit::text::paint_galley(p, g, colour, {r.rect.min.x, r.rect.center().y - g->size().y / 2.0F});
}

kit::ButtonOptions ghost(std::string text, float min_width, bool selected) {
  kit::ButtonOptions b;
  b.label = std::move(text);
  b.variant = kit::ButtonVariant::Ghost;
  b.size = kit::ControlSize::Auto;
  b.min_width = min_width;
  b.selected = selected;
  return b;
}

}  // namespace

namespace shell::modals {

void tempo_body(Ui& ui, const kit::i18n::Catalog& catalog, state::TempoEdit& edit) {
  ui.scope([&](Ui& body) {
    body.set_style(with_spacing(body.style(), -1.0F, 10.0F));
    const kit::Theme t = kit::theme::for_ui(body);
    label(body, catalog.text("tempo.bpm"), kCaptionFont, t.text_muted);
    bpm_field(body, edit);
    label(body, catalog.text("tempo.meter"), kCaptionFont, t.text_muted);
    meter_grid(body, edit);
  });
}

// The editor and the presets write to the same edit.bpm. A preset does not pass through the
// editor's min and max, so the entries of kBpmPresets have to lie inside kMinBpm to kMaxBpm.
void bpm_field(Ui& ui, state::TempoEdit& edit) {
  ui.horizontal([&](Ui& row) {
    const kit::Theme t = kit::theme::for_ui(row);
    NumericEditorOptions o(edit.bpm);
    o.id = "tbx-tempo-bpm";
    o.step = 1.0;
    o.min = kMinBpm;
    o.max = kMaxBpm;
    o.width = 120.0F;
    o.size = kit::ControlSize::Auto;
    numeric_editor(o, row);
    // Given the height of an Auto control, so that the unit is centred against the number field
    // beside it.
    label(row, "BPM", kCaptionFont, t.text_muted, kit::control_size::height(kit::ControlSize::Auto, t));
    for (const std::uint16_t preset : kBpmPresets) {
      if (kit::button::show(row, ghost(std::to_string(preset), 0.0F, false)).clicked)
        edit.bpm = static_cast<float>(preset);
    }
  });
}

void meter_grid(Ui& ui, state::TempoEdit& edit) {
  const float available = ui.available_size().x;
  // Shares the width among six columns with five gaps of 4, hence the 20. A width of 380 gives 60
  // per button; 200 would give 30 and is raised to 46. An unbounded width has no share to compute,
  // so the buttons fall back to no minimum.
  const float min_width = std::isfinite(available) ? std::max((available - 20.0F) / 6.0F, 46.0F) : 0.0F;
  ui.horizontal([&](Ui& row) {
    row.set_style(with_spacing(row.style(), 4.0F, -1.0F));
    for (const MeterChoice& m : kMeters) {
      // Both halves must agree, or 3/4 and 3/8 would light up together.
      const bool selected = edit.numerator == m.numerator && edit.denominator == m.denominator;
      if (kit::button::show(row, ghost(std::string(m.label), min_width, selected)).clicked) {
        edit.numerator = m.numerator;
        edit.denominator = m.denominator;
      }
    }
  });
}

}  // namespace shell::modals

// The flags are raised on a click and not lowered here, so the caller has to pass them in as
// false.
void tempo_footer(Ui& ui, const kit::i18n::Catalog& catalog, bool& apply, bool& cancel) {
  ui.right_to_left([&](Ui& row) {
    kit::ButtonOptions primary;
    primary.label = std::string(catalog.text("common.apply"));
    primary.variant = kit::ButtonVariant::Primary;
    primary.size = kit::ControlSize::Auto;
    // The row fills from the right, so the button shown first, Apply, ends up to the right of
    // Cancel.
    if (kit::button::show(row, primary).clicked) apply = true;
    if (kit::button::show(row, ghost(std::string(catalog.text("common.cancel")), 0.0F, false)).clicked)
      cancel = true;
  });
}

}  // namespace app::views
