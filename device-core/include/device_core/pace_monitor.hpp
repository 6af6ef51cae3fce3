#pragma once
// Decides from the callbacks' pace whether a device is clocked in real time,
// and hands the callback thread's identity to the output worker once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "device_core/backend.hpp"
#include "device_core/realtime.hpp"

namespace device_core {

enum class HandoffOutcome : std::uint8_t { empty, capture_failed, captured, not_realtime };

struct HandoffResult {
  HandoffOutcome outcome = HandoffOutcome::empty;
  realtime::ThreadIdentity thread;  // valid with captured
};

// Written once by the callback thread, taken by the worker. Lock-free so the
// callback never holds anything the worker could wait on.
class ThreadHandoff {
 public:
  // Callback thread. False when an outcome is already waiting.
  bool offer(HandoffOutcome outcome, const realtime::ThreadIdentity& thread) noexcept;
  // Worker thread: the outcome, leaving the slot empty.
  HandoffResult take() noexcept;

 private:
  static constexpr std::uint8_t free_ = 0, writing_ = 1, ready_ = 2;
  std::atomic<std::uint8_t> phase_{free_};
  HandoffOutcome outcome_ = HandoffOutcome::empty;
  realtime::ThreadIdentity thread_;
};

enum class PaceVerdict : std::uint8_t { none, yes, no };
enum class PaceAction : std::uint8_t { keep, retire };

class PaceMonitor {
 public:
  PaceMonitor(std::shared_ptr<ThreadHandoff> handoff, const Clock& clock) : handoff_(std::move(handoff)), clock_(&clock) {}

  // Start of every callback until it answers retire. No allocation, no wait.
  PaceAction observe(std::uint64_t frames, std::uint32_t sample_rate) noexcept;

  PaceVerdict decided() const noexcept { return decided_; }

 private:
  PaceVerdict pace_verdict(std::uint64_t frames, std::uint32_t sample_rate) noexcept;

  std::shared_ptr<ThreadHandoff> handoff_;
  const Clock* clock_;
  std::optional<std::chrono::nanoseconds> window_start_;
  std::uint64_t frames_in_window_ = 0;
  std::uint64_t largest_callback_ = 0;
  std::uint64_t callbacks_in_window_ = 0;
  PaceVerdict previous_ = PaceVerdict::none;
  PaceVerdict decided_ = PaceVerdict::none;
};

}  // namespace device_core
