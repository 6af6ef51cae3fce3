/*
 * Bundles a renderer with left and right blocks allocated up front for the audio callback, and
 * hands that bundle over at most once.
 */
#include "device_core/device/callback/buffer.hpp"

namespace device_core::device::callback {

CallbackBuffer::CallbackBuffer(std::unique_ptr<Renderer> renderer, std::uint64_t block_frames,
                               std::uint64_t channels, std::optional<PaceMonitor> pace_monitor)
    : renderer_(std::move(renderer)),
      left_(static_cast<std::size_t>(block_frames), 0.0F),
      right_(static_cast<std::size_t>(block_frames), 0.0F),
      channels_(std::max<std::uint64_t>(channels, 1)),
      block_frames_(block_frames),
      pace_monitor_(std::move(pace_monitor)) {}

// The exchange from 0 to 1 lets one caller through; a second claim, even a concurrent one, gets
// nullopt and leaves state_ alone.
std::optional<CallbackBuffer> PendingCallback::claim() noexcept {
  std::uint8_t expected = 0;
  if (!taken_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
    return std::nullopt;
  }
  // Moving a CallbackBuffer moves pointers only; nothing is allocated.
  std::optional<CallbackBuffer> state = std::move(state_);
  state_.reset();
  return state;
}

}  // namespace device_core::device::callback
