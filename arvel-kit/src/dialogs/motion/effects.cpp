/*
 * Computes short time-based effects: a shake, a moving sheen and the feedback after a copy.
 * Starting a shake or a copy only stores a start time in the context's memory; the value is then
 * worked out afresh from the clock on each call, and a repaint is requested for as long as the
 * effect runs. Nothing is cleared at the end, since an old start simply falls outside the time
 * range.
 */
#include "arvel_kit/dialogs/motion/effects.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "arvel_kit/dialogs/motion/timeline.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/theme.hpp"
#include "base_core/num.hpp"

namespace arvel_kit::effects {
namespace num = base_core::num;

std::optional<double> shake_started_at(const gui_core::Context& ctx, gui_core::Id id) {
  return ctx.memory().read<double>(id.with(kShakeSalt));
}

void begin_shake(gui_core::Context& ctx, gui_core::Id id) {
  ctx.memory().write<double>(id.with(kShakeSalt), motion::clean_time(motion::now(ctx)));
  ctx.request_repaint();
}

float shake_offset(gui_core::Context& ctx, gui_core::Id id) {
  if (theme::for_ctx(ctx).reduced_motion) return 0.0f;
  // No stored start means no shake (a start of 0 would shake a sheet shown
  // in the clock's first 0.32 s).
  const auto start = shake_started_at(ctx, id);
  if (!start) return 0.0f;
  const double t = std::max(motion::clean_time(motion::now(ctx)) - *start, 0.0);
  if (t >= 0.32) return 0.0f;
  ctx.request_repaint();
  // A 4.5 Hz swing under a decaying limit of 7.5 points: at 0.05 s the offset is about 4.8, and by
  // the cut-off at 0.32 s about 0.2, so the stop hardly shows.
  return static_cast<float>(std::sin(2.0 * std::numbers::pi * 4.5 * t) * std::exp(-8.5 * t) * 7.5);
}

float sheen_phase(gui_core::Context& ctx, float period) {
  if (theme::for_ctx(ctx).reduced_motion) return 0.5f;
  const double p = static_cast<double>(num::max_ignore_nan(period, 0.25f));
  ctx.request_repaint();
  if (!num::is_finite(p)) return 0.0f;
  const double now = motion::clean_time(motion::now(ctx));
  const auto f = static_cast<float>(std::fmod(now, p) / p);
  // Narrowing to float can round a phase just under 1 up to 1; this keeps the result below 1.
  return f < 1.0f ? f : std::nextafter(1.0f, 0.0f);
}

void mark_copied(gui_core::Context& ctx, gui_core::Id id, double time) {
  ctx.memory().write<double>(id.with(kCopySalt), num::is_finite(time) ? time : 0.0);
}

void begin_copy_feedback(gui_core::Context& ctx, gui_core::Id id) {
  mark_copied(ctx, id, motion::now(ctx));
  ctx.request_repaint();
}

std::optional<double> copy_started_at(const gui_core::Context& ctx, gui_core::Id id) {
  return ctx.memory().read<double>(id.with(kCopySalt));
}

bool copy_feedback_running(gui_core::Context& ctx, gui_core::Id id) {
  const auto start = copy_started_at(ctx, id);
  if (!start) return false;
  const double d = motion::now(ctx) - *start;
  // Written as a negation so that a NaN difference fails too, along with a start ahead of the
  // clock.
  if (!(d >= 0.0 && d < 1.8)) return false;
  ctx.request_repaint();
  return true;
}

std::optional<float> copy_pulse(gui_core::Context& ctx, gui_core::Id id) {
  // Reduced motion drops the pulse only; copy_feedback_running has no such test, so the copied
  // state still shows.
  if (theme::for_ctx(ctx).reduced_motion) return std::nullopt;
  const auto start = copy_started_at(ctx, id);
  if (!start) return std::nullopt;
  const double d = motion::now(ctx) - *start;
  if (!(d >= 0.0 && d < 0.46)) return std::nullopt;
  ctx.request_repaint();
  return static_cast<float>(d / 0.46);
}

}  // namespace arvel_kit::effects
