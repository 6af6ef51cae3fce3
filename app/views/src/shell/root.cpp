// The root view. The panels are placed in the order the toolkit needs them:
// top and bottom bands before the central panel, and what is drawn after the
// central panel lies above it.

#include "app_views/root.hpp"

#include "app_views/menus/title_bar_menus.hpp"
#include "app_views/shell/overlays.hpp"
#include "app_views/shell/page.hpp"
#include "app_views/workspace/keys.hpp"
#include "arvel_kit/drop_overlay.hpp"
#include "arvel_kit/theme.hpp"
#include "arvel_kit/window_chrome.hpp"
#include "gui_core/panel.hpp"
#include "common.hpp"

namespace app::views {
namespace {

namespace kit = arvel_kit;
using gui_core::Id;

// Builds one pass of the window and returns the commands it raised. The model is const throughout,
// while UiState is handed to the parts that keep view state, and one command list runs through
// them. The kit's language is set before anything is drawn, so kit texts in the same pass already
// use it.
constexpr std::uint8_t kWindowRadius = 10;

void drop_overlay(gui_core::Context& ctx, const state::ViewModel& model, const kit::Theme& theme) {
  if (!ctx.file_hover()) return;
  // The painter covers the whole screen on the foreground layer, so the hint is not confined to
  // the central panel.
  gui_core::Painter p(ctx, {gui_core::Order::Foreground, Id::from_str("tbx-drop")}, ctx.screen_rect());
  kit::drop_overlay::paint(p, ctx.screen_rect(), kWindowRadius, theme.dark, theme.accent,
                           shell::detail::chinese(model.language) ? "拖入音频文件或 .tmbx 工程" : "Drop audio file or .tmbx project");
}

}  // namespace

state::CommandList show_root(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view) {
  gui_core::Context& ctx = ui.ctx();
  state::CommandList out;
  shell::apply_kit_language(ctx, model.language, out);
  workspace::handle_editing_keys(ui, model, view, out);
  shell::show_title_bar_menus(ui, model, view, out);
  shell::status_bar(ui, model);

  // Read once and shared by the page and the drop hint, so both use the same colours within a
  // pass.
  const kit::Theme theme = kit::theme::for_ui(ui);
  const gui_core::Frame frame{{12.0F, 12.0F, 8.0F, 8.0F}, theme.bg, {}, {}};
  gui_core::panel::central(ui, ui.id().with("tbx-central"), frame,
                           [&](gui_core::Ui& body) { shell::workspace(body, model, view, out, theme); });

  drop_overlay(ctx, model, theme);
  kit::root_frame::paint_hairline(ctx);
  kit::root_frame::edge_resize(ctx);
  // Start screen first, then the modal overlays, both after the page.
  shell::show_start_screen(ctx, model, view, out);
  shell::modals::show_overlays(ctx, model, view, out);
  return out;
}

}  // namespace app::views
