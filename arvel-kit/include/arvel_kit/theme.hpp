#pragma once
// The kit's theme: 14 colour roles and three flags, resolved from the
// application's request word and installed into the GUI context's style.

#include <cstdint>
#include <functional>
#include <type_traits>

#include "gui_core/ui.hpp"

namespace arvel_kit {

using gui_core::Color32;

struct Theme {
  Color32 bg;
  Color32 surface;
  Color32 raised;
  Color32 text;
  Color32 text_muted;
  Color32 border;
  Color32 accent;
  Color32 accent_strong;
  Color32 on_accent;
  Color32 accent_soft;
  Color32 hover;
  Color32 danger;
  Color32 success;
  Color32 warning;
  bool reduced_motion = false;
  bool dark = true;
  bool comfortable = true;
  friend bool operator==(const Theme&, const Theme&) = default;
};

// Bit 0 comfortable, bit 8 reduced motion, bits 16..23 appearance, 24..31 accent.
using ThemeRequest = std::uint32_t;

enum class Appearance : std::uint8_t { System = 0, Light = 1, Dark = 2 };
enum class Accent : std::uint8_t { Blue = 0, Teal = 1, Orange = 2, Graphite = 3 };
enum class Density : std::uint8_t { Comfortable, Compact };
enum class Tone : std::uint8_t { Neutral = 0, Info = 1, Success = 2, Warning = 3, Danger = 4, None = 5 };

// The theme last installed, kept as a temporary record under "arvel-theme".
struct InstalledTheme {
  gui_core::StylePtr style;
  Theme theme;
};

// A region's own theme, carried as the tag "arvel-scoped-theme".
struct ScopedTheme {
  gui_core::StylePtr style;
  Theme theme;
};

namespace theme {

inline constexpr std::string_view kInstalledId = "arvel-theme";
inline constexpr std::string_view kScopedTag = "arvel-scoped-theme";

constexpr ThemeRequest make_request(Appearance appearance, Accent accent, bool comfortable, bool reduced_motion) {
  return (comfortable ? 1u : 0u) | (reduced_motion ? 1u << 8 : 0u) | (static_cast<std::uint32_t>(appearance) << 16) |
         (static_cast<std::uint32_t>(accent) << 24);
}

Color32 mix(Color32 a, Color32 b, float t);
Theme dark_defaults();
Theme light_defaults();
Theme with_accent(Theme t, Accent accent);
Theme resolve(ThemeRequest request, const gui_core::Context& ctx);
void install(const Theme& t, gui_core::Context& ctx);
Theme apply_each_frame(ThemeRequest request, gui_core::Ui& root);
Theme for_ui(const gui_core::Ui& ui);
Theme for_ctx(const gui_core::Context& ctx);
Theme from_style(const gui_core::Style& style);
Theme reconcile(const Theme& t, const gui_core::Style& installed, const gui_core::Style& live);
void apply_to_style(const Theme& t, gui_core::Style& style);
void apply_style_overrides(gui_core::Context& ctx, bool light);
void write_style(gui_core::Context& ctx, const std::function<void(gui_core::StyleSlots&)>& f);
// The colour of a tone (badges, callouts, sheet status icons).
Color32 tone_color(const Theme& t, Tone tone);
// Fill of progress bars and status dots: `accent` for info.
Color32 tone_fill(const Theme& t, Tone tone);

// Runs `body` in a child region that carries `t` and `style`.
template <class F>
auto scoped(const Theme& t, gui_core::Ui& ui, gui_core::StylePtr style, F&& body) {
  const gui_core::Rect rect{ui.cursor(), ui.max_rect().max};
  return ui.child_with_style(rect, style, [&](gui_core::Ui& child) {
    child.add_tag(std::string(kScopedTag), ScopedTheme{style, t});
    return body(child);
  });
}

}  // namespace theme
}  // namespace arvel_kit
