#pragma once
// How a widget tells the accessibility layer about itself.

#include "gui_core/context.hpp"

namespace gui_core::a11y {

// One report per widget per pass: an event when the interaction made one,
// else the node while the platform's accessibility layer is active.
void report(Context& ctx, const Response& r, const A11yInfo& info);

}  // namespace gui_core::a11y
