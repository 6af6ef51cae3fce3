#pragma once
// Reading back what a headless frame painted.

#include <optional>
#include <string_view>

#include "gui_core/headless.hpp"

namespace arvel_kit::test_support {

using gui_core::headless::find_text;
using gui_core::headless::painted_text;

// Where that text was painted; an empty rectangle when it was not.
inline gui_core::Rect text_rect(const gui_core::Context& ctx, std::string_view wanted) {
  const auto t = find_text(ctx, wanted);
  return t ? t->galley->rect.translate(t->pos) : gui_core::Rect::nothing();
}

}  // namespace arvel_kit::test_support
