#pragma once
// Decoded audio in memory: 32-bit float samples with a channel layout.

#include <cstdint>
#include <memory>
#include <vector>

namespace pcm_core {

struct ChannelLayout {
  enum class Kind : std::uint8_t { Mono, Stereo, Multi };

  Kind kind = Kind::Mono;
  std::uint64_t multi_count = 0;  // channel count of Multi; may be 0

  static constexpr ChannelLayout mono() { return {Kind::Mono, 0}; }
  static constexpr ChannelLayout stereo() { return {Kind::Stereo, 0}; }
  static constexpr ChannelLayout multi(std::uint64_t channels) { return {Kind::Multi, channels}; }
  // 1 gives Mono, 2 Stereo, any other count Multi.
  static constexpr ChannelLayout from_count(std::uint64_t channels) {
    return channels == 1 ? mono() : channels == 2 ? stereo() : multi(channels);
  }

  constexpr std::uint64_t channels() const {
    return kind == Kind::Mono ? 1 : kind == Kind::Stereo ? 2 : multi_count;
  }
  constexpr bool operator==(const ChannelLayout& o) const {
    return kind == o.kind && (kind != Kind::Multi || multi_count == o.multi_count);
  }
};

struct AudioBuffer {
  ChannelLayout layout{};
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
  bool planar = false;  // false: frame by frame; true: one plane per channel

  std::uint64_t channels() const { return layout.channels(); }
  // Whole frames; a trailing partial frame belongs to none. 0 without channels.
  std::uint64_t frames() const {
    const std::uint64_t c = channels();
    return c == 0 ? 0 : samples.size() / c;
  }
  // Whole milliseconds of the frames, truncated; 0 without a sample rate.
  std::uint64_t duration_ms() const;
  bool operator==(const AudioBuffer&) const = default;
};

// Decoded audio as it travels between the worker, the application, the
// playback engine and the bundles: shared and read-only, so a hand-over never
// copies the samples.
using SharedAudio = std::shared_ptr<const AudioBuffer>;

// Takes the buffer over into shared ownership (its samples are moved, not copied).
SharedAudio share(AudioBuffer&& buffer);

namespace audio_buffer {
// Mean of the channels per frame; a Mono input is copied as it is.
AudioBuffer to_mono(const AudioBuffer& buffer);
// Even channels to the left, odd ones to the right; a Stereo input is copied.
AudioBuffer to_stereo(const AudioBuffer& buffer);
}  // namespace audio_buffer

namespace conversion {
// Frame-by-frame order; samples past the last whole frame stay as 0.0.
AudioBuffer to_interleaved(const AudioBuffer& buffer);
}  // namespace conversion

}  // namespace pcm_core
