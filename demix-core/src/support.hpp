#pragma once
// Private helpers: message templates and checked audio allocations.

#include <concepts>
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

inline void append_arg(std::string& out, std::string_view s) { out.append(s); }
template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>)
void append_arg(std::string& out, I v) {
  out.append(std::to_string(v));
}

// Fills the "{}" placeholders of a template in order.
template <class... Args>
std::string fill(std::string_view pattern, const Args&... args) {
  std::string out;
  std::string_view rest = pattern;
  auto step = [&](const auto& arg) {
    const std::size_t at = rest.find("{}");
    if (at == std::string_view::npos) return;
    out.append(rest.substr(0, at));
    append_arg(out, arg);
    rest.remove_prefix(at + 2);
  };
  (step(args), ...);
  out.append(rest);
  return out;
}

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
