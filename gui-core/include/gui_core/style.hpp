#pragma once
// The toolkit's style: visual settings (colours, strokes, radii, shadows),
// spacing and interaction sizes, and animation timing. A context holds one
// style per light/dark preference and shares them by reference count.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gui_core/geometry.hpp"
#include "gui_core/painter.hpp"

namespace gui_core {

enum class Theme : std::uint8_t { Dark, Light };
enum class ThemePreference : std::uint8_t { Dark, Light, System };

// How glyph coverage becomes alpha, and the options beside it.
enum class CoverageMode : std::uint8_t { Linear, Gamma, TwoCoverageMinusSquare };
struct TextRendering {
  CoverageMode coverage = CoverageMode::Gamma;
  bool hinting = true;
  float gamma = 1.0f;
  friend bool operator==(const TextRendering&, const TextRendering&) = default;
};

struct WidgetVisuals {
  Color32 bg_fill;
  Color32 weak_bg_fill;
  Stroke bg_stroke;
  Stroke fg_stroke;
  CornerRadius corner_radius;
  float expansion = 0.0f;
  friend bool operator==(const WidgetVisuals&, const WidgetVisuals&) = default;
};

struct WidgetStates {
  WidgetVisuals noninteractive;
  WidgetVisuals inactive;
  WidgetVisuals hovered;
  WidgetVisuals active;
  WidgetVisuals open;
  friend bool operator==(const WidgetStates&, const WidgetStates&) = default;
};

struct Selection {
  Color32 bg_fill;
  Stroke stroke;
  friend bool operator==(const Selection&, const Selection&) = default;
};

struct Visuals {
  bool dark_mode = true;
  TextRendering text_rendering;
  std::optional<Color32> override_text_color;
  std::optional<Color32> weak_text_color;
  float weak_text_alpha = 0.6f;
  WidgetStates widgets;
  Selection selection;
  Color32 hyperlink_color;
  Color32 faint_bg_color;
  Color32 extreme_bg_color;
  std::optional<Color32> text_edit_bg_color;
  Color32 warn_fg_color;
  Color32 error_fg_color;
  Color32 window_fill;
  Stroke window_stroke;
  CornerRadius window_corner_radius;
  CornerRadius menu_corner_radius;
  Shadow window_shadow;
  Shadow popup_shadow;
  Color32 panel_fill;
  Stroke text_cursor;
  // Strokes for focused text and the weaker emphasis beside it.
  Stroke emphasis_stroke;
  Stroke emphasis_weak_stroke;
  bool slider_trailing_fill = false;

  Color32 text_color() const { return override_text_color.value_or(widgets.noninteractive.fg_stroke.color); }
  Color32 weak_text() const;

  static Visuals dark();
  static Visuals light();
  friend bool operator==(const Visuals&, const Visuals&) = default;
};

struct ScrollStyle {
  bool floating = true;
  float bar_width = 10.0f;
  float handle_min_length = 12.0f;
  float bar_inner_margin = 4.0f;
  float bar_outer_margin = 0.0f;
  float floating_width = 2.0f;
  float floating_allocated_width = 6.0f;
  float dormant_background_opacity = 0.0f;
  float active_background_opacity = 0.4f;
  float interact_background_opacity = 0.7f;
  float dormant_handle_opacity = 0.0f;
  float active_handle_opacity = 0.6f;
  float interact_handle_opacity = 1.0f;
  static ScrollStyle thin();
  static ScrollStyle floating_thin();
  friend bool operator==(const ScrollStyle&, const ScrollStyle&) = default;
};

struct Spacing {
  Vec2 item_spacing{8, 3};
  Vec2 button_padding{4, 1};
  float interact_size_y = 18.0f;
  float icon_width = 14.0f;
  float icon_width_inner = 8.0f;
  float icon_spacing = 4.0f;
  float menu_margin = 6.0f;
  float slider_rail_height = 8.0f;
  float tooltip_delay = 0.5f;
  ScrollStyle scroll;
  friend bool operator==(const Spacing&, const Spacing&) = default;
};

struct ScrollAnimation {
  float points_per_second = 1000.0f;
  float min_duration = 0.1f;
  float max_duration = 0.3f;
  friend bool operator==(const ScrollAnimation&, const ScrollAnimation&) = default;
};

// The fonts of the text styles: the stock ones, and styles that components
// register by name so a caller can give their text a font of its own.
struct TextStyles {
  FontId small{9.0f, FontFamily::Proportional};
  FontId body{12.5f, FontFamily::Proportional};
  FontId monospace{12.0f, FontFamily::Monospace};
  FontId button{12.5f, FontFamily::Proportional};
  FontId heading{18.0f, FontFamily::Proportional};
  std::map<std::string, FontId, std::less<>> named;
  std::optional<FontId> find(std::string_view name) const;
  friend bool operator==(const TextStyles&, const TextStyles&) = default;
};

struct Style {
  // A font that overrides the text styles of a region, when set.
  std::optional<FontId> override_font;
  // A named text style that overrides the others of a region, when set and
  // registered (below `override_font`).
  std::optional<std::string> override_text_style;
  TextStyles text_styles;
  Visuals visuals;
  Spacing spacing;
  float animation_time = 1.0f / 12.0f;
  ScrollAnimation scroll_animation;
  // Widgets that hide how they are used (value fields) say so on hover.
  bool explanation_tooltips = false;

  // The font of a region's text: the override font, else the override text
  // style, else the widget's own `fallback`.
  FontId font_or(FontId fallback) const;
  friend bool operator==(const Style&, const Style&) = default;
};

using StylePtr = std::shared_ptr<const Style>;

// The context's two style slots and its light/dark preference.
struct StyleSlots {
  StylePtr dark;
  StylePtr light;
  ThemePreference preference = ThemePreference::System;
};

}  // namespace gui_core
