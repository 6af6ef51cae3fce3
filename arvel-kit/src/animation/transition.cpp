/*
 * Eases a value towards a target over time, with one TransitionState per id kept in the context's
 * memory. animate() replaces unusable inputs, update() decides whether the stored run continues,
 * restarts or rests at its target, and sample() computes the value for the given time.
 */
#include "arvel_kit/animation/transition.hpp"

#include <algorithm>
#include <cmath>

#include "arvel_kit/primitives/state.hpp"
#include "base_core/num.hpp"

namespace arvel_kit::transition {
namespace num = base_core::num;

float ease(Easing e, float x) {
  x = num::is_finite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f;
  switch (e) {
    case Easing::Linear: return x;
    case Easing::EaseOutCubic: {
      const float u = 1.0f - x;
      return 1.0f - u * u * u;
    }
    case Easing::Smoothstep: break;
  }
  return x * x * (3.0f - 2.0f * x);
}

Animated sample(const TransitionState& s, double now) {
  float d = s.duration;
  // A change of 0.5 with duration 0.10 takes 0.05; a distance above 1 takes the full duration.
  if (s.scale_by_distance) d *= std::min(std::fabs(s.to - s.from), 1.0f);
  if (s.to == s.from || d == 0.0f) return {false, s.to};
  double x = (now - s.start) / static_cast<double>(d);
  x = num::is_finite(x) ? std::clamp(x, 0.0, 1.0) : 1.0;
  // From here on the cast to float would round to 1.0, so the run already counts as finished.
  if (x >= 1.0 - 0x1p-25) return {false, s.to};
  const float e = ease(s.easing, static_cast<float>(x));
  return {true, s.to * e + s.from * (1.0f - e)};
}

Animated update(gui_core::Context& ctx, gui_core::Id key, float target, double now, float duration, Easing easing,
                bool scale_by_distance, bool instant) {
  const TransitionState next = ctx.memory().update<TransitionState>(key, [&](std::optional<TransitionState> old) {
    const TransitionState rest{now, target, target, duration, easing, scale_by_distance};
    // The first call for a key lands here too, so a new control appears at its target without
    // animating.
    if (duration == 0.0f || instant || !old || old->start > now) return rest;
    if (old->to == target && old->duration == duration && old->easing == easing &&
        old->scale_by_distance == scale_by_distance) {
      return *old;
    }
    // A new target starts from the value shown now, so reversing an unfinished run does not jump.
    return TransitionState{now, sample(*old, now).value, target, duration, easing, scale_by_distance};
  });
  return sample(next, now);
}

Animated animate(gui_core::Context& ctx, gui_core::Id id, float target, float duration, Easing easing,
                 bool scale_by_distance, bool instant) {
  if (!num::is_finite(target)) target = 0.0f;
  if (!num::is_finite(duration) || duration < 0.0f) duration = 0.0f;
  double now = motion::now(ctx);
  if (!num::is_finite(now)) now = 0.0;
  const Animated a = update(ctx, id.with(kSalt), target, now, duration, easing, scale_by_distance, instant);
  if (a.running) ctx.request_repaint();
  return a;
}

}  // namespace arvel_kit::transition
