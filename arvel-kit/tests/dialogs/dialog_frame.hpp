#pragma once
// Frames for the dialog tests: the kit theme installed, reduced motion so
// emphasis and entrances show their end state, and texts found by what
// the last frame painted.

#include <optional>
#include <string_view>

#include "../components/kit_frame.hpp"

namespace arvel_kit::testing {

inline KitFrame dialog_frame(Appearance appearance = Appearance::Dark) { return KitFrame(appearance, true); }

// The centre of the first painted text that reads exactly `wanted`.
inline std::optional<gui_core::Vec2> text_at(const gui_core::Context& ctx, std::string_view wanted) {
  for (const auto& [layer, shapes] : ctx.shapes_in_paint_order())
    for (const auto& sh : shapes)
      if (const auto* t = std::get_if<gui_core::TextShape>(&sh.kind); t != nullptr && t->galley->text == wanted)
        return t->pos + t->galley->size() * 0.5f;
  return std::nullopt;
}

inline bool painted(const gui_core::Context& ctx, std::string_view wanted) { return text_at(ctx, wanted).has_value(); }

}  // namespace arvel_kit::testing
