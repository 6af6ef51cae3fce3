/*
 * Declares transitions that move one value per id toward a target. A TransitionState holds the
 * start time, end values and easing, and sample turns it into an Animated for a given time. The
 * caller passes the time to update, while animate takes none.
 */
#pragma once
// Per-id transitions of one value toward a target, on the kit clock.

#include <cstdint>

#include "gui_core/context.hpp"

namespace arvel_kit {

enum class Easing : std::uint8_t { Linear = 0, EaseOutCubic = 1, Smoothstep = 2 };

struct TransitionState {
  double start = 0.0;
  float from = 0.0f;
  float to = 0.0f;
  float duration = 0.0f;
  Easing easing = Easing::Linear;
  bool scale_by_distance = false;
  // Compares all fields, the floating-point ones exactly and without tolerance.
  friend bool operator==(const TransitionState&, const TransitionState&) = default;
};

struct Animated {
  bool running = false;
  float value = 0.0f;
};

namespace transition {
inline constexpr std::string_view kSalt = "arvel-transition";
float ease(Easing e, float x);
Animated sample(const TransitionState& s, double now);
Animated update(gui_core::Context& ctx, gui_core::Id key, float target, double now, float duration, Easing easing,
                bool scale_by_distance, bool instant);
Animated animate(gui_core::Context& ctx, gui_core::Id id, float target, float duration, Easing easing,
                 bool scale_by_distance, bool instant);
}  // namespace transition

}  // namespace arvel_kit
