#include "arvel_kit/window_chrome.hpp"

#include <array>
#include <vector>

#include "arvel_kit/components/control_size.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/primitives/state.hpp"

namespace arvel_kit {
namespace {

using gui_core::Color32;
using gui_core::Rect;
using gui_core::ResizeDirection;
using gui_core::Vec2;

Color32 black_at(std::uint8_t alpha) { return Color32::from_rgba_unmultiplied(0, 0, 0, alpha); }

Color32 control_color(WindowControlKind kind, bool window_focused) {
  if (!window_focused) return window_controls::kUnfocused;
  switch (kind) {
    case WindowControlKind::Close: return window_controls::kClose;
    case WindowControlKind::Minimize: return window_controls::kMinimize;
    case WindowControlKind::Maximize: break;
  }
  return window_controls::kMaximize;
}

std::string_view control_tooltip(WindowControlKind kind, bool maximized, const WindowControlTooltips& t) {
  switch (kind) {
    case WindowControlKind::Close: return t.close;
    case WindowControlKind::Minimize: return t.minimize;
    case WindowControlKind::Maximize: break;
  }
  return maximized ? t.restore : t.maximize;
}

void triangle(gui_core::Painter& p, Vec2 c, std::array<Vec2, 3> corners, Color32 color) {
  std::vector<Vec2> pts;
  for (const Vec2 v : corners) pts.push_back(c + v);
  p.path(std::move(pts), true, color, {});
}

void paint_glyph(gui_core::Painter& p, WindowControlKind kind, bool maximized, Vec2 c) {
  const Color32 ink = black_at(145);
  switch (kind) {
    case WindowControlKind::Close:
      p.line_segment(c + Vec2{-2.25f, -2.25f}, c + Vec2{2.25f, 2.25f}, {1.1f, ink});
      p.line_segment(c + Vec2{-2.25f, 2.25f}, c + Vec2{2.25f, -2.25f}, {1.1f, ink});
      return;
    case WindowControlKind::Minimize: p.line_segment(c + Vec2{-2.65f, 0.0f}, c + Vec2{2.65f, 0.0f}, {1.2f, ink}); return;
    case WindowControlKind::Maximize: break;
  }
  if (maximized) {
    // Restore: the triangles point inward, towards the centre.
    triangle(p, c, {{{-0.55f, -2.45f}, {-0.55f, -0.55f}, {-2.45f, -0.55f}}}, ink);
    triangle(p, c, {{{0.55f, 2.45f}, {0.55f, 0.55f}, {2.45f, 0.55f}}}, ink);
  } else {
    triangle(p, c, {{{-2.45f, -0.55f}, {-2.45f, -2.45f}, {-0.55f, -2.45f}}}, ink);
    triangle(p, c, {{{2.45f, 0.55f}, {2.45f, 2.45f}, {0.55f, 2.45f}}}, ink);
  }
}

}  // namespace

namespace window_controls {

gui_core::Id control_id(WindowControlKind kind) {
  return kit_glue::hash_str_default("kestrune-window-control", static_cast<std::uint64_t>(kind));
}

gui_core::Id area_id() { return gui_core::Id::from_str("kestrune-window-controls-rect"); }

WindowControlTooltips tooltips(CatalogLanguage language) {
  return {std::string(i18n::kit_text(language, "window.close")), std::string(i18n::kit_text(language, "window.minimize")),
          std::string(i18n::kit_text(language, "window.maximize")),
          std::string(i18n::kit_text(language, "window.restore"))};
}

bool show(gui_core::Ui& ui, const MenuBarStyle& style, bool maximized, bool window_focused,
          const WindowControlTooltips& tips) {
  gui_core::Context& ctx = ui.ctx();
  const gui_core::Response area = ui.allocate({kWidth, kHeight}, gui_core::Sense::hover());
  const float left = area.rect.min.x;
  const float cy = area.rect.center().y;
  gui_core::Painter p = ui.painter();
  constexpr std::array<WindowControlKind, 3> kOrder{WindowControlKind::Minimize, WindowControlKind::Maximize,
                                                    WindowControlKind::Close};
  Rect hit_union = Rect::nothing();
  bool close = false;
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    const WindowControlKind kind = kOrder[i];
    const Vec2 c{left + 21.0f * static_cast<float>(i) + kRadius, cy};
    const Rect hit{{c.x - 10.0f, cy - 13.0f}, {c.x + 10.0f, cy + 13.0f}};
    const gui_core::Response r = ui.interact(hit, control_id(kind), gui_core::Sense::clicks());
    hit_union = hit_union.union_with(hit);
    const std::string_view tip = control_tooltip(kind, maximized, tips);
    a11y::report_window_control(ui, r, tip);

    Color32 fill = control_color(kind, window_focused);
    if (r.pointer_down_on) fill = fill.gamma_multiply(0.8f);
    p.circle_filled(c, kRadius, fill);
    p.circle_stroke(c, kRadius, {0.75f, black_at(window_focused ? 36 : 24)});
    const bool focused = window_focused && r.has_focus;
    if (focused) p.circle_stroke(c, 5.5f, {1.5f, style.selection_fill});
    if (area.hovered || r.hovered || focused) paint_glyph(p, kind, maximized, c);

    if (r.clicked) {
      switch (kind) {
        case WindowControlKind::Minimize: ctx.send_window_command({gui_core::WindowCommand::Kind::Minimize}); break;
        case WindowControlKind::Maximize:
          ctx.send_window_command(
              {maximized ? gui_core::WindowCommand::Kind::Restore : gui_core::WindowCommand::Kind::Maximize});
          break;
        case WindowControlKind::Close: close = true; break;
      }
      button::consume_activation(ui, r);
    }
    ui.tooltip(r, tip);
  }
  ctx.memory().write(area_id(), WindowControlsArea{ctx.pass_number(), hit_union});
  // The window system resizes from the edge before the UI sees a press, so
  // it is told where the controls are too.
  ctx.exclude_from_resize(hit_union);
  return close;
}

}  // namespace window_controls

namespace window {

gui_core::WindowDescription viewport_builder(std::string_view title) {
  gui_core::WindowDescription d;
  d.title = std::string(title);
  d.decorations = false;
  d.transparent = true;
  return d;
}

}  // namespace window

namespace root_frame {

void paint_hairline(gui_core::Context& ctx) {
  const ViewportFlags f = input::viewport_flags(ctx);
  if (f.maximized || f.fullscreen) return;
  const gui_core::LayerId layer{gui_core::Order::Foreground, gui_core::Id::from_str("kestrune-root-hairline")};
  const Rect window = ctx.screen_rect();
  gui_core::Painter p(ctx, layer, window);
  p.rect_stroke(window.expand(-0.5f), gui_core::CornerRadius::same(10),
                {1.0f, Color32::from_rgba_unmultiplied(255, 255, 255, 26)}, gui_core::StrokeKind::Inside);
}

gui_core::CursorIcon resize_cursor(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::North:
    case ResizeDirection::South: return gui_core::CursorIcon::ResizeVertical;
    case ResizeDirection::East:
    case ResizeDirection::West: return gui_core::CursorIcon::ResizeHorizontal;
    case ResizeDirection::NorthEast:
    case ResizeDirection::SouthWest: return gui_core::CursorIcon::ResizeNeSw;
    case ResizeDirection::SouthEast:
    case ResizeDirection::NorthWest: break;
  }
  return gui_core::CursorIcon::ResizeNwSe;
}

void edge_resize(gui_core::Context& ctx, const std::function<void(ResizeDirection)>& on_resize) {
  const ViewportFlags f = input::viewport_flags(ctx);
  if (f.maximized || f.fullscreen) return;
  const auto pointer = ctx.pointer_pos();
  if (!pointer) return;
  const bool pressed = input::primary_press_release(ctx).pressed;
  if (!pressed && ctx.is_dragging()) return;
  if (const auto area = ctx.memory().read<WindowControlsArea>(window_controls::area_id());
      area && area->pass == ctx.pass_number() && area->rect.contains(*pointer)) {
    return;
  }
  const auto zone = gui_core::resize_zone(ctx.screen_rect(), *pointer);
  if (!zone) return;
  ctx.set_cursor(resize_cursor(*zone));
  if (!pressed) return;
  ctx.stop_dragging();
  if (on_resize) {
    on_resize(*zone);
  } else {
    ctx.send_window_command({gui_core::WindowCommand::Kind::BeginResize, *zone});
  }
}

}  // namespace root_frame

}  // namespace arvel_kit
