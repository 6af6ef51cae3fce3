#pragma once
// Text layout, measurement, elision and number formatting.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "gui_core/painter.hpp"

namespace arvel_kit {

enum class Align : std::uint8_t { Min, Center, Max };
// Which point of a text's rectangle lies on the position.
struct Anchor {
  Align x = Align::Min;
  Align y = Align::Min;
  static constexpr Anchor left_top() { return {Align::Min, Align::Min}; }
  static constexpr Anchor center_center() { return {Align::Center, Align::Center}; }
  static constexpr Anchor right_center() { return {Align::Max, Align::Center}; }
  static constexpr Anchor left_center() { return {Align::Min, Align::Center}; }
};

struct Elided {
  gui_core::GalleyPtr galley;
  bool elided = false;
};

namespace text {

inline constexpr std::string_view kEllipsis = "\u2026";

gui_core::GalleyPtr layout(const gui_core::Context& ctx, const gui_core::LayoutJob& job);
gui_core::GalleyPtr layout_line(const gui_core::Painter& p, std::string_view text, gui_core::FontId font);
float measure_width(const gui_core::Painter& p, std::string_view text, gui_core::FontId font);
void paint_galley(gui_core::Painter& p, const gui_core::GalleyPtr& galley, gui_core::Color32 color, gui_core::Vec2 pos);
gui_core::Rect paint_aligned(gui_core::Painter& p, Anchor anchor, std::string_view text, gui_core::FontId font,
                             gui_core::Vec2 pos, gui_core::Color32 color);
template <class T>
  requires(!std::is_convertible_v<const T&, std::string_view>)
gui_core::Rect paint_aligned(gui_core::Painter& p, Anchor anchor, const T& value, gui_core::FontId font,
                             gui_core::Vec2 pos, gui_core::Color32 color) {
  return paint_aligned(p, anchor, std::string_view(std::to_string(value)), font, pos, color);
}
Elided elide_end(const gui_core::Painter& p, std::string_view text, gui_core::FontId font, float max_width);

// The search behind elide_end over any measurer: returns the kept text (the
// whole text, or a prefix followed by the ellipsis) and whether it was cut.
// `measure` is called at most 2 + ceil(log2(characters + 1)) times.
std::pair<std::string, bool> elide_end_with(const std::function<float(std::string_view)>& measure,
                                            std::string_view text, float max_width);

}  // namespace text

namespace numeric {
std::string format(double value, std::uint32_t decimals, std::string_view suffix, bool show_plus,
                   const std::function<std::string(double)>& formatter = {});
}  // namespace numeric

namespace label {
inline std::string owned_text(std::string_view s) { return std::string(s); }
}  // namespace label

}  // namespace arvel_kit
