#pragma once
// Looping phases (busy and sheen stripes).

#include <optional>

#include "gui_core/context.hpp"

namespace arvel_kit::cycle {
inline constexpr std::string_view kSalt = "arvel-cycle";
// Phase in 0 <= phase < 1 of a cycle that runs while `active`.
float phase(gui_core::Context& ctx, gui_core::Id id, bool active, bool reduced_motion, float period);
// The stored origin if it is not later than now, else now; stored again.
double start_time(gui_core::Context& ctx, gui_core::Id key, double now);
void reset(gui_core::Context& ctx, gui_core::Id key);
}  // namespace arvel_kit::cycle
