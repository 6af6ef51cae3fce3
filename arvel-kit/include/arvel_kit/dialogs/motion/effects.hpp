#pragma once
// Small dialog effects: error shake, sheen phase, copy confirmation.

#include <optional>

#include "gui_core/context.hpp"

namespace arvel_kit::effects {
inline constexpr std::string_view kShakeSalt = "dk-shake";
inline constexpr std::string_view kCopySalt = "dk-copy-t0";
float shake_offset(gui_core::Context& ctx, gui_core::Id id);
std::optional<double> shake_started_at(const gui_core::Context& ctx, gui_core::Id id);
// Starts a shake now (nothing in the kit calls it yet).
void begin_shake(gui_core::Context& ctx, gui_core::Id id);
float sheen_phase(gui_core::Context& ctx, float period);
void begin_copy_feedback(gui_core::Context& ctx, gui_core::Id id);
void mark_copied(gui_core::Context& ctx, gui_core::Id id, double time);
std::optional<double> copy_started_at(const gui_core::Context& ctx, gui_core::Id id);
bool copy_feedback_running(gui_core::Context& ctx, gui_core::Id id);
std::optional<float> copy_pulse(gui_core::Context& ctx, gui_core::Id id);
}  // namespace arvel_kit::effects
