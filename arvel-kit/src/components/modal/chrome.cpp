/*
 * Works out how far a modal has faded and slid in, from the time since its entrance began. The
 * start time is looked up under a key derived from the modal's id, and each pass recomputes the
 * values from the clock.
 */
#include "arvel_kit/components/modal/chrome.hpp"

#include <algorithm>
#include <cmath>

#include "arvel_kit/dialogs/motion/timeline.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/theme.hpp"

namespace arvel_kit::modal {

double enter_time(gui_core::Context& ctx, gui_core::Id key, std::uint64_t pass, double now) {
  // Same keep-or-restart rule as the sheet's entrance clock.
  return timeline::entrance_start(ctx, key, pass, now);
}

ModalEnterMotion enter_motion(gui_core::Context& ctx, gui_core::Id id, bool instant) {
  // Gives the finished state at once, without touching the entrance clock or asking for a repaint.
  if (instant || theme::for_ctx(ctx).reduced_motion) return {1.0f, 1.0f, 1.0f, 0.0f};
  const double now = motion::clean_time(motion::now(ctx));
  const double start = enter_time(ctx, id.with(kEnterSalt), ctx.pass_number(), now);
  const double t = std::max(now - start, 0.0);
  auto fade = [t](double span) {
    const double u = 1.0 - std::clamp(t / span, 0.0, 1.0);
    return static_cast<float>(1.0 - u * u * u);
  };
  constexpr double kWindow = 0.22;
  constexpr double kStiffness = 8.0;
  // Dividing by the curve's value at the end makes progress reach exactly 1 there. Halfway
  // through, 0.908 / 0.997 gives about 0.911, which leaves an offset of about 1.1 of the 12
  // points.
  const double norm = 1.0 - (1.0 + kStiffness) * std::exp(-kStiffness);
  const double c = std::clamp(t / kWindow, 0.0, 1.0);
  const double p = std::clamp((1.0 - (1.0 + kStiffness * c) * std::exp(-kStiffness * c)) / norm, 0.0, 1.0);
  // Repaints stop after 0.22 seconds, the longest of the spans; both fades are over by then.
  if (t < 0.22) ctx.request_repaint();
  const auto progress = static_cast<float>(p);
  return {fade(0.17), fade(0.13), progress, (1.0f - progress) * 12.0f};
}

}  // namespace arvel_kit::modal
