#pragma once
// Size-dependent vectors are sized with a check, so a request that cannot be
// met comes back as an error naming the buffer instead of ending the process.

#include <expected>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "resample_core/error.hpp"

namespace resample_core::detail {

template <class T>
std::expected<void, ResampleError> checked_reserve(std::vector<T>& v, u128 count, const char* what) {
  const u128 bytes = count * sizeof(T);
  if (count > v.max_size()) return std::unexpected(ResampleError::allocation_failed(what, bytes));
  try {
    v.reserve(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return std::unexpected(ResampleError::allocation_failed(what, bytes));
  } catch (const std::length_error&) {
    return std::unexpected(ResampleError::allocation_failed(what, bytes));
  }
  return {};
}

// Replaces the contents with `count` zeros.
template <class T>
std::expected<void, ResampleError> checked_zeros(std::vector<T>& v, u128 count, const char* what) {
  v.clear();
  if (auto r = checked_reserve(v, count, what); !r) return r;
  v.resize(static_cast<std::size_t>(count));  // within the reservation: cannot throw
  return {};
}

// Room for `count` values that the caller writes before reading.
template <class T>
std::expected<std::unique_ptr<T[]>, ResampleError> checked_scratch(u128 count, const char* what) {
  const u128 bytes = count * sizeof(T);
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
    return std::unexpected(ResampleError::allocation_failed(what, bytes));
  std::unique_ptr<T[]> p(new (std::nothrow) T[static_cast<std::size_t>(count)]);
  if (!p) return std::unexpected(ResampleError::allocation_failed(what, bytes));
  return p;
}

}  // namespace resample_core::detail
