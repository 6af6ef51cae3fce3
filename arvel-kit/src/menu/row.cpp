/*
 * Lays out, registers and paints a single menu row, and holds the style and key helpers that menus
 * share. A row first measures its label and shortcut, then allocates space and reports itself for
 * keyboard navigation and accessibility, then handles a click, and paints last. Disabled rows pass
 * through add_row_enabled, which calls row again inside a disabled scope. A click closes the popup
 * chain through the tag that popup_frame puts on the enclosing region.
 */
#include "arvel_kit/menu/row.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "arvel_kit/animation/transition.hpp"
#include "arvel_kit/components/control_size.hpp"
#include "arvel_kit/menu/menu.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "internal.hpp"

namespace arvel_kit::menu {
namespace {

using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::Rect;
using gui_core::Vec2;

constexpr gui_core::FontId kLabelFont{13.0f, gui_core::FontFamily::Proportional};
constexpr gui_core::FontId kShortcutFont{12.0f, gui_core::FontFamily::Proportional};
constexpr Icon kCheckMark = 131;

std::uint8_t scaled_channel(std::uint8_t c, float f) {
  const float v = static_cast<float>(c) * f + 0.5f;
  // Written negated so that NaN also gives 0, since converting NaN to an integer is undefined. The
  // added half rounds to nearest: 101 * 0.5 + 0.5 = 51.
  if (!(v > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(v, 255.0f));
}

// Each stored channel times `f`, as the hover tint and faded texts need it.
Color32 scaled(Color32 c, float f) {
  return Color32::from_rgba_premultiplied(scaled_channel(c.r, f), scaled_channel(c.g, f), scaled_channel(c.b, f),
                                          scaled_channel(c.a, f));
}

bool ends_with(std::string_view s, std::string_view tail) {
  // An empty tail would match any text and make shortcut_text append the symbol instead of
  // replacing a name.
  return !tail.empty() && s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string_view display_key(gui_core::Key k) {
  switch (k) {
    case gui_core::Key::ArrowDown: return "\u2193";
    case gui_core::Key::ArrowLeft: return "\u2190";
    case gui_core::Key::ArrowRight: return "\u2192";
    case gui_core::Key::ArrowUp: return "\u2191";
    default: break;
  }
  return gui_core::key_symbol_or_name(k);
}

// The width the row's region already holds, at least the popup's minimum.
float occupied_width(const gui_core::Ui& ui) {
  // A region with nothing in it yet has no positive rectangle and counts as zero wide.
  float w = ui.min_rect().is_positive() ? ui.min_rect().width() : 0.0f;
  if (const auto* tag = detail::popup_tag(ui)) w = std::max(w, tag->min_width);
  return w;
}

}  // namespace

MenuRow row_label(std::string_view text) {
  MenuRow r;
  r.label = std::string(text);
  return r;
}

std::string shortcut_text(const gui_core::KeyboardShortcut& s) {
  std::string text = gui_core::format_shortcut(s);
  const std::string_view name = gui_core::key_name(s.key);
  const std::string_view shown = display_key(s.key);
  // Keys without a special display form keep the formatted text as it is.
  if (shown == name) return text;
  // The formatted text may end in the key's name or in its symbol, so both are tried; if neither
  // matches, the text is returned unchanged.
  for (std::string_view tail : {name, gui_core::key_symbol_or_name(s.key)}) {
    if (ends_with(text, tail)) {
      text.replace(text.size() - tail.size(), tail.size(), shown);
      return text;
    }
  }
  return text;
}

gui_core::Response row(gui_core::Ui& ui, const MenuRow& r) {
  if (!r.enabled) {
    // The copy is marked enabled so that the second call to row takes the normal path instead of
    // recursing forever; the disabled state then comes from the Ui.
    MenuRow on = r;
    on.enabled = true;
    return add_row_enabled(ui, false, on);
  }
  gui_core::Context& ctx = ui.ctx();
  const Theme t = theme::for_ui(ui);
  gui_core::Painter p = ui.painter();
  const gui_core::GalleyPtr label = text::layout_line(p, r.label, kLabelFont);
  gui_core::GalleyPtr shortcut;
  if (r.shortcut) shortcut = text::layout_line(p, shortcut_text(*r.shortcut), kShortcutFont);
  const float shortcut_w = shortcut ? shortcut->size().x : 0.0f;

  // The extra 64 leaves room for the icon, gaps and edges. A label of 90 with a shortcut of 40
  // gives 194, which is raised to 200.
  const float w = std::max(label->size().x + shortcut_w + 64.0f, 200.0f);
  // The row's own width is recorded before it is widened to the region, so the figure reflects
  // content and not the space already taken.
  behavior_menu::record_width(ui, w);
  const float occupied = occupied_width(ui);
  // An infinite region width is ignored, as it would make the row infinitely wide.
  const float width = std::isfinite(occupied) ? std::max(w, occupied) : w;
  const gui_core::Response resp = ui.allocate({width, kRowHeight}, gui_core::Sense::clicks());
  behavior_menu::register_row(ui, resp);
  a11y::report_menu_row(ui, resp, r.label, ui.is_enabled(), r.checked);

  if (resp.clicked && ui.is_enabled()) {
    // A chosen row closes the whole chain of popups it lies in.
    if (const auto* tag = detail::popup_tag(ui)) ctx.close_popup(tag->root_popup);
    button::consume_activation(ui, resp);
  }

  // Only painting is skipped for a row out of view; it has already been registered for keyboard
  // navigation and its click handled.
  if (!ui.is_rect_visible(resp.rect)) return resp;
  const Rect rect = resp.rect;
  const float ymid = rect.center().y;
  const bool focused = ctx.window_focused() && resp.has_focus;
  const float hover = transition::animate(ctx, kit_glue::hash_str(resp.id, "hover"),
                                          resp.hovered || focused ? 1.0f : 0.0f, 0.10f, Easing::EaseOutCubic, true,
                                          t.reduced_motion)
                          .value;
  if (hover > 0.0f) {
    Color32 fill;
    if (r.attention != 0) {
      // Attention rows fade in through alpha: a half-finished hover gives 34 * 0.5 = 17.
      const float a = std::clamp(std::trunc(34.0f * hover), 0.0f, 255.0f);
      fill = Color32::from_rgba_unmultiplied(0xF5, 0x9E, 0x0B, static_cast<std::uint8_t>(a));
    } else {
      fill = scaled(t.accent_soft, hover);
    }
    p.rect_filled({{rect.min.x + 4.0f, rect.min.y + 1.0f}, {rect.max.x - 4.0f, rect.max.y - 1.0f}},
                  CornerRadius::same(6), fill);
  }
  if (focused) p.rect_stroke(rect.expand(-0.5f), CornerRadius::same(4), {1.0f, t.accent}, gui_core::StrokeKind::Inside);

  Color32 c = t.text;
  // Disabled wins over danger, and danger over attention. Only attention value 1 recolours the
  // text, while any nonzero value changes the hover fill.
  if (!ui.is_enabled()) {
    c = scaled(t.text_muted, 0.5f);
  } else if (r.danger) {
    c = t.danger;
  } else if (r.attention == 1) {
    c = t.dark ? Color32::from_rgb(0xFB, 0x92, 0x3C) : Color32::from_rgb(0xC2, 0x41, 0x0C);
  }
  // The check mark takes the icon's place, so a checked row does not show its own icon.
  const Icon icon = r.checked ? kCheckMark : r.icon;
  // The 16-unit box is centred 15 from the left edge and spans 7 to 23, clear of the label at 30.
  if (icon != kNoIcon) icons::paint(icon, p, Rect::from_min_size({rect.min.x + 15.0f - 8.0f, ymid - 8.0f}, {16, 16}), c);
  text::paint_aligned(p, Anchor::left_center(), r.label, kLabelFont, {rect.min.x + 30.0f, ymid}, c);
  if (shortcut && !shortcut->text.empty()) {
    const Color32 muted = ui.is_enabled() ? t.text_muted : scaled(t.text_muted, 0.5f);
    text::paint_galley(p, shortcut, muted, {rect.max.x - shortcut_w - 9.0f, ymid - shortcut->size().y * 0.5f});
  }
  return resp;
}

gui_core::Response add_row_enabled(gui_core::Ui& ui, bool enabled, const MenuRow& r) {
  MenuRow on = r;
  on.enabled = true;
  // A scope is opened only to disable. Passing true inside a disabled Ui does not enable the row.
  if (enabled || !ui.is_enabled()) return row(ui, on);
  return ui.enabled_scope(false, [&](gui_core::Ui& off) { return row(off, on); });
}

void apply_popup_style(gui_core::Style& style, const Theme& t) {
  gui_core::Spacing& s = style.spacing;
  s.interact_size_y = kRowHeight;
  s.button_padding = {8.0f, 4.0f};
  s.item_spacing.y = 2.0f;
  s.menu_margin = 6.0f;
  gui_core::Visuals& v = style.visuals;
  v.menu_corner_radius = CornerRadius::same(10);
  v.window_fill = t.raised;
  v.window_stroke = {1.0f, t.border};
  v.popup_shadow = t.dark ? gui_core::Shadow{0, 14, 34, 0, Color32::from_rgba_unmultiplied(0, 0, 0, 145)}
                          : gui_core::Shadow{0, 10, 28, 0, Color32::from_rgba_unmultiplied(0, 0, 0, 38)};
  // Borders are removed in all four states, so that fills alone show a widget's state.
  for (gui_core::WidgetVisuals* w : {&v.widgets.inactive, &v.widgets.hovered, &v.widgets.active, &v.widgets.open}) {
    w->bg_stroke = {};
  }
  v.widgets.inactive.bg_fill = v.widgets.inactive.weak_bg_fill = Color32{};
  for (gui_core::WidgetVisuals* w : {&v.widgets.hovered, &v.widgets.open}) {
    w->bg_fill = w->weak_bg_fill = t.accent_soft;
    w->corner_radius = CornerRadius::same(6);
  }
}

bool consume_key(gui_core::Context& ctx, gui_core::Key key, gui_core::Id viewport) {
  // Events are edited for the context's current viewport, so a request for another one is refused.
  if (viewport != ctx.viewport_id()) return false;
  return ctx.edit_events([key](std::vector<gui_core::Event>& events) {
    const auto before = events.size();
    std::erase_if(events, [key](const gui_core::Event& e) {
      const auto* k = std::get_if<gui_core::KeyEvent>(&e);
      // Presses with Ctrl or the command modifier stay in the queue for other handlers; Shift and
      // Alt do not exempt a press. All matching presses go at once, and the result tells whether
      // there were any.
      return k != nullptr && k->pressed && k->key == key && !k->modifiers.ctrl && !k->modifiers.command;
    });
    return events.size() != before;
  });
}

bool consume_key_here(gui_core::Context& ctx, gui_core::Key key) { return consume_key(ctx, key, ctx.viewport_id()); }

void request_focus(gui_core::Context& ctx, gui_core::Id id) { ctx.request_focus(id); }

}  // namespace arvel_kit::menu
