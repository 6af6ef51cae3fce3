/*
 * Supplies one process-wide monotonic clock in nanoseconds, created on first use and lent out by
 * reference, with no relation to wall time.
 */
#include "device_core/backend.hpp"

namespace device_core {

namespace {
class SteadyClock final : public Clock {
 public:
  std::chrono::nanoseconds now() const noexcept override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  }
};
}  // namespace

const Clock& steady_clock() {
  static const SteadyClock clock;
  return clock;
}

}  // namespace device_core
