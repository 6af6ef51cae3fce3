/*
 * Turns a source buffer into separate left and right channels at the output rate.
 * prepare_playback_frames checks the source, fixes the output length and reserves both channels,
 * then copies frame by frame or hands over to sinc::resample_frames. Both routes read the source
 * through frame_at, so channels are folded to stereo in the same way.
 */
#include "resample_core/playback.hpp"

#include <limits>

#include "alloc.hpp"
#include "resample_core/sinc.hpp"

namespace resample_core {

using pcm_core::AudioBuffer;
using Kind = pcm_core::ChannelLayout::Kind;

namespace frames {

// Has to pass before the frame count is worked out, which divides by the channel count and the
// sample rate.
std::expected<void, ResampleError> validate_source(const AudioBuffer& buffer) {
  if (buffer.sample_rate == 0) return std::unexpected(ResampleError::unsupported_sample_rate(0));
  if (buffer.layout.kind == Kind::Multi && buffer.layout.multi_count == 0)
    return std::unexpected(ResampleError::unsupported_channel_layout("playback needs at least one source channel"));
  return {};
}

// Mono goes to both sides. Layouts other than Stereo average the even channels into the left and
// the odd ones into the right: with 5 channels, left is (0 + 2 + 4) / 3 and right is (1 + 3) / 2.
// The index is not checked and must be below the frame count.
std::pair<float, float> frame_at(const AudioBuffer& buffer, std::uint64_t index) {
  const std::uint64_t n = buffer.channels();
  if (n == 0) return {0.0F, 0.0F};
  const float* s = buffer.samples.data();
  const std::uint64_t plane = buffer.samples.size() / n;
  const auto at = [&](std::uint64_t k) { return buffer.planar ? s[k * plane + index] : s[index * n + k]; };
  if (n == 1) return {at(0), at(0)};
  if (buffer.layout.kind == Kind::Stereo) return {at(0), at(1)};
  float even = 0.0F, odd = 0.0F;
  for (std::uint64_t k = 0; k < n; k += 2) even += at(k);
  for (std::uint64_t k = 1; k < n; k += 2) odd += at(k);
  return {even / static_cast<float>((n + 1) / 2), odd / static_cast<float>(n / 2)};
}

}  // namespace frames

namespace buffers {

std::expected<PreparedFrames, ResampleError> prepare_playback_frames(const AudioBuffer& source,
                                                                     std::uint32_t output_rate) {
  if (output_rate == 0) output_rate = 1;
  if (auto r = frames::validate_source(source); !r) return std::unexpected(r.error());

  const std::uint64_t source_frames = source.samples.size() / source.channels();
  const std::uint32_t source_rate = source.sample_rate;
  // Rounds up, unlike resample_to_rate: 1 frame from 48000 to 16000 gives 63999 / 48000 = 1 here
  // and 0 there.
  const u128 wanted = (u128{source_frames} * output_rate + source_rate - 1) / source_rate;
  // The 8 bytes are one float for each of the two sides.
  if (wanted > std::numeric_limits<std::uint64_t>::max())
    return std::unexpected(ResampleError::allocation_failed("prepared playback frames", wanted * 8));
  const auto out_frames = static_cast<std::uint64_t>(wanted);

  PreparedFrames prepared;
  if (auto r = detail::checked_reserve(prepared.left, out_frames, "left playback channel"); !r)
    return std::unexpected(r.error());
  if (auto r = detail::checked_reserve(prepared.right, out_frames, "right playback channel"); !r)
    return std::unexpected(r.error());

  // With equal rates the rounding above gives exactly source_frames, so these appends fit the
  // reserved room.
  if (output_rate == source_rate) {
    for (std::uint64_t f = 0; f < source_frames; ++f) {
      const auto [l, r] = frames::frame_at(source, f);
      prepared.left.push_back(l);
      prepared.right.push_back(r);
    }
    return prepared;
  }
  if (auto r = sinc::resample_frames(source, output_rate, out_frames, prepared.left, prepared.right); !r)
    return std::unexpected(r.error());
  return prepared;
}

}  // namespace buffers
}  // namespace resample_core
