/*
 * Allocates the zero-filled sample ring that delay lines run on, reports a failed allocation with
 * its size, and returns a used ring to its starting state.
 */
#include "fx_core/history/buffer.hpp"

#include <algorithm>

#include "base_core/alloc.hpp"
#include "base_core/num.hpp"

namespace fx_core::history::buffer {

std::string AllocationError::to_string() const {
  return "audio allocation failed for " + std::string(what) + " (" + base_core::num::to_decimal(bytes) +
         " bytes requested)";
}

std::expected<HistoryBuffer, AllocationError> HistoryBuffer::create(std::uint64_t length, std::string_view what) {
  // A length of 0 becomes one sample, so a created ring is never empty.
  const std::uint64_t n = std::max<std::uint64_t>(length, 1);
  HistoryBuffer h;
  if (!base_core::alloc::resize(h.samples_, n, 0.0F))
    return std::unexpected(
        AllocationError{what, base_core::num::saturating_mul(n, static_cast<std::uint64_t>(sizeof(float)))});
  return h;
}

// Works in place: the length stays and nothing is allocated.
void HistoryBuffer::clear() {
  std::fill(samples_.begin(), samples_.end(), 0.0F);
  write_index_ = 0;
  non_zero_ = 0;
}

}  // namespace fx_core::history::buffer
