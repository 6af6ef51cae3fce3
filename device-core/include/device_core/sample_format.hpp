/*
 * Gives a sample format known at run time its size in bytes and its name, and a format known at
 * compile time its C++ type, its silence value and its conversion from float. to_device_sample
 * relies on the range [-1, 1] that sanitize_sample produces, so the two belong in that order. The
 * unsigned conversions are built on the signed ones of the same width, which keeps a pair on one
 * scale, shifted by half the range. Nothing here holds state.
 */
#pragma once
// The ten device sample formats and the conversion of a float sample into each.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base_core/num.hpp"

namespace device_core {

// The index of a format selects its stream builder; keep this order.
enum class OutputSampleFormat : std::uint8_t { i8, i16, i32, i64, u8, u16, u32, u64, f32, f64 };

// Same order as the enum, so the entry at index i is the format whose value is i. A format added
// to one has to be added to the other at the same place.
inline constexpr std::array<OutputSampleFormat, 10> all_sample_formats{
    OutputSampleFormat::i8,  OutputSampleFormat::i16, OutputSampleFormat::i32, OutputSampleFormat::i64,
    OutputSampleFormat::u8,  OutputSampleFormat::u16, OutputSampleFormat::u32, OutputSampleFormat::u64,
    OutputSampleFormat::f32, OutputSampleFormat::f64};

std::string_view sample_format_name(OutputSampleFormat format);

// The primary template has no body, so using a format without a specialization below fails to
// compile.
template <OutputSampleFormat F> struct SampleTraits;
template <> struct SampleTraits<OutputSampleFormat::i8> { using type = std::int8_t; };
template <> struct SampleTraits<OutputSampleFormat::i16> { using type = std::int16_t; };
template <> struct SampleTraits<OutputSampleFormat::i32> { using type = std::int32_t; };
template <> struct SampleTraits<OutputSampleFormat::i64> { using type = std::int64_t; };
template <> struct SampleTraits<OutputSampleFormat::u8> { using type = std::uint8_t; };
template <> struct SampleTraits<OutputSampleFormat::u16> { using type = std::uint16_t; };
template <> struct SampleTraits<OutputSampleFormat::u32> { using type = std::uint32_t; };
template <> struct SampleTraits<OutputSampleFormat::u64> { using type = std::uint64_t; };
template <> struct SampleTraits<OutputSampleFormat::f32> { using type = float; };
template <> struct SampleTraits<OutputSampleFormat::f64> { using type = double; };

template <OutputSampleFormat F>
using sample_t = typename SampleTraits<F>::type;

constexpr std::size_t sample_bytes(OutputSampleFormat format) {
  switch (format) {
    case OutputSampleFormat::i8:
    case OutputSampleFormat::u8: return 1;
    case OutputSampleFormat::i16:
    case OutputSampleFormat::u16: return 2;
    case OutputSampleFormat::i32:
    case OutputSampleFormat::u32:
    case OutputSampleFormat::f32: return 4;
    case OutputSampleFormat::i64:
    case OutputSampleFormat::u64:
    case OutputSampleFormat::f64: return 8;
  }
  // Reached only by a value outside the enum, since the switch names all ten formats.
  return 0;
}

// What a renderer hands the device is never trusted: non-finite values become
// silence and everything is held to full scale, never wrapped.
constexpr float sanitize_sample(float s) noexcept {
  // This test has to come first: NaN compares false with both bounds and would otherwise fall
  // through to the last return. Infinities also end as 0 here, not as full scale.
  if (!base_core::num::is_finite(s)) return 0.0F;
  if (s < -1.0F) return -1.0F;
  if (s > 1.0F) return 1.0F;
  return s;
}

template <OutputSampleFormat F>
constexpr sample_t<F> silence_sample() noexcept {
  using T = sample_t<F>;
  if constexpr (F == OutputSampleFormat::u8 || F == OutputSampleFormat::u16 || F == OutputSampleFormat::u32 ||
                F == OutputSampleFormat::u64) {
    // An unsigned format has its zero line in the middle of the range: 128 for u8, 32768 for u16.
    // A plain 0 would be the most negative level.
    return static_cast<T>(T(1) << (sizeof(T) * 8 - 1));  // the mid value
  } else {
    return T(0);
  }
}

// Converts a sample already in [-1, 1]. Products are taken in 32-bit float.
template <OutputSampleFormat F>
constexpr sample_t<F> to_device_sample(float s) noexcept {
  using base_core::num::saturating_cast;
  if constexpr (F == OutputSampleFormat::i8) {
    float v = s * 128.0F;
    // The positive side has one step less than the negative: 1.0 gives 128, which is held to 127,
    // while -1.0 gives exactly -128.
    v = v < -128.0F ? -128.0F : (v > 127.0F ? 127.0F : v);
    return saturating_cast<std::int8_t>(v);
  } else if constexpr (F == OutputSampleFormat::i16) {
    float v = s * 32768.0F;
    v = v < -32768.0F ? -32768.0F : (v > 32767.0F ? 32767.0F : v);
    return saturating_cast<std::int16_t>(v);
  } else if constexpr (F == OutputSampleFormat::i32) {
    // There is no float clamp as in the narrower formats: 2147483647 has no exact float and would
    // round up to 2147483648. The upper bound at s = 1.0 is therefore left to the cast.
    return saturating_cast<std::int32_t>(s * 2147483648.0F);
  } else if constexpr (F == OutputSampleFormat::i64) {
    return saturating_cast<std::int64_t>(s * 9223372036854775808.0F);
  } else if constexpr (F == OutputSampleFormat::u8) {
    // Moves the signed result up by half the range: -128 becomes 0, 0 becomes 128 and 127 becomes
    // 255, so zero meets the value of silence_sample.
    return static_cast<std::uint8_t>(to_device_sample<OutputSampleFormat::i8>(s) + 128);
  } else if constexpr (F == OutputSampleFormat::u16) {
    return static_cast<std::uint16_t>(to_device_sample<OutputSampleFormat::i16>(s) + 32768);
  } else if constexpr (F == OutputSampleFormat::u32) {
    // Two's complement plus 2^31 modulo 2^32 is the top bit flipped.
    return static_cast<std::uint32_t>(to_device_sample<OutputSampleFormat::i32>(s)) ^ 0x8000'0000U;
  } else if constexpr (F == OutputSampleFormat::u64) {
    return static_cast<std::uint64_t>(to_device_sample<OutputSampleFormat::i64>(s)) ^ 0x8000'0000'0000'0000ULL;
  } else if constexpr (F == OutputSampleFormat::f32) {
    return s;
  } else {
    return static_cast<double>(s);
  }
}

}  // namespace device_core
