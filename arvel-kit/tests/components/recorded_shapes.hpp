#pragma once
// Reading back what a headless frame painted.

#include <string_view>

#include "gui_core/context.hpp"

namespace arvel_kit::test_support {

// Whether some text shape of the last frame holds exactly `wanted`.
inline bool painted_text(const gui_core::Context& ctx, std::string_view wanted) {
  for (const auto& [layer, shapes] : ctx.shapes_in_paint_order())
    for (const auto& sh : shapes)
      if (const auto* t = std::get_if<gui_core::TextShape>(&sh.kind); t != nullptr && t->galley->text == wanted)
        return true;
  return false;
}

}  // namespace arvel_kit::test_support
