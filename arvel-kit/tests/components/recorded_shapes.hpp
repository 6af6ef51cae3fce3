#pragma once
// Reading back what a headless frame painted.

#include <optional>
#include <string_view>

#include "gui_core/context.hpp"

namespace arvel_kit::test_support {

// The first text shape of the last frame that holds exactly `wanted`.
inline std::optional<gui_core::TextShape> find_text(const gui_core::Context& ctx, std::string_view wanted) {
  for (const auto& [layer, shapes] : ctx.shapes_in_paint_order())
    for (const auto& sh : shapes)
      if (const auto* t = std::get_if<gui_core::TextShape>(&sh.kind); t != nullptr && t->galley->text == wanted)
        return *t;
  return std::nullopt;
}

// Whether some text shape of the last frame holds exactly `wanted`.
inline bool painted_text(const gui_core::Context& ctx, std::string_view wanted) {
  return find_text(ctx, wanted).has_value();
}

// Where that text was painted; an empty rectangle when it was not.
inline gui_core::Rect text_rect(const gui_core::Context& ctx, std::string_view wanted) {
  const auto t = find_text(ctx, wanted);
  return t ? t->galley->rect.translate(t->pos) : gui_core::Rect::nothing();
}

}  // namespace arvel_kit::test_support
