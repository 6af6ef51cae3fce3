#pragma once
// The one error type of resampling and playback preparation.

#include <cstdint>
#include <string>

#include "base_core/num.hpp"

namespace resample_core {

using base_core::num::u128;

struct ResampleError {
  enum class Kind : std::uint8_t {
    UnsupportedSampleRate,
    UnsupportedChannelLayout,
    ResampleFailed,
    AllocationFailed,
    BackendUnavailable,
  };

  Kind kind = Kind::ResampleFailed;
  std::uint32_t rate = 0;  // UnsupportedSampleRate
  std::string detail;      // UnsupportedChannelLayout, ResampleFailed, BackendUnavailable
  const char* what = "";   // AllocationFailed: the name of the buffer
  u128 bytes = 0;          // AllocationFailed: the size asked for

  static ResampleError unsupported_sample_rate(std::uint32_t rate);
  static ResampleError unsupported_channel_layout(std::string detail);
  static ResampleError resample_failed(std::string detail);
  static ResampleError allocation_failed(const char* what, u128 bytes);
  static ResampleError backend_unavailable(std::string detail);

  // "unsupported sample rate: {}", "unsupported channel layout: {}",
  // "resample failed: {}", "audio allocation failed for {} ({} bytes requested)",
  // "backend unavailable: {}".
  std::string to_string() const;

  bool operator==(const ResampleError& other) const;
};

}  // namespace resample_core
