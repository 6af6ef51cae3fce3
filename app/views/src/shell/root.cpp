// A bare root view: enough window to live in while the workspace views are
// built. The key layer, a title strip that moves the window and closes it,
// the error callout, the score and the status bar.

#include "app_views/root.hpp"

#include "app_views/score/view.hpp"
#include "app_views/workspace/keys.hpp"
#include "arvel_kit/components/callout.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/menu/menu_bar.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "arvel_kit/status_bar.hpp"
#include "arvel_kit/theme.hpp"
#include "arvel_kit/window_chrome.hpp"
#include "gui_core/window.hpp"

namespace app::views {
namespace {

namespace kit = arvel_kit;
using gui_core::CornerRadius;
using gui_core::Id;
using gui_core::Rect;
using gui_core::Ui;
using state::Command;

constexpr float kTitleBar = 44.0f;
// Keeps the close circle clear of the window's rounded corner.
constexpr float kControlsMargin = 12.0f;

void title_strip(Ui& root, const state::ViewModel& model, state::CommandList& out) {
  gui_core::Context& ctx = root.ctx();
  const Rect screen = root.max_rect();
  const Rect bar{screen.min, {screen.max.x, screen.min.y + kTitleBar}};
  const kit::MenuBarStyle style = kit::menu_bar::style_metrics(ctx);
  const kit::ViewportFlags flags = kit::input::viewport_flags(ctx);
  const bool square = flags.maximized || flags.fullscreen;
  gui_core::Painter p = root.painter();
  p.rect_filled(bar, square ? CornerRadius{} : CornerRadius{10, 10, 0, 0}, style.panel_fill);
  p.line_segment({bar.min.x, bar.max.y - 0.5f}, {bar.max.x, bar.max.y - 0.5f}, {1.0f, style.separator});
  // First, so the controls drawn over it keep their presses.
  const auto drag = root.interact(bar, Id::from_str("kestrune-titlebar-drag"), gui_core::Sense::click_and_drag());
  gui_core::title_bar_gestures(ctx, drag);

  std::string title = "Tamborix";
  if (!model.display_name.empty()) title += " \u00b7 " + std::string(model.display_name) + (model.dirty ? " \u2022" : "");
  kit::text::paint_aligned(p, kit::Anchor::left_center(), title, root.style().text_styles.button,
                           {bar.min.x + 14.0f, bar.center().y}, style.weak_text);

  const float top = bar.center().y - kit::window_controls::kHeight / 2.0f;
  const Rect controls{{bar.max.x - kControlsMargin - kit::window_controls::kWidth, top},
                      {bar.max.x - kControlsMargin, top + kit::window_controls::kHeight}};
  root.child(controls, [&](Ui& c) {
    const kit::WindowControlTooltips tips = kit::window_controls::tooltips(model.language);
    if (kit::window_controls::show(c, style, flags.maximized, ctx.window_focused(), tips))
      state::push_command(out, Command{Command::Quit{}});
  });
}

void error_callout(Ui& panel, const state::ViewModel& model, state::CommandList& out) {
  kit::CalloutOptions o;
  o.id = Id::from_str("tbx-error-callout");
  o.tone = kit::Tone::Danger;
  o.message = std::string(*model.error);
  o.dismiss_label = "Dismiss";
  o.dismissible = true;
  if (kit::callout::show(o, panel).dismissed) state::push_command(out, Command{Command::DismissError{}});
}


void page(Ui& body, const state::ViewModel& model, state::UiState& view, state::CommandList& out) {
  const kit::Theme theme = kit::theme::for_ui(body);
  body.painter().rect_filled(body.max_rect(), {}, theme.bg);
  const Rect area = body.max_rect();
  const Rect inner{{area.min.x + 12.0f, area.min.y + 8.0f}, {area.max.x - 12.0f, area.max.y - 8.0f}};
  body.child(inner, [&](Ui& panel) {
    if (model.error) error_callout(panel, model, out);
    // The score fills the page until the workspace's panes take their places.
    score::show(panel, model, view, out);
  });
}

}  // namespace

state::CommandList show_root(Ui& ui, const state::ViewModel& model, state::UiState& view) {
  state::CommandList out;
  workspace::handle_editing_keys(ui, model, view, out);
  const Rect screen = ui.max_rect();
  title_strip(ui, model, out);

  kit::StatusBarOptions status;
  status.id = Id::from_str("tamborix-statusbar");
  status.message = std::string(model.status_text);
  status.detail = std::string(model.status_detail);
  status.rounded = true;
  kit::status_bar::show(ui, status);

  ui.child({{screen.min.x, screen.min.y + kTitleBar}, {screen.max.x, screen.max.y - kit::status_bar::kHeight}},
           [&](Ui& body) { page(body, model, view, out); });
  kit::root_frame::paint_hairline(ui.ctx());
  kit::root_frame::edge_resize(ui.ctx());
  return out;
}

}  // namespace app::views
