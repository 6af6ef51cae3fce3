#pragma once
// Private helpers: checked audio allocations.

#include <cstdint>
#include <expected>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "demix_core/error.hpp"

namespace demix_core::detail {

// Long loops look at the token once per this many frames.
inline constexpr std::uint64_t kPollFrames = 16384;

// A vector of count values, or AllocationFailed naming the buffer.
template <class T>
std::expected<std::vector<T>, SeparationError> alloc_vector(std::string_view what, std::uint64_t count,
                                                            const T& value) {
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(count, std::uint64_t{sizeof(T)}, &bytes)) {
    return std::unexpected(SeparationError::allocation_failed(what, std::numeric_limits<std::uint64_t>::max()));
  }
  try {
    if (count > std::vector<T>().max_size()) throw std::length_error("too long");
    return std::vector<T>(static_cast<std::size_t>(count), value);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return std::unexpected(SeparationError::allocation_failed(what, bytes));
}

}  // namespace demix_core::detail
