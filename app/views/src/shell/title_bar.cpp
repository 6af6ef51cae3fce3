// The title bar frame and the product mark.

#include "app_views/shell/title_bar.hpp"

#include <algorithm>
#include <memory>

#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/panel.hpp"

namespace app::views::shell {
namespace {

namespace kit = arvel_kit;
using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::Id;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;

constexpr float kRowHeight = 26.0F;
// Serves both as the frame's margin above and below the row and as the height by which the left
// part's clip may reach past the row.
constexpr float kMarginY = 9.0F;

// The gestures of the bar's free space; the caption, strip and controls drawn
// over it later take their own presses.
void drag_area(Ui& content, bool chrome, const std::function<void()>& on_drag) {
  // Without chrome the area is still registered, but it senses hovering alone and the function
  // ends before any window command.
  gui_core::Context& ctx = content.ctx();
  const gui_core::Response drag =
      content.interact(content.max_rect(), content.id().with("kestrune-titlebar-drag"),
                       chrome ? gui_core::Sense::click_and_drag() : gui_core::Sense::hover());
  if (!chrome) return;
  if (drag.double_clicked) {
    // Read at the moment of the double click, so the gesture toggles: a maximized window is
    // restored, any other is maximized.
    const bool maximized = kit::input::viewport_flags(ctx).maximized;
    ctx.send_window_command({maximized ? gui_core::WindowCommand::Kind::Restore
                                       : gui_core::WindowCommand::Kind::Maximize});
  } else if (drag.drag_started && ctx.button_down(gui_core::PointerButton::Primary)) {
    // Ends the toolkit's own drag before the move is handed on, so the bar does not go on dragging
    // while the window moves.
    ctx.stop_dragging();
    // A supplied callback replaces the BeginMove command; the two are not both issued.
    if (on_drag) {
      on_drag();
    } else {
      ctx.send_window_command({gui_core::WindowCommand::Kind::BeginMove});
    }
  }
}

// Returns true in a frame where the window controls report a close, and false whenever chrome is
// off.
bool content_row(Ui& content, const kit::MenuBarStyle& style, const std::function<void()>& on_drag,
                 const kit::WindowControlTooltips& tooltips, bool chrome, const std::function<void(Ui&)>& caption,
                 const std::function<void(Ui&)>& strip) {
  gui_core::Context& ctx = content.ctx();
  // A copy of the style, so the row height set here does not leak into a style shared with other
  // areas.
  auto row_style = std::make_shared<gui_core::Style>(content.style());
  row_style->spacing.interact_size_y = kRowHeight;
  content.set_style(row_style);
  const bool focused = ctx.window_focused();
  drag_area(content, chrome, on_drag);

  const Rect area = content.max_rect();
  const float spacing = content.style().spacing.item_spacing.x;
  // The controls' width is held back even when chrome is false, so the caption and strip keep the
  // same room in both modes. A window narrower than the controls gives 0 instead of a negative
  // width.
  const float left_width = std::max(area.width() - kit::window_controls::kWidth - spacing, 0.0F);
  const Rect left = Rect::from_min_size(area.min, {left_width, kRowHeight});
  // Reaches into the margins above and below, so content taller than the row is not cut there, but
  // ends sideways before the controls.
  const Rect left_clip{{left.min.x, left.min.y - kMarginY}, {left.max.x, left.max.y + kMarginY}};
  content.child_with_id(content.id().with("caption"), left, [&](Ui& part) {
    part.set_clip_rect(content.clip_rect().intersect(left_clip));
    float used = 0.0F;
    part.horizontal([&](Ui& row) {
      if (caption) caption(row);
      // Measured after the caption has drawn, since its width decides where the strip begins; an
      // empty row counts as 0.
      used = row.min_rect().is_positive() ? row.min_rect().width() : 0.0F;
    });
    // The gap is added only after a real caption: from 14, a caption 100 wide and a spacing of 8
    // start the strip at 122, while no caption starts it at 14.
    const float start = left.min.x + used + (used > 0.0F ? spacing : 0.0F);
    // A caption wider than the left part would put the start past the end; the minimum gives an
    // empty strip instead of an inverted rectangle.
    const Rect strip_rect{{std::min(start, left.max.x), left.min.y}, left.max};
    part.child_with_id(part.id().with("strip"), strip_rect, [&](Ui& s) {
      s.set_clip_rect(part.clip_rect().intersect(strip_rect));
      if (strip) s.horizontal([&](Ui& row) { strip(row); });
    });
  });

  if (!chrome) return false;
  const Rect controls = Rect::from_min_size({area.max.x - kit::window_controls::kWidth, area.min.y},
                                            {kit::window_controls::kWidth, kRowHeight});
  bool close = false;
  content.child_with_id(content.id().with("controls"), controls, [&](Ui& c) {
    close = kit::window_controls::show(c, style, kit::input::viewport_flags(ctx).maximized, focused, tooltips);
  });
  return close;
}

}  // namespace

bool window_title_bar(Ui& ui, const kit::MenuBarStyle& style, const std::function<void()>& on_drag,
                      const kit::WindowControlTooltips& tooltips, bool chrome, const std::function<void(Ui&)>& caption,
                      const std::function<void(Ui&)>& strip) {
  const kit::ViewportFlags flags = kit::input::viewport_flags(ui.ctx());
  // Rounds the top corners only for a floating window with its own chrome; a maximized or
  // fullscreen one meets the screen edges and stays square.
  const std::uint8_t r = chrome && !flags.maximized && !flags.fullscreen ? 10 : 0;
  const CornerRadius radius{r, r, 0, 0};
  gui_core::PanelOptions options;
  options.id = Id::from_str("kestrune-window-titlebar");
  options.height = kTitleBarHeight;
  options.frame = {{14.0F, 12.0F, kMarginY, kMarginY}, style.panel_fill, {}, radius};
  bool close = false;
  const gui_core::Response band = gui_core::panel::top(
      ui, options, [&](Ui& content) { close = content_row(content, style, on_drag, tooltips, chrome, caption, strip); });

  gui_core::Painter p = ui.painter();
  // Judges dark or light by the fill's red channel alone. Equal premultiplied channels make white
  // at that alpha: faint on a dark fill, stronger on a light one.
  const std::uint8_t alpha = style.panel_fill.r < 128 ? 14 : 110;
  kit::paint::top_highlight(p, band.rect, radius, Color32::from_rgba_premultiplied(alpha, alpha, alpha, alpha));
  p.line_segment({band.rect.min.x, band.rect.max.y - 0.5F}, {band.rect.max.x, band.rect.max.y - 0.5F},
                 {1.0F, style.separator});
  return close;
}

gui_core::Response title_bar_mark_button(Ui& ui) {
  const gui_core::Response r = ui.allocate({20.0F, 20.0F}, gui_core::Sense::clicks());
  // The space is claimed before this test, so a hidden mark takes the same room and still returns
  // its response.
  if (!ui.is_rect_visible(r.rect)) return r;
  const kit::Theme t = kit::theme::for_ui(ui);
  gui_core::Painter p = ui.painter();
  const Vec2 c = r.rect.center();
  const CornerRadius radius = CornerRadius::same(5);
  p.rect_filled(r.rect, radius, t.dark ? Color32::from_rgb(0x18, 0x14, 0x10) : t.raised);
  p.rect_stroke(r.rect, radius, {1.0F, t.accent.gamma_multiply(0.75F)}, gui_core::StrokeKind::Inside);
  p.circle_stroke(c, 5.8F, {1.3F, t.accent});
  // The diagonals end about 6.4 from the centre, just outside the ring of radius 5.8, and the dot
  // drawn last covers their crossing.
  p.line_segment({c.x - 4.5F, c.y - 4.5F}, {c.x + 4.5F, c.y + 4.5F}, {1.4F, t.text});
  p.line_segment({c.x + 4.5F, c.y - 4.5F}, {c.x - 4.5F, c.y + 4.5F}, {1.4F, t.accent});
  p.circle_filled(c, 1.7F, t.accent);
  return r;
}

}  // namespace app::views::shell
