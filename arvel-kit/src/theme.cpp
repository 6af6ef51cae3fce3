/*
 * Turns a packed request into a theme, installs it as the GUI style, and lets widgets recover it
 * later. Each frame resolves the request, installs the result if something differs, and gives the
 * root the style now in force. Installing records the theme together with its style pointer in
 * context memory; lookups compare that recorded style with the live one, so local style changes
 * show up in the theme they return. Writing a theme to a style and reading it back must use the
 * same fields for the same colours. Shared styles are copied before being edited.
 */
#include "arvel_kit/theme.hpp"

#include <cmath>
#include <limits>

#include "base_core/num.hpp"

namespace arvel_kit::theme {
namespace {

using gui_core::CornerRadius;
using gui_core::Stroke;
using gui_core::Style;
using gui_core::Visuals;
namespace num = base_core::num;

// The narrowing casts drop the higher bits, so 0x4F5DF0 splits into 0x4F, 0x5D and 0xF0.
constexpr Color32 hex(std::uint32_t rgb) {
  return Color32::from_rgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                           static_cast<std::uint8_t>(rgb));
}

std::uint8_t mix_channel(std::uint8_t a, std::uint8_t b, float t) {
  // Example: 21 and 79 at 0.14 give 18.06 + 11.06 = 29.12, stored as 29. A factor outside 0 to 1
  // is caught by the clamp below.
  const float v = static_cast<float>(a) * (1.0f - t) + static_cast<float>(b) * t;
  return num::round_to<std::uint8_t>(num::clamp_pass_nan(v, 0.0f, 255.0f));
}

// Premultiplied source-over.
Color32 over(Color32 src, Color32 dst) {
  auto ch = [&](std::uint8_t s, std::uint8_t d) {
    // The source is already multiplied by its alpha, so just the destination is scaled; adding 127
    // rounds the division. An opaque source comes out unchanged. The cap guards against a source
    // whose channels exceed its alpha.
    const unsigned scaled = (static_cast<unsigned>(d) * (255u - src.a) + 127u) / 255u;
    return static_cast<std::uint8_t>(std::min(255u, scaled + s));
  };
  return {ch(src.r, dst.r), ch(src.g, dst.g), ch(src.b, dst.b), ch(src.a, dst.a)};
}

// Alpha is scaled along with the colours, which keeps a premultiplied colour consistent. The added
// 0.5 makes the cast round to nearest: 79 at 0.14 is 11.06 and becomes 11.
Color32 scale_all(Color32 c, float f) {
  auto ch = [f](std::uint8_t v) {
    const float x = static_cast<float>(v) * f + 0.5f;
    return num::saturating_cast<std::uint8_t>(num::clamp_pass_nan(x, 0.0f, 255.0f));
  };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

// Has to agree with the factors written out in dark_defaults and light_defaults, or choosing the
// default accent would shift the soft colour.
float soft_factor(bool dark) { return dark ? 0.14f : 0.08f; }

struct AccentRow {
  std::uint32_t dark_accent, dark_strong, light_accent, light_strong;
};
// Indexed by the Accent value. The first row repeats the accents of the two default themes and
// also serves as the fallback.
constexpr AccentRow kAccents[] = {
    {0x4F5DF0, 0x94A3FF, 0x4353FF, 0x3442D4},
    {0x0F847C, 0x5EEAD4, 0x0B7872, 0x085C58},
    {0xCC4E12, 0xFDBA74, 0xC6480E, 0x9C3608},
    {0x4C505E, 0xD6DAE4, 0x2C2F38, 0x282B34},
};

// The record of the installed theme, read by every component of every pass.
gui_core::Id installed_id() {
  // Built on the first call and reused, which spares rebuilding the id on each lookup.
  static const gui_core::Id id = gui_core::Id::from_str(kInstalledId);
  return id;
}

bool time_changed(float a, float b) {
  const bool an = std::isnan(a);
  const bool bn = std::isnan(b);
  // NaN never equals itself, so a plain comparison would report a change between two NaN times.
  if (an || bn) return an != bn;
  return a != b;
}

// The arguments come strokes first, while the struct takes the fills first; keep the reordering in
// mind when editing callers.
gui_core::WidgetVisuals state(Stroke bg, Stroke fg, Color32 fill, Color32 weak, std::uint8_t radius) {
  return {fill, weak, bg, fg, CornerRadius::same(radius), 0.0f};
}

}  // namespace

// The result is opaque, because the alpha of both inputs is ignored.
Color32 mix(Color32 a, Color32 b, float t) {
  return Color32::from_rgb(mix_channel(a.r, b.r, t), mix_channel(a.g, b.g, t), mix_channel(a.b, b.b, t));
}

Theme dark_defaults() {
  Theme t;
  t.bg = hex(0x0E0F14);
  t.surface = hex(0x15171E);
  t.raised = hex(0x1D202A);
  t.text = hex(0xF4F5FA);
  t.text_muted = hex(0x9CA2B2);
  t.border = hex(0x2D313F);
  t.accent = hex(0x4F5DF0);
  t.accent_strong = hex(0x94A3FF);
  t.on_accent = hex(0xFFFFFF);
  t.accent_soft = mix(t.surface, t.accent, 0.14f);
  t.hover = hex(0x262A36);
  t.danger = hex(0xFA786C);
  t.success = hex(0x34D399);
  t.warning = hex(0xFBBF24);
  t.reduced_motion = false;
  t.dark = true;
  t.comfortable = true;
  return t;
}

Theme light_defaults() {
  Theme t;
  t.bg = hex(0xF8F9FC);
  t.surface = hex(0xF0F2F7);
  t.raised = hex(0xFFFFFF);
  t.text = hex(0x17191F);
  t.text_muted = hex(0x5C616E);
  t.border = hex(0xDFE3EC);
  t.accent = hex(0x4353FF);
  t.accent_strong = hex(0x3442D4);
  t.on_accent = hex(0xFFFFFF);
  t.accent_soft = mix(t.surface, t.accent, 0.08f);
  t.hover = hex(0xE8EBF3);
  t.danger = hex(0xB91C1C);
  t.success = hex(0x0A7248);
  t.warning = hex(0xA44800);
  t.reduced_motion = false;
  t.dark = false;
  t.comfortable = true;
  return t;
}

Theme with_accent(Theme t, Accent accent) {
  auto index = static_cast<std::size_t>(accent);
  if (index >= std::size(kAccents)) index = 0;  // the request word can carry anything
  const AccentRow& row = kAccents[index];
  t.accent = hex(t.dark ? row.dark_accent : row.light_accent);
  t.accent_strong = hex(t.dark ? row.dark_strong : row.light_strong);
  t.on_accent = hex(0xFFFFFF);
  // The soft colour is derived from the accent, so it must be mixed again after the accent
  // changes.
  t.accent_soft = mix(t.surface, t.accent, soft_factor(t.dark));
  return t;
}

// Bit 0 is comfortable spacing, bit 8 reduced motion, bits 16 to 23 the appearance and bits 24 to
// 31 the accent. Appearance 0 follows the system, 1 is light and other values are dark. For
// example, 0x02010001 means accent row 2, light, comfortable, with motion.
Theme resolve(ThemeRequest request, const gui_core::Context& ctx) {
  const auto appearance = static_cast<std::uint8_t>(request >> 16);
  bool dark = appearance != 1;
  if (appearance == 0) dark = ctx.system_theme() == gui_core::Theme::Dark;
  Theme t = dark ? dark_defaults() : light_defaults();
  t.comfortable = (request & 1u) != 0;
  t.reduced_motion = (request & (1u << 8)) != 0;
  // Comes last because the accent choice depends on the dark flag and surface colour set above.
  return with_accent(t, static_cast<Accent>(static_cast<std::uint8_t>(request >> 24)));
}

void apply_to_style(const Theme& t, Style& style) {
  // Saved because the fresh visuals below would otherwise reset it; the coverage mode alone is
  // then overridden.
  const gui_core::TextRendering text = style.visuals.text_rendering;
  Visuals v = t.dark ? Visuals::dark() : Visuals::light();
  v.text_rendering = text;
  v.text_rendering.coverage = gui_core::CoverageMode::Linear;
  v.panel_fill = t.bg;
  v.window_fill = t.raised;
  v.extreme_bg_color = t.raised;
  v.text_edit_bg_color = t.raised;
  v.faint_bg_color = t.surface;
  v.override_text_color = t.text;
  v.weak_text_color = t.text_muted;
  v.window_stroke = {1.0f, t.border};
  v.window_corner_radius = CornerRadius::same(10);
  v.menu_corner_radius = CornerRadius::same(10);
  const Color32 shadow = Color32::from_rgba_premultiplied(0, 0, 0, t.dark ? 150 : 38);
  const auto blur = static_cast<std::uint8_t>(t.dark ? 36 : 30);
  v.window_shadow = {0, 10, blur, 0, shadow};
  v.popup_shadow = {0, static_cast<std::int8_t>(t.dark ? 14 : 10), blur, 0, shadow};
  v.selection = {t.accent, {1.0f, t.on_accent}};
  v.hyperlink_color = t.accent_strong;
  v.error_fg_color = t.danger;
  v.warn_fg_color = t.warning;
  v.text_cursor = {1.5f, t.accent_strong};
  v.emphasis_stroke = {1.5f, t.accent_strong};
  v.emphasis_weak_stroke = {1.0f, t.text_muted};
  v.slider_trailing_fill = true;

  v.widgets.noninteractive.bg_stroke = {1.0f, t.border};
  v.widgets.noninteractive.fg_stroke = {1.0f, t.text};
  v.widgets.inactive = state({1.0f, mix(t.surface, t.border, 0.55f)}, {1.25f, t.text}, t.surface,
                             mix(t.surface, t.hover, 0.35f), 6);
  v.widgets.hovered = state({1.0f, mix(t.border, t.accent, 0.55f)}, {1.5f, t.accent_strong},
                            mix(t.surface, t.accent, t.dark ? 0.14f : 0.06f),
                            mix(t.raised, t.accent, t.dark ? 0.14f : 0.07f), 6);
  v.widgets.active = state({1.0f, t.accent}, {1.5f, t.accent_strong}, t.accent_soft, t.accent_soft, 6);
  v.widgets.open = state({1.0f, t.accent}, {1.5f, t.accent_strong}, t.accent_soft, t.accent_soft, 6);
  style.visuals = v;

  auto& s = style.spacing;
  const bool c = t.comfortable;
  s.item_spacing = c ? gui_core::Vec2{8, 8} : gui_core::Vec2{6, 4};
  s.button_padding = c ? gui_core::Vec2{10, 5} : gui_core::Vec2{8, 3};
  // from_style recognises comfortable spacing by a height of at least 28, so these two values must
  // stay on either side of that limit.
  s.interact_size_y = c ? 28.0f : 24.0f;
  s.icon_width = c ? 16.0f : 14.0f;
  s.icon_width_inner = c ? 10.0f : 8.0f;
  s.icon_spacing = c ? 8.0f : 6.0f;
  s.menu_margin = 5.0f;
  s.slider_rail_height = 3.0f;
  s.tooltip_delay = 0.45f;
  s.scroll = gui_core::ScrollStyle::floating_thin();
  s.scroll.bar_width = 10.0f;
  s.scroll.floating_width = 2.0f;
  s.scroll.floating_allocated_width = 6.0f;
  s.scroll.handle_min_length = 12.0f;
  s.scroll.bar_inner_margin = 4.0f;
  s.scroll.bar_outer_margin = 0.0f;

  if (t.reduced_motion) {
    // A zero duration and infinite scroll speed make changes immediate. from_style reads reduced
    // motion back from this zero.
    style.animation_time = 0.0f;
    style.scroll_animation = {std::numeric_limits<float>::infinity(), 0.0f, 0.0f};
  } else {
    style.animation_time = 0.14f;
    style.scroll_animation = {1000.0f, 0.1f, 0.3f};
  }
}

void write_style(gui_core::Context& ctx, const std::function<void(gui_core::StyleSlots&)>& f) { ctx.write_style(f); }

// Copies the current text rendering into both the dark and the light slot, so it stays the same
// when the mode changes, then sets the preferred mode.
void apply_style_overrides(gui_core::Context& ctx, bool light) {
  const gui_core::TextRendering text = ctx.style()->visuals.text_rendering;
  write_style(ctx, [&](gui_core::StyleSlots& slots) {
    for (gui_core::StylePtr* slot : {&slots.dark, &slots.light}) {
      // A slot that already agrees keeps its pointer, which avoids a needless copy.
      if ((*slot)->visuals.text_rendering == text) continue;
      auto copy = std::make_shared<Style>(**slot);  // shared styles are never changed in place
      copy->visuals.text_rendering = text;
      *slot = std::move(copy);
    }
    slots.preference = light ? gui_core::ThemePreference::Light : gui_core::ThemePreference::Dark;
  });
}

void install(const Theme& t, gui_core::Context& ctx) {
  const gui_core::Id key = installed_id();
  const auto record = ctx.memory().read<InstalledTheme>(key);
  const gui_core::StylePtr current = ctx.style();
  const bool mode_matches = (ctx.theme() == gui_core::Theme::Dark) == t.dark;
  // All three must hold: same mode, same theme, and the very style object installed last time. If
  // other code has set a different style, the pointers differ and the theme is installed again.
  if (mode_matches && record && record->theme == t && record->style == current) return;
  // Starting from the current style preserves settings that apply_to_style does not write.
  auto next = std::make_shared<Style>(*current);
  apply_to_style(t, *next);
  // Runs while the old style is still in force, since it reads the text rendering from there.
  apply_style_overrides(ctx, !t.dark);
  gui_core::StylePtr shared = next;
  ctx.set_style(shared);
  // Holding the pointer keeps the style alive, so its address cannot be reused and the pointer
  // comparison above stays reliable.
  ctx.memory().write<InstalledTheme>(key, InstalledTheme{shared, t});
}

Theme apply_each_frame(ThemeRequest request, gui_core::Ui& root) {
  const Theme t = resolve(request, root.ctx());
  install(t, root.ctx());
  // The root existed before the install and needs the new style handed to it for this pass.
  root.set_style(root.ctx().style());
  return t;
}

// Rebuilds a theme from a style alone. Success is not read from the style and keeps its default.
// Hover does not survive a round trip, since apply_to_style stores a mix of raised and accent in
// that field; reconcile avoids this by copying just the fields that changed.
Theme from_style(const Style& style) {
  const Visuals& v = style.visuals;
  Theme t = v.dark_mode ? dark_defaults() : light_defaults();
  t.bg = v.panel_fill;
  // The faint colour may be translucent, so it is laid over the panel to get the colour actually
  // seen.
  t.surface = over(v.faint_bg_color, v.panel_fill);
  t.raised = v.window_fill;
  t.text = v.text_color();
  t.text_muted = v.weak_text();
  t.border = v.widgets.noninteractive.bg_stroke.color;
  t.accent = v.selection.bg_fill;
  t.accent_strong = v.hyperlink_color;
  t.on_accent = v.selection.stroke.color;
  t.accent_soft = over(scale_all(t.accent, soft_factor(v.dark_mode)), t.surface);
  t.hover = v.widgets.hovered.weak_bg_fill;
  t.danger = v.error_fg_color;
  t.warning = v.warn_fg_color;
  t.reduced_motion = style.animation_time <= 0.0f;
  t.comfortable = style.spacing.interact_size_y >= 28.0f;
  return t;
}

// Starts from the recorded theme and takes over the colours in which the live style departs from
// the installed one, leaving the rest exact.
Theme reconcile(const Theme& theme_in, const Style& installed, const Style& live) {
  // The style in force is the one installed: nothing to reconcile.
  if (&installed == &live) return theme_in;
  const Visuals& iv = installed.visuals;
  const Visuals& lv = live.visuals;
  // After a switch between dark and light the recorded colours no longer apply, so the theme is
  // rebuilt from the live style.
  if (iv.dark_mode != lv.dark_mode) return from_style(live);
  Theme t = theme_in;
  const bool faint_changed = lv.faint_bg_color != iv.faint_bg_color;
  const bool panel_changed = lv.panel_fill != iv.panel_fill;
  const bool faint_translucent = lv.faint_bg_color.a != 255;
  if (panel_changed) t.bg = lv.panel_fill;
  // A translucent faint colour lets the panel through, so a new panel colour changes the surface
  // too. With an opaque one the surface stays as it was.
  if (faint_changed || (panel_changed && faint_translucent)) t.surface = over(lv.faint_bg_color, lv.panel_fill);

  if (lv.window_fill != iv.window_fill) t.raised = lv.window_fill;
  if (lv.text_color() != iv.text_color()) t.text = lv.text_color();
  if (lv.weak_text() != iv.weak_text()) t.text_muted = lv.weak_text();
  if (lv.widgets.noninteractive.bg_stroke.color != iv.widgets.noninteractive.bg_stroke.color) {
    t.border = lv.widgets.noninteractive.bg_stroke.color;
  }
  if (lv.hyperlink_color != iv.hyperlink_color) t.accent_strong = lv.hyperlink_color;
  if (lv.selection.stroke.color != iv.selection.stroke.color) t.on_accent = lv.selection.stroke.color;
  if (lv.widgets.hovered.weak_bg_fill != iv.widgets.hovered.weak_bg_fill) t.hover = lv.widgets.hovered.weak_bg_fill;
  if (lv.error_fg_color != iv.error_fg_color) t.danger = lv.error_fg_color;
  if (lv.warn_fg_color != iv.warn_fg_color) t.warning = lv.warn_fg_color;
  if (time_changed(live.animation_time, installed.animation_time)) t.reduced_motion = live.animation_time <= 0.0f;

  // The soft accent depends on both surface and accent, so it is recomputed when either may have
  // moved. This has to follow the surface update above.
  if (faint_changed || lv.selection.bg_fill != iv.selection.bg_fill || (panel_changed && faint_translucent)) {
    t.accent = lv.selection.bg_fill;
    t.accent_soft = mix(t.surface, t.accent, soft_factor(t.dark));
  }
  return t;
}

// Walks from the given Ui outwards, so the nearest scoped theme wins; a tag holding another type
// is passed over. Next comes the installed record, and last the style itself. Comparing with this
// Ui's own style picks up changes made just for it.
Theme for_ui(const gui_core::Ui& ui) {
  for (const gui_core::Ui* r = &ui; r != nullptr; r = r->parent()) {
    if (const std::any* tag = r->own_tag(kScopedTag)) {
      if (const auto* scoped = std::any_cast<ScopedTheme>(tag)) {
        return reconcile(scoped->theme, *scoped->style, ui.style());
      }
    }
  }
  const auto record = ui.ctx().memory().read<InstalledTheme>(installed_id());
  if (record && record->style) return reconcile(record->theme, *record->style, ui.style());
  return from_style(ui.style());
}

// There is no Ui to walk here, so scoped themes are not seen.
Theme for_ctx(const gui_core::Context& ctx) {
  const gui_core::StylePtr live = ctx.style();
  const auto record = ctx.memory().read<InstalledTheme>(installed_id());
  if (record && record->style) return reconcile(record->theme, *record->style, *live);
  return from_style(*live);
}

Color32 tone_color(const Theme& t, Tone tone) {
  switch (tone) {
    case Tone::Info: return t.accent_strong;
    case Tone::Success: return t.success;
    case Tone::Warning: return t.warning;
    case Tone::Danger: return t.danger;
    case Tone::Neutral:
    case Tone::None: break;
  }
  // Neutral, None and values outside the enum end up here.
  return t.text_muted;
}

// Info is the one tone whose fill differs from its foreground: the plain accent instead of the
// strong one.
Color32 tone_fill(const Theme& t, Tone tone) { return tone == Tone::Info ? t.accent : tone_color(t, tone); }

}  // namespace arvel_kit::theme
