#pragma once
// Rate and channel checks shared by the track declaration, every decoded
// block and the finished buffer.

#include <cstdint>
#include <expected>

#include "base_core/text.hpp"
#include "codec_core/error.hpp"

namespace codec_core::checks {

inline std::expected<void, CodecError> rate(std::uint32_t rate, const DecodeLimits& limits) {
  if (rate < limits.min_sample_rate || rate > limits.max_sample_rate) {
    return std::unexpected(CodecError::invalid_input(base_core::text::fill("decoded sample rate {} Hz is outside {}..={} Hz", rate,
                                                                limits.min_sample_rate, limits.max_sample_rate)));
  }
  // Whatever the limits allow, a rate outside what real audio uses is refused
  // here, before anything is sized by it.
  if (rate < kMinSupportedSampleRate || rate > kMaxSupportedSampleRate) {
    return std::unexpected(CodecError::invalid_input(
        base_core::text::fill("decoded sample rate {} Hz is outside the supported {}..={} Hz", rate,
                              kMinSupportedSampleRate, kMaxSupportedSampleRate)));
  }
  return {};
}

inline std::expected<void, CodecError> channels(std::uint64_t channels, const DecodeLimits& limits) {
  if (channels == 0) return std::unexpected(CodecError::invalid_input("decoded audio contains no channels"));
  if (channels > limits.max_channels) {
    return std::unexpected(CodecError::limit_exceeded("decoded channel count", channels, limits.max_channels));
  }
  return {};
}

}  // namespace codec_core::checks
