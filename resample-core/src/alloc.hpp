#pragma once
// Size-dependent vectors are sized with a check, so a request that cannot be
// met comes back as an error naming the buffer instead of ending the process.

#include <sys/mman.h>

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

// Output buffers of whole songs are written front to back once, and in
// fresh memory each 4 KiB page costs a fault that takes longer than filling
// it; huge pages, where the system grants them, spare nearly all of those.
inline void prefer_huge_pages(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (bytes < 2 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
  // Only a hint: without huge pages the buffer works the same.
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

template <class T>
std::expected<void, ResampleError> checked_reserve(std::vector<T>& v, u128 count, const char* what) {
  if (!base_core::alloc::reserve(v, count)) return refused<T>(what, count);
  prefer_huge_pages(v.data(), v.capacity() * sizeof(T));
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
