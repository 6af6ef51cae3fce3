#pragma once
// Private helpers: checked audio allocations.

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "base_core/alloc.hpp"
#include "base_core/num.hpp"
#include "demix_core/error.hpp"

namespace demix_core::detail {

// Long loops look at the token once per this many frames.
inline constexpr std::uint64_t kPollFrames = 16384;

// A vector of count values, or AllocationFailed naming the buffer.
template <class T>
std::expected<std::vector<T>, SeparationError> alloc_vector(std::string_view what, std::uint64_t count,
                                                            const T& value) {
  std::vector<T> v;
  if (base_core::alloc::resize(v, count, value)) return v;
  return std::unexpected(SeparationError::allocation_failed(what, base_core::num::saturating_mul(count, sizeof(T))));
}

}  // namespace demix_core::detail
