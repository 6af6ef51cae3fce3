/*
 * Holds the built-in colour themes and scroll bar presets, together with the fallback rules that
 * pick a font or a weakened text colour. Presets are layered: light() starts from dark() and
 * floating_thin() from thin(), so a value changed in the base also reaches the derived preset
 * unless it is set again there. The lookups leave the style unchanged and end in a fallback or an
 * empty optional.
 */
#include "gui_core/style.hpp"

#include "base_core/num.hpp"

namespace gui_core {
namespace {
constexpr Color32 gray(std::uint8_t v) { return Color32::from_rgb(v, v, v); }
}  // namespace

// Scales alpha along with the colour channels, which keeps a premultiplied colour consistent. With
// f = 0.5, (200, 100, 50, 200) becomes (100, 50, 25, 100).
Color32 Color32::gamma_multiply(float f) const {
  // Written as a negated comparison so that NaN, like any factor of 1 or more, returns the colour
  // unchanged. No product below can then exceed 255.
  if (!(f < 1.0f)) return *this;
  if (!(f > 0.0f)) return {};
  auto m = [f](std::uint8_t c) { return base_core::num::round_to<std::uint8_t>(static_cast<float>(c) * f); };
  return {m(r), m(g), m(b), m(a)};
}

// An explicit weak colour is used as it stands; weak_text_alpha applies only to the colour derived
// from text_color().
Color32 Visuals::weak_text() const {
  if (weak_text_color) return *weak_text_color;
  return text_color().gamma_multiply(weak_text_alpha);
}

Visuals Visuals::dark() {
  Visuals v;
  v.dark_mode = true;
  // Values are matched by position here and in the rows below, so two swapped entries of the same
  // type still compile but change the look.
  v.widgets.noninteractive = {gray(27), gray(27), {1, gray(60)}, {1, gray(140)}, CornerRadius::same(2), 0};
  v.widgets.inactive = {gray(60), gray(60), {0, {}}, {1, gray(180)}, CornerRadius::same(2), 0};
  v.widgets.hovered = {gray(70), gray(70), {1, gray(150)}, {1.5f, gray(240)}, CornerRadius::same(3), 1};
  v.widgets.active = {gray(55), gray(55), {1, gray(255)}, {2, gray(255)}, CornerRadius::same(2), 1};
  v.widgets.open = {gray(45), gray(27), {1, gray(60)}, {1, gray(210)}, CornerRadius::same(2), 0};
  v.selection = {Color32::from_rgb(0, 92, 128), {1, Color32::from_rgb(192, 222, 255)}};
  v.hyperlink_color = Color32::from_rgb(90, 170, 255);
  // Alpha is 0 while the colour is not: under premultiplied blending this adds 5 to each channel
  // beneath, turning gray 27 into 32.
  v.faint_bg_color = Color32::from_rgba_premultiplied(5, 5, 5, 0);
  v.extreme_bg_color = gray(10);
  v.warn_fg_color = Color32::from_rgb(255, 143, 0);
  v.error_fg_color = Color32::from_rgb(255, 0, 0);
  v.window_fill = gray(27);
  v.window_stroke = {1, gray(60)};
  v.window_corner_radius = CornerRadius::same(6);
  v.menu_corner_radius = CornerRadius::same(6);
  v.window_shadow = {10, 20, 15, 0, Color32::from_rgba_premultiplied(0, 0, 0, 96)};
  v.popup_shadow = {6, 10, 8, 0, Color32::from_rgba_premultiplied(0, 0, 0, 96)};
  v.panel_fill = gray(27);
  v.text_cursor = {2, Color32::from_rgb(192, 222, 255)};
  v.emphasis_stroke = {2, Color32::from_rgb(192, 222, 255)};
  v.emphasis_weak_stroke = {2, Color32::from_rgb(96, 111, 128)};
  return v;
}

Visuals Visuals::light() {
  // Only the two corner radii set by dark() survive to the end; the other values it sets are
  // replaced below. A new colour added to dark() therefore needs a light counterpart here.
  Visuals v = dark();
  v.dark_mode = false;
  v.widgets.noninteractive = {gray(248), gray(248), {1, gray(190)}, {1, gray(80)}, CornerRadius::same(2), 0};
  v.widgets.inactive = {gray(230), gray(230), {0, {}}, {1, gray(60)}, CornerRadius::same(2), 0};
  v.widgets.hovered = {gray(220), gray(220), {1, gray(105)}, {1.5f, gray(0)}, CornerRadius::same(3), 1};
  v.widgets.active = {gray(165), gray(165), {1, gray(0)}, {2, gray(0)}, CornerRadius::same(2), 1};
  v.widgets.open = {gray(220), gray(220), {1, gray(160)}, {1, gray(0)}, CornerRadius::same(2), 0};
  v.selection = {Color32::from_rgb(144, 209, 255), {1, Color32::from_rgb(0, 83, 125)}};
  v.hyperlink_color = Color32::from_rgb(0, 155, 255);
  v.faint_bg_color = Color32::from_rgba_premultiplied(0, 0, 0, 0);
  v.extreme_bg_color = gray(255);
  v.warn_fg_color = Color32::from_rgb(255, 100, 0);
  v.error_fg_color = Color32::from_rgb(255, 0, 0);
  v.window_fill = gray(248);
  v.window_stroke = {1, gray(190)};
  v.window_shadow = {10, 20, 15, 0, Color32::from_rgba_premultiplied(0, 0, 0, 25)};
  v.popup_shadow = {6, 10, 8, 0, Color32::from_rgba_premultiplied(0, 0, 0, 25)};
  v.panel_fill = gray(248);
  v.text_cursor = {2, Color32::from_rgb(0, 83, 125)};
  v.emphasis_stroke = {2, Color32::from_rgb(0, 83, 125)};
  v.emphasis_weak_stroke = {2, Color32::from_rgb(128, 170, 200)};
  return v;
}

std::optional<FontId> TextStyles::find(std::string_view name) const {
  const auto it = named.find(name);
  if (it == named.end()) return std::nullopt;
  return it->second;
}

// Tries override_font, then the named text style, then the caller's fallback. A style name missing
// from text_styles falls through to the fallback instead of failing.
FontId Style::font_or(FontId fallback) const {
  if (override_font) return *override_font;
  if (override_text_style)
    if (const auto f = text_styles.find(*override_text_style)) return *f;
  return fallback;
}

ScrollStyle ScrollStyle::thin() {
  ScrollStyle s;
  s.floating = false;
  s.bar_width = 10.0f;
  s.floating_allocated_width = 0.0f;
  s.dormant_background_opacity = 1.0f;
  s.dormant_handle_opacity = 1.0f;
  s.active_background_opacity = 1.0f;
  s.active_handle_opacity = 1.0f;
  s.interact_background_opacity = 0.6f;
  s.interact_handle_opacity = 0.6f;
  return s;
}

// The bar width stays at the 10 set by thin(), while the allocated width rises from 0 to 6.
ScrollStyle ScrollStyle::floating_thin() {
  ScrollStyle s = thin();
  s.floating = true;
  s.floating_allocated_width = 6.0f;
  return s;
}

}  // namespace gui_core
