#include "pcm_core/audio_buffer.hpp"

#include "base_core/num.hpp"

namespace pcm_core {

std::uint64_t AudioBuffer::duration_ms() const {
  if (sample_rate == 0) return 0;
  return base_core::num::saturating_cast<std::uint64_t>(static_cast<double>(frames()) /
                                                        static_cast<double>(sample_rate) * 1000.0);
}
namespace {

// Calls fn(frame, channel, sample) over the whole frames, with the indexing
// chosen once for the buffer's arrangement.
template <class Fn>
void for_each_sample(const AudioBuffer& b, std::uint64_t channels, std::uint64_t frames, Fn&& fn) {
  const float* s = b.samples.data();
  if (b.planar) {
    for (std::uint64_t f = 0; f < frames; ++f)
      for (std::uint64_t k = 0; k < channels; ++k) fn(f, k, s[k * frames + f]);
  } else {
    for (std::uint64_t f = 0; f < frames; ++f)
      for (std::uint64_t k = 0; k < channels; ++k) fn(f, k, s[f * channels + k]);
  }
}

}  // namespace

namespace audio_buffer {

AudioBuffer to_mono(const AudioBuffer& buffer) {
  if (buffer.layout.kind == ChannelLayout::Kind::Mono) return buffer;
  const std::uint64_t c = buffer.channels();
  const std::uint64_t frames = buffer.frames();
  AudioBuffer out{ChannelLayout::mono(), std::vector<float>(frames, 0.0F), buffer.sample_rate, false};
  for_each_sample(buffer, c, frames, [&](std::uint64_t f, std::uint64_t, float x) { out.samples[f] += x; });
  const auto divisor = static_cast<float>(c);
  for (float& x : out.samples) x /= divisor;
  return out;
}

AudioBuffer to_stereo(const AudioBuffer& buffer) {
  if (buffer.layout.kind == ChannelLayout::Kind::Stereo) return buffer;
  AudioBuffer out{ChannelLayout::stereo(), {}, buffer.sample_rate, false};
  if (buffer.layout.kind == ChannelLayout::Kind::Mono) {
    out.samples.resize(buffer.samples.size() * 2);
    for (std::size_t i = 0; i < buffer.samples.size(); ++i) out.samples[2 * i] = out.samples[2 * i + 1] = buffer.samples[i];
    return out;
  }
  const std::uint64_t c = buffer.channels();
  if (c == 0) return out;
  const std::uint64_t frames = buffer.frames();
  out.samples.assign(frames * 2, 0.0F);
  for_each_sample(buffer, c, frames,
                  [&](std::uint64_t f, std::uint64_t k, float x) { out.samples[2 * f + (k & 1)] += x; });
  const auto left_count = static_cast<float>((c + 1) / 2);
  const auto right_count = static_cast<float>(c / 2 == 0 ? 1 : c / 2);
  for (std::uint64_t f = 0; f < frames; ++f) {
    out.samples[2 * f] /= left_count;
    out.samples[2 * f + 1] /= right_count;
  }
  return out;
}

}  // namespace audio_buffer

namespace conversion {

AudioBuffer to_interleaved(const AudioBuffer& buffer) {
  if (!buffer.planar) return buffer;
  const std::uint64_t c = buffer.channels();
  const std::uint64_t frames = buffer.frames();
  AudioBuffer out{buffer.layout, std::vector<float>(buffer.samples.size(), 0.0F), buffer.sample_rate, false};
  for_each_sample(buffer, c, frames, [&](std::uint64_t f, std::uint64_t k, float x) { out.samples[f * c + k] = x; });
  return out;
}

}  // namespace conversion
}  // namespace pcm_core
