/*
 * Judges from the rate at which callbacks take frames whether a stream keeps real-time pace, and
 * leaves the answer in a one-slot handoff. Each observe() call feeds one callback's frame count to
 * pace_verdict(), which settles once a window's verdict equals that of the window before it. On a
 * yes, observe() captures the calling thread, so it has to run on the callback thread itself.
 */
#include "device_core/pace_monitor.hpp"

#include <algorithm>

namespace device_core {

bool ThreadHandoff::offer(HandoffOutcome outcome, const realtime::ThreadIdentity& thread) noexcept {
  std::uint8_t expected = free_;
  // The writing phase keeps both sides out while the plain fields are copied. Acquire here pairs
  // with the release store in take().
  if (!phase_.compare_exchange_strong(expected, writing_, std::memory_order_acquire, std::memory_order_relaxed)) {
    return false;
  }
  outcome_ = outcome;
  thread_ = thread;
  phase_.store(ready_, std::memory_order_release);
  return true;
}

HandoffResult ThreadHandoff::take() noexcept {
  std::uint8_t expected = ready_;
  if (!phase_.compare_exchange_strong(expected, writing_, std::memory_order_acquire, std::memory_order_relaxed)) {
    return {};
  }
  HandoffResult result{outcome_, thread_};
  outcome_ = HandoffOutcome::empty;
  phase_.store(free_, std::memory_order_release);
  return result;
}

PaceVerdict PaceMonitor::pace_verdict(std::uint64_t frames, std::uint32_t sample_rate) noexcept {
  if (decided_ != PaceVerdict::none) return decided_;
  const auto now = clock_->now();
  if (!window_start_) window_start_ = now;
  const auto elapsed = now - *window_start_;
  if (elapsed >= std::chrono::milliseconds(100) && callbacks_in_window_ >= 4) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double expected = static_cast<double>(sample_rate) * seconds;
    // At 48000 Hz over 100 ms, 4800 frames are expected. With callbacks of 256 the allowance is
    // also 4800, so up to 9600 pass. With callbacks of 4096 it is 8192, so up to 12992 pass.
    const double allowance = std::max(2.0 * static_cast<double>(largest_callback_), expected);
    const PaceVerdict verdict =
        static_cast<double>(frames_in_window_) <= expected + allowance ? PaceVerdict::yes : PaceVerdict::no;
    PaceVerdict result = PaceVerdict::none;
    if (verdict == previous_) {
      decided_ = verdict;
      result = verdict;
    }
    previous_ = verdict;
    // The callback that closes a window is not counted in it but becomes the first of the next.
    window_start_ = now;
    callbacks_in_window_ = 1;
    frames_in_window_ = frames;
    largest_callback_ = frames;
    return result;
  }
  callbacks_in_window_ += 1;
  frames_in_window_ = base_core::num::saturating_add(frames_in_window_, frames);
  largest_callback_ = std::max(largest_callback_, frames);
  return PaceVerdict::none;
}

PaceAction PaceMonitor::observe(std::uint64_t frames, std::uint32_t sample_rate) noexcept {
  const PaceVerdict verdict = pace_verdict(frames, sample_rate);
  if (verdict == PaceVerdict::none) return PaceAction::keep;
  realtime::ThreadIdentity thread{};
  HandoffOutcome outcome = HandoffOutcome::not_realtime;
  if (verdict == PaceVerdict::yes) {
    auto captured = realtime::capture_current_thread();
    if (captured) {
      thread = *captured;
      outcome = HandoffOutcome::captured;
    } else {
      outcome = HandoffOutcome::capture_failed;
    }
  }
  // A slot still holding an outcome is tried again on the next callback.
  return handoff_->offer(outcome, thread) ? PaceAction::retire : PaceAction::keep;
}

}  // namespace device_core
