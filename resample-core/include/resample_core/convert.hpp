#pragma once
// Offline conversion of whole buffers: channel layout, sample rate and level.

#include <cstdint>
#include <expected>
#include <optional>

#include "pcm_core/audio_buffer.hpp"
#include "resample_core/error.hpp"

namespace resample_core {

struct AudioConversion {
  std::optional<pcm_core::ChannelLayout> layout;  // none keeps the buffer's layout
  std::optional<std::uint32_t> sample_rate;       // none keeps the buffer's rate
  bool normalize = false;                         // scale the peak magnitude to 1.0
};

namespace convert {

// Layout first, then rate, then level; the input is left untouched.
std::expected<pcm_core::AudioBuffer, ResampleError> prepare_audio(const pcm_core::AudioBuffer& buffer,
                                                                  const AudioConversion& conversion);

// Whole mono or stereo buffer through one resampler call; the result is
// interleaved with round(frames * target / source) frames, aligned with the
// input (no filter delay).
std::expected<pcm_core::AudioBuffer, ResampleError> resample_to_rate(const pcm_core::AudioBuffer& buffer,
                                                                     std::uint32_t target_rate);

}  // namespace convert
}  // namespace resample_core
