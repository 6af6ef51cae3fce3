#pragma once
// Playback-ready audio: two planar channels at the output device's rate.

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "pcm_core/audio_buffer.hpp"
#include "resample_core/error.hpp"

namespace resample_core {

struct PreparedFrames {
  std::vector<float> left;
  std::vector<float> right;  // as long as left
  bool operator==(const PreparedFrames&) const = default;
};

namespace frames {

// Rejects a zero rate and a layout without channels.
std::expected<void, ResampleError> validate_source(const pcm_core::AudioBuffer& buffer);

// (left, right) of frame `index`: mono is doubled, stereo taken as it is,
// more channels folded as the mean of the even and of the odd channels.
// The frame must exist; a layout without channels gives silence.
std::pair<float, float> frame_at(const pcm_core::AudioBuffer& buffer, std::uint64_t index);

}  // namespace frames

namespace buffers {

// ceil(frames * output / source) frames per channel; an output rate of 0 is taken as 1.
std::expected<PreparedFrames, ResampleError> prepare_playback_frames(const pcm_core::AudioBuffer& source,
                                                                     std::uint32_t output_rate);

}  // namespace buffers
}  // namespace resample_core
