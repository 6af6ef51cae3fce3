/*
 * Draws a button that shows the chosen option and, while open, a popup list below or above it,
 * with an optional search field. show handles the trigger click, places the popup by its last
 * known size, and fills it in a fixed order: search field, filter, keys, rows. Each step thus
 * works on what the one before left in this pass. Options are passed around as indices into the
 * caller's list, also after filtering. The trigger is painted last, when it is settled whether the
 * popup is still open.
 */
#include "arvel_kit/components/select.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "arvel_kit/components/button.hpp"
#include "arvel_kit/components/search_field.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "base_core/text.hpp"
#include "gui_core/popup.hpp"

namespace arvel_kit::select {
namespace {

using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::Rect;
using gui_core::Vec2;

constexpr float kPopupRadius = 10.0f;
constexpr float kPopupMargin = 5.0f;

using color::white;
Color32 black(std::uint8_t a) { return Color32::from_rgba_unmultiplied(0, 0, 0, a); }

std::string_view kit_text(const gui_core::Context& ctx, std::string_view key) {
  return i18n::kit_text(i18n::active_language(ctx), key);
}

// Lower case for matching: ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic capitals; other code points stay as they are.
char32_t fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  // U+00D7 is the multiplication sign, which sits among the capitals but has no lower case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  // Here capitals are even and each small letter follows its capital, so setting the low bit maps
  // U+0100 to U+0101 and leaves U+0101 alone.
  if (c >= 0x100 && c <= 0x137) return c | 1u;
  // In this range the capitals are odd instead: U+0139 becomes U+013A, and even values are already
  // small.
  if (c >= 0x139 && c <= 0x148) return (c & 1u) != 0 ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1u;
  // The small form of this letter lies back in Latin-1, so no offset or bit rule reaches it.
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1u) != 0 ? c + 1 : c;
  // U+03A2 is an unassigned gap between the Greek capitals.
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  // These Cyrillic capitals lie 80 below their small forms, not 32 like the main alphabet: U+0401
  // becomes U+0451.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const base_core::text::Decoded d = base_core::text::decode(s, i);
    if (d.valid) {
      base_core::text::append_utf8(out, fold(d.code_point));
    } else {
      out.append(s.substr(i, d.length));  // not UTF-8: kept byte for byte
    }
    i += d.length;
  }
  return out;
}

// The shadow is the frame moved by the offset and grown by the spread. Its corner radius grows by
// the same spread, capped at 255 to fit the byte.
gui_core::RectShape shadow_shape(Rect r, float radius, const gui_core::Shadow& s) {
  const Rect at = r.translate({static_cast<float>(s.offset_x), static_cast<float>(s.offset_y)})
                      .expand(static_cast<float>(s.spread));
  const auto cr = static_cast<std::uint8_t>(std::min(255.0f, radius + static_cast<float>(s.spread)));
  return {at, CornerRadius::same(cr), s.color, {}, gui_core::StrokeKind::Inside, static_cast<float>(s.blur)};
}

}  // namespace

// Must derive the id just as show does, from the same Ui and option id, or a caller would ask
// about a popup that show never opens.
gui_core::Id popup_id(const gui_core::Ui& ui, gui_core::Id id) {
  return kit_glue::hash_str(kit_glue::id_with_u64(ui.id(), id.value), "popup");
}

// Returns indices in the original order, disabled options included. Label and description are
// searched for the query as a substring, so "ERL" finds "Berlin". An empty query keeps the whole
// list.
std::vector<std::size_t> filter(std::span<const SelectOption> options, std::string_view query) {
  std::vector<std::size_t> kept;
  const std::string q = lower(query);
  for (std::size_t i = 0; i < options.size(); ++i) {
    const SelectOption& o = options[i];
    if (q.empty() || lower(o.label).find(q) != std::string::npos ||
        (o.description && lower(*o.description).find(q) != std::string::npos)) {
      kept.push_back(i);
    }
  }
  return kept;
}

// Moves the choice among the enabled options that passed the filter. Arrows change current at once
// and leave the popup open; Enter confirms and asks the caller to close it.
PopupKeys popup_keys(gui_core::Context& ctx, std::span<const SelectOption> options, std::span<const std::size_t> kept,
                     std::optional<std::size_t>& current) {
  PopupKeys out;
  std::vector<std::size_t> selectable;
  for (std::size_t i : kept)
    if (i < options.size() && options[i].enabled) selectable.push_back(i);
  // Returns before any key is consumed, so with nothing to choose Enter and the arrows stay
  // available to others.
  if (selectable.empty()) return out;
  // The current option may be unset, disabled or filtered out. All three end up as "not found" and
  // are treated alike below.
  const auto at = current ? std::find(selectable.begin(), selectable.end(), *current) : selectable.end();
  const bool on_selectable = at != selectable.end();
  auto choose = [&](std::size_t i) {
    // An unset current differs from any index, so a first choice counts as a change; choosing the
    // same option again does not.
    if (current != i) out.changed = true;
    current = i;
  };
  const gui_core::Id viewport = ctx.viewport_id();
  if (input::consume_enter(ctx, viewport)) {
    // Enter keeps the current option if it is still listed and otherwise takes the first match, so
    // typing a query and pressing Enter is enough to choose.
    choose(on_selectable ? *at : selectable.front());
    out.close = true;
    return out;
  }
  const auto step = input::consume_arrows_vertical(ctx, viewport);
  if (!step) return out;
  const std::size_t n = selectable.size();
  if (on_selectable) {
    const auto k = static_cast<std::size_t>(at - selectable.begin());
    // Wraps at both ends. Adding n before subtracting keeps the unsigned value from going below
    // zero: from 0 of 4, up leads to 3.
    choose(selectable[*step > 0 ? (k + 1) % n : (k + n - 1) % n]);
  } else {
    // With no starting point, down enters the list at the top and up at the bottom.
    choose(*step > 0 ? selectable.front() : selectable.back());
  }
  out.scroll_to_current = true;
  return out;
}

// Draws and handles one row and returns whether a click changed the choice. Changes made by key
// were counted before, in popup_keys.
bool option_row(gui_core::Ui& ui, gui_core::Id popup, const SelectOption& option, std::size_t index,
                std::optional<std::size_t>& current, bool scroll_to_current) {
  gui_core::Context& ctx = ui.ctx();
  const Theme t = theme::for_ui(ui);
  const bool has_desc = option.description.has_value();
  const float h = has_desc ? 40.0f : 28.0f;
  // The index is that of the full list, so a row keeps its id, and with it its focus, while the
  // query narrows the list around it.
  const gui_core::Id id = kit_glue::id_with_str_index(popup, "option", index);
  const bool is_current = current == index;
  // A disabled row takes its space and senses hovering but no clicks, which still allows a tooltip
  // for a cut label.
  const gui_core::Response r = option.enabled ? ui.allocate_with_id(id, {ui.available_size().x, h},
                                                                     gui_core::Sense::clicks())
                                              : ui.enabled_scope(false, [&](gui_core::Ui& off) {
                                                  return off.allocate_with_id(id, {off.available_size().x, h},
                                                                              gui_core::Sense::hover());
                                                });
  if (scroll_to_current && is_current) ctx.request_scroll_to(r.rect);
  const std::string a11y_text = has_desc ? option.label + "\n" + *option.description : option.label;
  a11y::report_selectable(ui, r, a11y_text, is_current, option.enabled);

  gui_core::Painter p(ctx, ui.layer(), ui.clip_rect(), option.enabled && ui.is_enabled() ? 1.0f : 0.45f);
  const Rect rr = r.rect;
  const float cy = rr.center().y;
  const bool focused = r.has_focus && ctx.window_focused();
  // Hover and focus take precedence over the mark of the current row, which then loses its bar but
  // keeps its check icon and text colour.
  if (r.hovered || focused) {
    p.rect_filled(rr, CornerRadius::same(6), t.accent_soft);
  } else if (is_current) {
    p.rect_filled(rr, CornerRadius::same(6), t.accent_soft.gamma_multiply(0.55f));
    const float bar_h = std::max(h - 10.0f, 8.0f);
    p.rect_filled(Rect::from_min_size({rr.min.x + 1.25f, cy - bar_h * 0.5f}, {2.5f, bar_h}), CornerRadius::same(2),
                  t.accent);
  }
  if (focused) p.rect_stroke(rr.expand(-0.5f), CornerRadius::same(5), {1.0f, t.accent}, gui_core::StrokeKind::Inside);

  const Color32 content = is_current ? t.accent_strong : t.text;
  float x = rr.min.x + 8.0f;
  if (option.icon != kNoIcon) {
    icons::paint(option.icon, p, Rect::from_min_size({x + 7.5f - 7.5f, cy - 7.5f}, {15, 15}), content);
    x += 22.0f;
  }
  // The 24 points on the right are kept free in every row, not just the current one, so the text
  // does not shift when the check icon appears. At least 8 points remain for text.
  const float text_right = std::max(x + 8.0f, rr.max.x - 24.0f);
  gui_core::Painter tp = p.with_clip({{x, rr.min.y}, {text_right, rr.max.y}});
  const gui_core::FontId label_font{13.0f, gui_core::FontFamily::Proportional};
  const gui_core::FontId desc_font{11.0f, gui_core::FontFamily::Proportional};
  // Remembers whether the clip hides part of the text; the full text is then offered as a tooltip
  // at the end.
  bool cut = text::measure_width(p, option.label, label_font) > text_right - x;
  if (!has_desc) {
    text::paint_aligned(tp, Anchor::left_center(), option.label, label_font, {x, cy}, content);
  } else {
    text::paint_aligned(tp, Anchor::left_top(), option.label, label_font, {x, rr.min.y + 5.0f}, content);
    text::paint_aligned(tp, Anchor::left_top(), *option.description, desc_font, {x, rr.min.y + 22.0f}, t.text_muted);
    cut = cut || text::measure_width(p, *option.description, desc_font) > text_right - x;
  }
  if (is_current) {
    icons::paint(131, p, Rect::from_min_size({rr.max.x - 13.0f - 7.25f, cy - 7.25f}, {14.5f, 14.5f}), t.accent_strong);
  }

  bool changed = false;
  if (r.clicked && option.enabled && ui.is_enabled()) {
    // The comparison must come before the assignment. Clicking the current option closes the popup
    // too, but reports no change.
    changed = current != index;
    current = index;
    ctx.close_popup(popup);
  }
  if (option.enabled) button::consume_activation(ui, r);
  if (cut) ui.tooltip(r, has_desc ? option.label + "\n" + *option.description : option.label);
  return changed;
}

bool options_scroll(gui_core::Ui& ui, gui_core::Id popup, std::span<const SelectOption> options,
                    std::span<const std::size_t> kept, std::optional<std::size_t>& current, bool scroll_to_current) {
  bool changed = false;
  // The spacing is changed on a copy, so the style shared with the rest of the popup stays as it
  // is.
  auto style = std::make_shared<gui_core::Style>(ui.style());
  style->spacing.item_spacing.y = 2.0f;  // rows stack 2 points apart
  ui.scroll_area(kit_glue::hash_str(popup, "options-scroll"), 256.0f, [&](gui_core::Ui& list) {
    list.child_with_style({list.cursor(), list.max_rect().max}, style, [&](gui_core::Ui& rows) {
      // The call stands before the "||" on purpose: the other way round, the rows after a change
      // would be skipped and not drawn in that pass. The indices in kept must come from these same
      // options.
      for (std::size_t i : kept) changed = option_row(rows, popup, options[i], i, current, scroll_to_current) || changed;
    });
  });
  return changed;
}

Rect popup_frame(gui_core::Ui& area, const Theme& t, float popup_width,
                 const std::function<void(gui_core::Ui&)>& body) {
  // The shadow reaches beyond the area's own clip, which starts at the frame.
  gui_core::Painter p(area.ctx(), area.layer(), area.ctx().screen_rect());
  // The height is known only after the body has run, so shadow and fill are reserved now and set
  // later. The shadow comes first so that the fill covers it.
  const gui_core::ShapeSlot shadow = p.add_slot();
  const gui_core::ShapeSlot fill = p.add_slot();
  // The content is 14 points narrower than the popup width, but at least 80. A width of 220 gives
  // 206 of content and, with both margins, a frame of 216.
  const float content_w = std::max(popup_width - 14.0f, 80.0f);
  const Vec2 origin = area.cursor();
  const Vec2 inner{origin.x + kPopupMargin, origin.y + kPopupMargin};
  const gui_core::StylePtr style = area.style_ptr();
  float bottom = inner.y;
  area.child({inner, {inner.x + content_w, std::max(inner.y + 1.0f, area.max_rect().max.y)}}, [&](gui_core::Ui& c) {
    theme::scoped(t, c, style, [&](gui_core::Ui& scoped) {
      body(scoped);
      // A body that drew nothing leaves bottom at the inner top, so the frame is then just its two
      // margins high.
      if (scoped.min_rect().is_positive()) bottom = scoped.min_rect().max.y;
    });
  });
  const Rect frame{origin, {inner.x + content_w + kPopupMargin, bottom + kPopupMargin}};
  const gui_core::Shadow sh = t.dark ? gui_core::Shadow{0, 18, 44, 0, black(168)} : gui_core::Shadow{0, 14, 36, 0, black(36)};
  p.set_slot(shadow, {shadow_shape(frame, kPopupRadius, sh), {}});
  p.set_slot(fill, {gui_core::RectShape{frame, CornerRadius::same(10), t.raised, {1.0f, t.border},
                                        gui_core::StrokeKind::Inside, 0.0f},
                    {}});
  // Claims the frame with its margins in the area, as the body was laid out in a child that lies
  // inside them.
  area.allocate_rect(frame, gui_core::Sense::hover());
  return frame;
}

void paint_trigger(gui_core::Ui& ui, gui_core::Id id, Rect rect, ControlSize size, const SelectTrigger& s) {
  gui_core::Context& ctx = ui.ctx();
  const Theme t = theme::for_ui(ui);
  const bool enabled = ui.is_enabled();
  // An open popup counts as hovering, so the trigger stays lit while the pointer is in the list.
  const float hover = button::hover_emphasis(ctx, id, enabled && (s.open || s.hovered), t);
  gui_core::Painter p(ctx, ui.layer(), ui.clip_rect(), enabled ? 1.0f : 0.45f);
  const auto radius = CornerRadius::same(control_size::resolve(size, t) == ControlSize::Large ? 6 : 5);
  const Color32 base = t.dark ? color::mix(t.raised, t.hover, 0.72f) : t.raised;
  const Color32 fill = color::mix(base, t.hover, 0.7f * hover);
  const bool emphasis = s.focused || s.open;
  const gui_core::Stroke border = emphasis ? gui_core::Stroke{1.5f, t.accent}
                                           : gui_core::Stroke{1.0f, color::mix(base, t.border, t.dark ? 0.36f : 0.48f)};
  // A disabled trigger gets neither shadow nor focus ring, on top of the lower opacity of its
  // painter.
  if (enabled) {
    paint::shadow(p, rect, radius, button::control_shadow(t));
    if (emphasis) paint::focus_ring(p, rect, radius, t.accent);
  }
  p.rect_filled(rect, radius, fill);
  paint::top_highlight(p, rect, radius, white(t.dark ? 14 : 80));
  p.rect_stroke(rect, radius, border, gui_core::StrokeKind::Inside);

  const float cy = rect.center().y;
  float x = rect.min.x + 10.0f;
  const Color32 content = s.has_value ? t.text : t.text_muted;
  if (s.icon != kNoIcon) {
    icons::paint(s.icon, p, Rect::from_min_size({x + 7.0f - 7.5f, cy - 7.5f}, {15, 15}), content);
    x += 21.0f;
  }
  // Keeps 26 points free for the arrow, which covers 21 to 7 points from the right edge. The max
  // prevents a negative clip width on a very narrow trigger.
  gui_core::Painter tp = p.with_clip({{x, rect.min.y}, {std::max(x, rect.max.x - 26.0f), rect.max.y}});
  const gui_core::FontId font{control_size::text_size(size, t), gui_core::FontFamily::Proportional};
  text::paint_aligned(tp, Anchor::left_center(), s.text, font, {x, cy}, content);
  icons::paint(s.open ? 4 : 5, p, Rect::from_min_size({rect.max.x - 14.0f - 7.0f, cy - 7.0f}, {14, 14}), t.text_muted);
}

gui_core::Response show(gui_core::Ui& ui, const SelectOptions& o, std::optional<std::size_t>& current,
                        std::span<const SelectOption> options) {
  gui_core::Context& ctx = ui.ctx();
  const Theme t = theme::for_ui(ui);
  const gui_core::Id base = kit_glue::id_with_u64(ui.id(), o.id.value);
  const gui_core::Id popup = kit_glue::hash_str(base, "popup");
  const bool enabled = ui.is_enabled();
  // Closed here so that a popup left open does not come back once the control is enabled again.
  if (!enabled) ctx.close_popup(popup);

  // The minimum is applied last, so the trigger is 72 wide even where less space is available.
  const float width = std::max(72.0f, std::min(ui.available_size().x, o.width.value_or(180.0f)));
  const float height = control_size::height(o.size, t);
  gui_core::Response r = ui.allocate_with_id(base, {width, height}, gui_core::Sense::clicks());

  // An index past the end, as after the list has shrunk, shows the prompt like an unset one. The
  // stored index itself is not changed by this.
  const bool valid = current && *current < options.size();
  std::string shown;
  Icon icon = o.icon;
  if (valid) {
    shown = options[*current].label;
    if (options[*current].icon != kNoIcon) icon = options[*current].icon;
  } else {
    shown = o.prompt ? *o.prompt : std::string(kit_text(ctx, "select.prompt"));
  }
  a11y::report_select(ui, r, shown);

  bool opening = false;
  if (enabled && r.clicked) {
    if (ctx.is_popup_open(popup)) {
      ctx.close_popup(popup);
    } else {
      // Inside a popover the list belongs to the popover's chain.
      gui_core::popup::open(ui, popup);
      // True only in the pass that opens the popup: the search input is focused once then and can
      // lose the focus later. The query is cleared so that the list opens in full.
      opening = true;
      if (o.query != nullptr) o.query->clear();
    }
    button::consume_activation(ui, r);
  }

  const float screen_w = ctx.screen_size().x;
  // The list is at least 220 wide by default and wider under a wider trigger. The screen limits
  // it: on a screen 200 wide it gets 176.
  const float popup_w = std::min(o.popup_width.value_or(std::max(width, 220.0f)), std::max(screen_w - 24.0f, 140.0f));
  bool changed = false;
  if (enabled && ctx.is_popup_open(popup)) {
    const Rect trigger = r.rect;
    Vec2 pos{trigger.min.x, trigger.max.y + 4.0f};
    const std::optional<Vec2> known_size = ctx.area_size(popup);
    // Goes above the trigger only if it overflows below and fits above. On a screen 600 high, with
    // a trigger from 500 to 528 and a list 200 high, 532 + 200 passes 596, so it moves to 296.
    // Without a known size it starts below.
    if (const auto& known = known_size;
        known && pos.y + known->y > ctx.screen_size().y - 4.0f && trigger.min.y - 4.0f - known->y >= 0.0f) {
      pos.y = trigger.min.y - 4.0f - known->y;
    }
    // std::clamp needs its upper bound not to be under the lower one, which the inner max ensures
    // on narrow screens.
    pos.x = std::clamp(pos.x, 4.0f, std::max(4.0f, screen_w - popup_w - 4.0f));
    // Filled in by the callback and used after show_area for the highlight and the test for clicks
    // outside.
    Rect frame;
    const gui_core::StylePtr region_style = ui.style_ptr();
    ctx.show_area(popup, gui_core::Order::Foreground, pos, [&](gui_core::Ui& area) {
      area.set_style(region_style);
      frame = popup_frame(area, t, popup_w, [&](gui_core::Ui& body) {
        if (o.query != nullptr) {
          body.add_space(2.0f);
          body.horizontal([&](gui_core::Ui& row) {
            SearchFieldOptions so;
            so.id = kit_glue::hash_str(popup, "search");
            so.query = o.query;
            so.width = std::max(row.available_size().x - 4.0f, 72.0f);
            so.placeholder = o.search_placeholder;
            so.clear_label = o.clear_label ? *o.clear_label : std::string(kit_text(ctx, "search.clear"));
            so.size = ControlSize::Small;
            search_field::show(row, so);
            // The id must come from row, the Ui that search_field::show was given; from body it
            // would differ if the two have different ids.
            if (opening) ctx.request_focus(search_field::ids(row, so.id).input);
          });
          body.add_space(3.0f);
          const float y = body.cursor().y + 0.5f;
          body.painter().line_segment({body.max_rect().min.x, y}, {body.max_rect().max.x, y}, {1.0f, t.border});
          body.allocate({body.max_rect().width(), 1.0f}, gui_core::Sense::hover());
          body.add_space(2.0f);
        }
        // Runs after the search field, so the list already reflects a letter typed in this pass.
        // The keys follow before the rows, so the new choice is highlighted at once.
        const std::vector<std::size_t> kept = filter(options, o.query != nullptr ? *o.query : std::string_view());
        const PopupKeys keys = popup_keys(ctx, options, kept, current);
        changed = changed || keys.changed;
        if (keys.close) ctx.close_popup(popup);
        if (!kept.empty()) {
          // The call comes first here as well, or a change made by key would keep the list from
          // being drawn in this pass.
          changed = options_scroll(body, popup, options, kept, current, keys.scroll_to_current) || changed;
        } else {
          body.add_space(8.0f);
          const std::string_view empty = o.empty_text ? std::string_view(*o.empty_text) : kit_text(ctx, "select.empty");
          const gui_core::FontId font{12.0f, gui_core::FontFamily::Proportional};
          gui_core::Painter bp = body.painter();
          const float h = text::layout_line(bp, empty, font)->size().y;
          const Rect line = Rect::from_min_size(body.cursor(), {body.max_rect().width(), h});
          text::paint_aligned(bp, Anchor::center_center(), empty, font, line.center(), t.text_muted);
          body.allocate_rect(line, gui_core::Sense::hover());
          body.add_space(8.0f);
        }
      });
    });
    // Placement uses the size of the last frame; draw again once it changed.
    if (ctx.area_size(popup) != known_size) ctx.request_repaint();
    gui_core::Painter top(ctx, {gui_core::Order::Foreground, popup}, ctx.screen_rect());
    paint::top_highlight(top, frame, CornerRadius::same(10), white(t.dark ? 24 : 150));

    const PrimaryButtonSummary clicks = input::primary_press_release(ctx);
    // The trigger is left out because its own click toggles the popup. Closing on the press would
    // let the click that follows open it again.
    if (clicks.pressed && !frame.contains(clicks.press_pos) && !trigger.contains(clicks.press_pos)) {
      ctx.close_popup(popup);
    }
    // A focused search field has taken its Escape already. With a query typed, the first press
    // clears it, the second gives up the field's focus, and the third closes the popup here.
    if (input::consume_escape(ctx, ctx.viewport_id())) ctx.close_popup(popup);
  }

  if (ui.is_rect_visible(r.rect)) {
    SelectTrigger s;
    s.hovered = r.hovered;
    s.focused = r.has_focus && ctx.window_focused();
    s.open = ctx.is_popup_open(popup);
    s.has_value = valid;
    s.icon = icon;
    s.text = shown;
    paint_trigger(ui, base, r.rect, o.size, s);
  }
  if (changed) r.mark_changed();
  return r;
}

// Variant for callers whose choice is never unset. An index past the end is clamped, written back
// and marked as changed even without user input: 7 with three options becomes 2. With no options
// the index stays as it was.
gui_core::Response show_index(gui_core::Ui& ui, const SelectOptions& o, std::size_t& index,
                              std::span<const SelectOption> options) {
  std::optional<std::size_t> current;
  if (!options.empty()) current = std::min(index, options.size() - 1);
  gui_core::Response r = show(ui, o, current, options);
  if (current && *current != index) {
    index = *current;
    r.mark_changed();
  }
  return r;
}

}  // namespace arvel_kit::select
