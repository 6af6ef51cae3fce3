// The title bar's caption and menu strip inside the shell's frame.

#include "app_views/menus/title_bar_menus.hpp"

#include <algorithm>

#include "app_state/catalog.hpp"
#include "app_views/menus/menus.hpp"
#include "app_views/shell/title_bar.hpp"
#include "arvel_kit/menu/menu_bar.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "arvel_kit/window_chrome.hpp"

namespace app::views::shell {
namespace {

namespace kit = arvel_kit;
using gui_core::Ui;

constexpr gui_core::FontId kCaptionFont{13.0F, gui_core::FontFamily::Proportional};
// Room beside the strip under which the project name gives way.
constexpr float kMinNameRoom = 40.0F;
// Kept free beyond the headings' own width.
constexpr float kStripMargin = 28.0F;

// The text is laid out first because its width decides how much room to allocate. The row is as
// high as the style's interaction height and the text is centred in it: 16 high in a row of 26
// leaves 5 above.
void caption_label(Ui& ui, std::string_view text, gui_core::Color32 colour) {
  gui_core::Painter p = ui.painter();
  const gui_core::GalleyPtr g = kit::text::layout_line(p, text, kCaptionFont);
  const gui_core::Response r = ui.allocate({g->size().x, ui.style().spacing.interact_size_y}, gui_core::Sense::hover());
  kit::text::paint_galley(p, g, colour, {r.rect.min.x, r.rect.center().y - g->size().y / 2.0F});
}

}  // namespace

// A display name set on the model wins. Without one, a project that has neither a score nor a
// source name gives an empty string, which the caption takes as a sign to show no project name.
std::string caption_name(const state::ViewModel& model) {
  if (!model.display_name.empty()) return std::string(model.display_name);
  if (!model.project.score && !model.project.sourceName) return {};
  return model.project.display_title();
}

// Lays out the mark, the product name and then, if there is room, the project name. The reserved
// width belongs to the menu strip and is taken off the room for the name. Returns whether the mark
// was clicked.
bool title_caption(Ui& ui, std::string_view project_name, bool dirty, float reserved) {
  // Kept in a variable because the function can leave early, and the click has to be reported on
  // that path too.
  const bool clicked = title_bar_mark_button(ui).clicked;
  const gui_core::Color32 colour = ui.visuals().text_color();
  caption_label(ui, "Tamborix", colour);
  const float spacing = ui.style().spacing.item_spacing.x;
  // With 500 available, 400 reserved and a spacing of 8, 92 remain and the name is shown. With 460
  // reserved, 32 remain, which is under the minimum of 40, so the caption stops at the product
  // name.
  const float room = std::max(ui.available_size().x - reserved - spacing, 0.0F);
  if (project_name.empty() || room < kMinNameRoom) return clicked;

  caption_label(ui, "\u00b7", colour);
  gui_core::Painter p = ui.painter();
  // The unsaved mark is measured before the name is shortened and its width set aside, so a long
  // name loses letters instead of pushing the mark out. It is null for a project without changes,
  // and takes no width then.
  const gui_core::GalleyPtr mark = dirty ? kit::text::layout_line(p, " \u2022", kCaptionFont) : nullptr;
  const float mark_space = mark ? mark->size().x + spacing : 0.0F;
  // Clamped at zero, since the spacing and the mark together may exceed what is left and a
  // negative width would make no sense.
  const kit::Elided name = kit::text::elide_end(p, project_name, kCaptionFont, std::max(room - spacing - mark_space, 0.0F));
  // As high as the row, so the name sits on the product name's line.
  const gui_core::Response r = ui.allocate({name.galley->size().x + mark_space, ui.style().spacing.interact_size_y},
                                           gui_core::Sense::hover());
  const float top = r.rect.center().y - name.galley->size().y / 2.0F;
  kit::text::paint_galley(p, name.galley, colour, {r.rect.min.x, top});
  if (mark) kit::text::paint_galley(p, mark, colour, {r.rect.min.x + name.galley->size().x + spacing, top});
  // The full name is offered on hover just when it was shortened.
  if (name.elided) ui.tooltip(r, project_name);
  return clicked;
}

// The strip's width is measured before the bar is drawn, because the caption needs to know how
// much to leave free. The name and the catalogue are locals, kept here so that both outlast the
// two drawing callbacks that refer to them.
void show_title_bar_menus(Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out) {
  const std::string name = caption_name(model);
  const kit::i18n::Catalog catalog = state::app_catalog(model.language);
  const float strip_width = kit::menu_bar::measure_width(ui, menus::heading_labels(catalog)) + kStripMargin;
  bool about = false;
  const bool close = window_title_bar(
      ui, kit::menu_bar::style_metrics(ui.ctx()), {}, kit::window_controls::tooltips(model.language), true,
      [&](Ui& caption) { about = title_caption(caption, name, model.dirty, strip_width); },
      [&](Ui& strip) { menus::menu_bar(strip, menus::MenuBarContext::make(model, catalog, view, out)); });
  // Read after the title bar has been drawn, since the caption callback sets the flag during that
  // call. Both requests go out as commands, with the one for the about dialog queued first.
  if (about) state::push_command(out, state::Command{state::Command::OpenAbout{}});
  if (close) state::push_command(out, state::Command{state::Command::Quit{}});
}

}  // namespace app::views::shell
