/*
 * Moves values smoothly towards a target and times a dialog's entrance. The smoothing keeps its
 * last value and time in the context's memory under a salted id, and each call advances it by the
 * time since the previous one. The functions in timeline wrap this with the reduced-motion check,
 * which goes straight to the end state, and request repaints while something still moves.
 */
#include "arvel_kit/dialogs/motion/timeline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/theme.hpp"
#include "base_core/num.hpp"

namespace arvel_kit {
namespace num = base_core::num;

namespace motion {

double clean_time(double t) { return num::is_finite(t) && t >= 0.0 ? t : 0.0; }

namespace {
float step(gui_core::Context& ctx, gui_core::Id key, float target, double now, float rate, double max_dt,
           float snap) {
  const auto old = ctx.memory().read<SmoothState>(key);
  // The first call starts at the target, so a newly shown widget does not animate into its state.
  const float previous = old ? old->value : target;
  const double previous_time = old ? old->last : now;
  // The cap keeps a long pause between frames from finishing the move in one jump, and the lower
  // bound ignores a clock that went back.
  const double dt = std::clamp(now - previous_time, 0.0, max_dt);
  const double k = std::max(static_cast<double>(rate), 1.0);
  // The exponential makes the speed independent of the frame rate: at rate 18, a frame of 1/60 s
  // covers about 26% of the remaining distance.
  float value = previous + (target - previous) * static_cast<float>(1.0 - std::exp(-k * dt));
  if (std::fabs(target - value) < snap) value = target;
  ctx.memory().write<SmoothState>(key, {now, value});
  return value;
}
}  // namespace

float smooth_toward(gui_core::Context& ctx, gui_core::Id key, float target, double now, float rate) {
  return step(ctx, key, target, now, num::is_finite(rate) ? rate : 0.0f, 0.1, 0.0015f);
}

float hover_toward(gui_core::Context& ctx, gui_core::Id key, float target, double now, bool hovered) {
  return step(ctx, key, target, now, hovered ? 18.0f : 13.0f, 0.08, 0.004f);
}

}  // namespace motion

namespace timeline {

float smooth(gui_core::Context& ctx, gui_core::Id id, float target, float rate) {
  if (!num::is_finite(target)) target = 0.0f;
  if (theme::for_ctx(ctx).reduced_motion) return target;
  const double now = motion::clean_time(motion::now(ctx));
  const float v = motion::smooth_toward(ctx, id.with(kSmoothSalt), target, now, rate);
  if (std::fabs(target - v) >= 0.0015f) ctx.request_repaint();
  return v;
}

float hover(gui_core::Context& ctx, gui_core::Id id, bool hovered) {
  const float target = hovered ? 1.0f : 0.0f;
  if (theme::for_ctx(ctx).reduced_motion) return target;
  const double now = motion::clean_time(motion::now(ctx));
  const float v = motion::hover_toward(ctx, id.with(kHoverSalt), target, now, hovered);
  // The same figure as the snap in hover_toward: a value closer than that has already become the
  // target, so repaints stop exactly when the fade is done.
  if (std::fabs(target - v) >= 0.004f) ctx.request_repaint();
  return v;
}

double entrance_start(gui_core::Context& ctx, gui_core::Id key, std::uint64_t pass, double now) {
  const auto stored = ctx.memory().read<EntranceClock>(key);
  // The clock goes on only if the last call was in this pass or the one before. With a stored pass
  // of 10, pass 11 keeps the start, while pass 12 begins the entrance again.
  const bool drawn_recently = stored && pass <= base_core::num::saturating_add(stored->pass, 1);
  const double start = drawn_recently ? stored->start : now;
  ctx.memory().write<EntranceClock>(key, {start, pass});
  return start;
}

DialogEntrance entrance(gui_core::Context& ctx, gui_core::Id id, bool instant) {
  if (instant || theme::for_ctx(ctx).reduced_motion) return {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, true};
  const double now = motion::clean_time(motion::now(ctx));
  const double start = entrance_start(ctx, id.with(kEntranceSalt), ctx.pass_number(), now);
  const double t = std::max(now - start, 0.0);
  auto fade = [t](double span) {
    const double u = 1.0 - std::clamp(t / span, 0.0, 1.0);
    return static_cast<float>(1.0 - u * u * u);
  };
  constexpr double kWindow = 0.23;
  constexpr double kStiffness = 7.5;
  // The curve's raw value at c = 1 is about 0.995; dividing by it makes the end land on 1.
  // Half-way through the window p is already about 0.89.
  const double norm = 1.0 - (1.0 + kStiffness) * std::exp(-kStiffness);
  const double c = std::clamp(t / kWindow, 0.0, 1.0);
  double p = 0.0;
  if (c >= 1.0) {
    p = 1.0;
  } else if (c > 0.0) {
    p = std::clamp((1.0 - (1.0 + kStiffness * c) * std::exp(-kStiffness * c)) / norm, 0.0, 1.0);
  }
  if (t < 0.348) ctx.request_repaint();
  const auto spring = static_cast<float>(p);
  return {static_cast<float>(t), fade(0.17), fade(0.13), spring, (1.0f - spring) * 12.0f, false};
}

}  // namespace timeline
}  // namespace arvel_kit
