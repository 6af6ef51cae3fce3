#pragma once
// Size-dependent vectors are sized with a check, so a request that cannot be
// met comes back as an error naming the buffer instead of ending the process.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "base_core/alloc.hpp"
#include "resample_core/error.hpp"

namespace resample_core::detail {

template <class T>
std::unexpected<ResampleError> refused(const char* what, u128 count) {
  return std::unexpected(ResampleError::allocation_failed(what, count * sizeof(T)));
}

template <class T>
std::expected<void, ResampleError> checked_reserve(std::vector<T>& v, u128 count, const char* what) {
  if (!base_core::alloc::reserve_large(v, count)) return refused<T>(what, count);
  return {};
}

// Replaces the contents with `count` zeros.
template <class T>
std::expected<void, ResampleError> checked_zeros(std::vector<T>& v, u128 count, const char* what) {
  v.clear();
  if (!base_core::alloc::resize(v, count)) return refused<T>(what, count);
  return {};
}

// Room for `count` values that the caller writes before reading.
template <class T>
std::expected<std::unique_ptr<T[]>, ResampleError> checked_scratch(u128 count, const char* what) {
  auto p = base_core::alloc::scratch<T>(count);
  if (!p) return refused<T>(what, count);
  return p;
}

}  // namespace resample_core::detail
