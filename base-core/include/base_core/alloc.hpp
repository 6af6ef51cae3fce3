#pragma once
// Allocations whose size depends on the input are made with a check: a
// request that cannot be met answers "no", which each caller turns into its
// own error naming the buffer, instead of an exception leaving the module.

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base_core/num.hpp"

namespace base_core::alloc {

// Runs `f`, which allocates; false when memory ran out (std::bad_alloc) or a
// container refused the length (std::length_error).
template <class F>
bool attempt(F&& f) {
  try {
    std::forward<F>(f)();
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return false;
}

// Capacity for `count` values.
template <class T>
bool reserve(std::vector<T>& v, num::u128 count) {
  if (count > v.max_size()) return false;
  return attempt([&] { v.reserve(static_cast<std::size_t>(count)); });
}

// Buffers of whole songs are written front to back once, and in fresh memory
// each 4 KiB page costs a fault that takes longer than filling it; huge pages,
// where the system grants them on request, spare nearly all of those.
void prefer_huge_pages(const void* data, std::size_t bytes);

// Capacity for `count` values of a song-sized buffer, on huge pages where
// the system offers them.
template <class T>
bool reserve_large(std::vector<T>& v, num::u128 count) {
  if (!reserve(v, count)) return false;
  prefer_huge_pages(v.data(), v.capacity() * sizeof(T));
  return true;
}

// `count` values, those added being copies of `value`.
template <class T>
bool resize(std::vector<T>& v, num::u128 count, const T& value = T()) {
  if (count > v.max_size()) return false;
  return attempt([&] { v.resize(static_cast<std::size_t>(count), value); });
}

// Room for `count` values that the caller writes before reading; null when
// it cannot be had.
template <class T>
std::unique_ptr<T[]> scratch(num::u128 count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<std::size_t>(count)]);
}

}  // namespace base_core::alloc
