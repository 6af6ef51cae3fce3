#pragma once
// Sums taken in eight interleaved lanes, added pairwise at the end: a fixed
// order (the same result on every run and build) that does not wait for each
// addition to finish before the next, so the loops vectorise.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace onset_core::lanes {

inline constexpr std::size_t kLanes = 8;

inline float fold(const std::array<float, kLanes>& s) {
  return ((s[0] + s[4]) + (s[2] + s[6])) + ((s[1] + s[5]) + (s[3] + s[7]));
}

// f(i) summed over i = begin..end - 1.
template <typename F>
float sum(std::size_t begin, std::size_t end, F&& f) {
  std::array<float, kLanes> s{};
  std::size_t i = begin;
  for (; i + kLanes <= end; i += kLanes)
    for (std::size_t l = 0; l < kLanes; ++l) s[l] += f(i + l);
  for (std::size_t l = 0; l < kLanes && i < end; ++l, ++i) s[l] += f(i);
  return fold(s);
}

// The natural logarithm of a positive normal x (+inf and NaN pass through;
// zero, subnormals and negatives are not handled) within an ulp of std::log, in arithmetic alone, so that the loops over a
// band's bins vectorise: the exponent from the bits, and a polynomial for the
// logarithm of the mantissa taken to sqrt(1/2)..sqrt(2).
inline float log_normal(float x) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t mantissa = bits & 0x007FFFFFU;
  const bool low = mantissa < 0x003504F3U;  // below sqrt(1/2) as 0.5..1
  const auto e = static_cast<float>(static_cast<std::int32_t>(bits >> 23U) - (low ? 127 : 126));
  // The mantissa as 0.5..1, doubled when below sqrt(1/2), less 1.
  const float m = std::bit_cast<float>(mantissa | (low ? 0x3F800000U : 0x3F000000U)) - 1.0F;
  const float z = m * m;
  float y = 7.0376836292E-2F;
  y = y * m - 1.1514610310E-1F;
  y = y * m + 1.1676998740E-1F;
  y = y * m - 1.2420140846E-1F;
  y = y * m + 1.4249322787E-1F;
  y = y * m - 1.6668057665E-1F;
  y = y * m + 2.0000714765E-1F;
  y = y * m - 2.4999993993E-1F;
  y = y * m + 3.3333331174E-1F;
  y = y * m * z;
  y += -2.12194440E-4F * e;  // ln 2 = 0.693359375 - 2.12194440e-4, the first part exact
  y += -0.5F * z;
  const float r = (m + y) + 0.693359375F * e;
  return (bits & 0x7F800000U) != 0x7F800000U ? r : x;
}

}  // namespace onset_core::lanes
