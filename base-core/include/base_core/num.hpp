#pragma once
// Number helpers shared by every part of the program: rounding, saturating
// conversions and arithmetic, and NaN-aware min/max/clamp.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace base_core::num {

// Counts that are products of two 64-bit counts (sizes, limits) are kept exactly.
__extension__ typedef unsigned __int128 u128;

// Decimal digits of a 128-bit count; std::to_string has no overload for it.
inline std::string to_decimal(u128 value) {
  char digits[40];
  std::size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  return std::string(digits + at, sizeof digits - at);
}

// Nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3).
inline double round_half_away(double v) { return std::round(v); }
inline float round_half_away(float v) { return std::round(v); }

// Float to unsigned integer, saturating: NaN and negatives give 0, values
// beyond the type's range give its largest value. Truncates toward zero.
template <std::unsigned_integral U, std::floating_point F>
constexpr U saturating_cast(F v) {
  if (!(v > F(0))) return 0;  // NaN, negative, zero
  // 2^bits as a float is exact; anything at or above it saturates.
  constexpr F limit = F(2) * F(U(1) << (std::numeric_limits<U>::digits - 1));
  if (v >= limit) return std::numeric_limits<U>::max();
  return static_cast<U>(v);
}

// Float to signed integer, saturating; NaN gives 0.
template <std::signed_integral S, std::floating_point F>
constexpr S saturating_cast(F v) {
  if (v != v) return 0;
  constexpr F limit = F(2) * F(S(1) << (std::numeric_limits<S>::digits - 1));  // 2^(bits-1)
  if (v >= limit) return std::numeric_limits<S>::max();
  if (v < -limit) return std::numeric_limits<S>::min();
  return static_cast<S>(v);
}

// Rounds half away from zero, then converts with saturation.
template <std::integral I, std::floating_point F>
constexpr I round_to(F v) {
  return saturating_cast<I>(std::round(v));
}

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}
constexpr std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// Signed delta applied to an unsigned value, saturating at 0 and the maximum.
constexpr std::uint64_t saturating_add_signed(std::uint64_t a, std::int64_t delta) {
  if (delta >= 0) return saturating_add(a, static_cast<std::uint64_t>(delta));
  // Magnitude of a negative int64 always fits in uint64 (including INT64_MIN).
  const std::uint64_t magnitude = ~static_cast<std::uint64_t>(delta) + 1;
  return saturating_sub(a, magnitude);
}

constexpr std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}
constexpr std::optional<std::uint64_t> checked_sub(std::uint64_t a, std::uint64_t b) {
  if (b > a) return std::nullopt;
  return a - b;
}
constexpr std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// Minimum and maximum that ignore a NaN operand (NaN only when both are NaN).
template <std::floating_point F>
constexpr F min_ignore_nan(F a, F b) {
  if (a != a) return b;
  if (b != b) return a;
  return b < a ? b : a;
}
template <std::floating_point F>
constexpr F max_ignore_nan(F a, F b) {
  if (a != a) return b;
  if (b != b) return a;
  return a < b ? b : a;
}

// Clamp that lets NaN through unchanged.
template <std::floating_point F>
constexpr F clamp_pass_nan(F v, F lo, F hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

template <std::floating_point F>
constexpr bool is_finite(F v) {
  return v == v && v - v == F(0);
}

// Clamp of a finite value; NaN and infinities give the fallback.
template <std::floating_point F>
constexpr F clamp_finite_or(F v, F lo, F hi, F fallback) {
  return is_finite(v) ? clamp_pass_nan(v, lo, hi) : fallback;
}

}  // namespace base_core::num
