// Stand-ins for the views of slices still being built: each draws the empty
// state of a project without content, and goes when its real view lands.

#include "app_views/pending.hpp"

#include <algorithm>

#include "app_state/catalog.hpp"
#include "app_views/shell/overlays.hpp"
#include "arvel_kit/components/modal/widget.hpp"
#include "arvel_kit/dialogs/surface/sheet.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "shell/common.hpp"

namespace app::views {
namespace {

namespace kit = arvel_kit;
using gui_core::Id;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;

constexpr gui_core::FontId kCaptionFont{13.0F, gui_core::FontFamily::Proportional};

// A label of one line at the cursor.
void label(Ui& ui, std::string_view text, gui_core::FontId font, gui_core::Color32 colour) {
  const gui_core::GalleyPtr g = ui.ctx().layout_no_wrap(text, font, colour);
  const gui_core::Response r = ui.allocate({g->size().x, ui.style().spacing.interact_size_y}, gui_core::Sense::hover());
  gui_core::Painter p = ui.painter();
  kit::text::paint_galley(p, g, colour, {r.rect.min.x, r.rect.center().y - g->size().y / 2.0F});
}

}  // namespace

namespace shell {
namespace settings {
void show_settings(gui_core::Context& ctx, const state::ViewModel& model, state::UiState& view, state::CommandList&) {
  const kit::i18n::Catalog catalog = state::app_catalog(model.language);
  kit::ModalOptions o;
  o.id = Id::from_str("tbx-settings-modal");
  o.title = std::string(catalog.text("settings.title"));
  o.close_label = std::string(catalog.text("common.close"));
  o.width = 560.0F;
  if (kit::modal::show(ctx, o, [](Ui&) {}).dismissed) view.modal = state::ModalKind::None;
}
}  // namespace settings

namespace modals {
AboutChoice about_sheet(const kit::AboutInfo& options, gui_core::Context& ctx, const kit::i18n::Catalog& catalog,
                        const state::ViewModel&) {
  kit::SheetOptions o;
  o.id = options.id;
  o.header = kit::SheetBare{true};
  o.width = 620.0F;
  o.close_label = std::string(catalog.text("common.close"));
  const auto r = kit::sheet::present(ctx, o, [&](Ui& body) {
    label(body, options.product_name + " " + options.version, kCaptionFont, body.visuals().text_color());
  });
  return r.dismissed ? AboutChoice::Close : AboutChoice::None;
}

void tempo_body(Ui&, const kit::i18n::Catalog&, state::TempoEdit&) {}
}  // namespace modals

}  // namespace shell

void tempo_footer(Ui&, const kit::i18n::Catalog&, bool&, bool&) {}

}  // namespace app::views
