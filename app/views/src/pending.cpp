// Stand-ins for the views of slices still being built: each draws the empty
// state of a project without content, and goes when its real view lands.

#include "app_views/pending.hpp"

#include <algorithm>

#include "app_state/catalog.hpp"
#include "app_views/shell/overlays.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "shell/common.hpp"

namespace app::views {
namespace {

namespace kit = arvel_kit;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;

constexpr gui_core::FontId kCaptionFont{13.0F, gui_core::FontFamily::Proportional};

// A label of one line at the cursor.
void label(Ui& ui, std::string_view text, gui_core::FontId font, gui_core::Color32 colour) {
  // Laid out before allocating, because the text's width is the width to ask for. The height is
  // the style's interact height instead, and the text is centred in it.
  const gui_core::GalleyPtr g = ui.ctx().layout_no_wrap(text, font, colour);
  const gui_core::Response r = ui.allocate({g->size().x, ui.style().spacing.interact_size_y}, gui_core::Sense::hover());
  gui_core::Painter p = ui.painter();
  kit::text::paint_galley(p, g, colour, {r.rect.min.x, r.rect.center().y - g->size().y / 2.0F});
}

}  // namespace

namespace workspace {

namespace toolbar {
// Fills the width on offer but at least 200, at a fixed height of 46. It senses hovering only.
void show(Ui& ui, const state::ViewModel&, const kit::Theme& theme, state::CommandList&) {
  const gui_core::Response r = ui.allocate({std::max(ui.available_size().x, 200.0F), 46.0F}, gui_core::Sense::hover());
  ui.painter().rect_filled(r.rect, {}, theme.surface);
}
}  // namespace toolbar

namespace waveform {
// Takes all the space available and paints in layers: surface, centre line with ticks, then a text
// pill over the middle.
void show(Ui& ui, const state::ViewModel& model, std::optional<std::uint64_t>&, state::CommandList&) {
  const kit::Theme t = kit::theme::for_ui(ui);
  const Vec2 avail = ui.available_size();
  const gui_core::Response frame = ui.allocate(avail, gui_core::Sense::hover());
  gui_core::Painter p = ui.painter();
  p.rect_filled(frame.rect, {}, t.surface);
  // Inset by 12 at the sides and 8 above and below: 100 high leaves 84. The floor of 1 keeps the
  // area from turning inside out when the view is less than 17 high.
  const Rect area{{frame.rect.min.x + 12.0F, frame.rect.min.y + 8.0F},
                  {frame.rect.max.x - 12.0F, frame.rect.min.y + 8.0F + std::max(avail.y - 16.0F, 1.0F)}};
  const gui_core::Stroke line{1.0F, t.border.gamma_multiply(t.dark ? 0.85F : 0.95F)};
  const float mid = area.center().y;
  p.line_segment({area.min.x, mid}, {area.max.x, mid}, line);
  // The bound is inclusive, so 17 ticks mark 16 equal parts and the last lands on the right edge.
  // Ticks 0, 4, 8, 12 and 16 are twice as tall as the rest.
  for (int i = 0; i <= 16; ++i) {
    const float x = area.min.x + area.width() * static_cast<float>(i) / 16.0F;
    const float half = i % 4 == 0 ? 10.0F : 5.0F;
    p.line_segment({x, mid - half}, {x, mid + half}, line);
  }
  // A job status, when there is one, takes the place of the hint.
  const std::string_view text = model.job_status ? *model.job_status : state::app_catalog(model.language).text("wave.hint");
  const gui_core::GalleyPtr g = p.layout_no_wrap(text, {11.0F, gui_core::FontFamily::Proportional}, t.text_muted);
  // Ten units of padding on either side of the text; the corner radius of 11 is half the height,
  // which makes the ends round. The pill is filled with the surface colour so that the centre line
  // does not run through the words.
  const Rect pill = Rect::from_min_size(area.center() - Vec2{(g->size().x + 20.0F) / 2.0F, 11.0F},
                                        {g->size().x + 20.0F, 22.0F});
  p.rect_filled(pill, gui_core::CornerRadius::same(11), t.surface);
  kit::text::paint_galley(p, g, t.text_muted, pill.center() - g->size() * 0.5F);
}
}  // namespace waveform

namespace grid {
// Neither draws nor allocates, and leaves the view state as it was.
void show(Ui&, const state::ViewModel&, state::UiState&, state::CommandList&) {}
}  // namespace grid

namespace inspector {
void hit_bar(Ui&, HitBarInputs&) {}
// The text is fixed and does not follow the model.
void info_card(Ui& ui, const state::ViewModel&, const kit::i18n::Catalog&, std::uint16_t&, state::CommandList&) {
  label(ui, "4/4 \u00b7 120 BPM \u00b7 8 Bars", {11.0F, gui_core::FontFamily::Proportional},
        kit::theme::for_ui(ui).text_muted);
}
}  // namespace inspector

}  // namespace workspace

namespace mixer {
void show(Ui&, const state::ViewModel&, const kit::i18n::Catalog&, const kit::Theme&, state::CommandList&) {}
}  // namespace mixer

}  // namespace app::views
