/*
 * Turns elapsed time into a repeating position from 0 up to, but not including, 1. The first
 * active phase() call stores a start time under the salted id and later calls measure from it; an
 * inactive call removes it, so the next run begins at 0.
 */
#include "arvel_kit/animation/cycle.hpp"

#include <cmath>

#include "arvel_kit/primitives/state.hpp"
#include "base_core/num.hpp"

namespace arvel_kit::cycle {
namespace num = base_core::num;

double start_time(gui_core::Context& ctx, gui_core::Id key, double now) {
  const auto stored = ctx.memory().read<double>(key);
  // A stored time later than `now` is replaced, so elapsed time is not negative.
  const double origin = stored && *stored <= now ? *stored : now;
  ctx.memory().write<double>(key, origin);
  return origin;
}

void reset(gui_core::Context& ctx, gui_core::Id key) { ctx.memory().remove<double>(key); }

float phase(gui_core::Context& ctx, gui_core::Id id, bool active, bool reduced_motion, float period) {
  const gui_core::Id key = id.with(kSalt);
  if (!active || reduced_motion || !num::is_finite(period) || !(period > 0.0f)) {
    reset(ctx, key);
    return 0.0f;
  }
  const double now = motion::now(ctx);
  if (!num::is_finite(now)) return 0.0f;
  const double origin = start_time(ctx, key, now);
  ctx.request_repaint_after(0.016);
  const double p = static_cast<double>(period);
  // With origin 10, now 13 and period 2, the remainder is 1 and the phase 0.5.
  double m = std::fmod(now - origin, p);
  if (m < 0.0) m += p;
  const auto f = static_cast<float>(m / p);
  // Rounding to f32 can reach 1.0 just below a full period; the phase stays below 1.
  return f < 1.0f ? f : std::nextafter(1.0f, 0.0f);
}

}  // namespace arvel_kit::cycle
