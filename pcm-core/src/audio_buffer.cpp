/*
 * Computes durations and converts buffers to mono, stereo or frame-by-frame order. Each conversion
 * returns a plain copy when the input already has the wanted form; otherwise it reserves the
 * output and appends to it, mostly through one shared loop that hides whether the input is planar.
 * Mixing several channels down drops a trailing partial frame, while reordering keeps the sample
 * count.
 */
#include "pcm_core/audio_buffer.hpp"

#include "base_core/alloc.hpp"
#include "base_core/num.hpp"

namespace pcm_core {

std::uint64_t AudioBuffer::duration_ms() const {
  if (sample_rate == 0) return 0;
  return base_core::num::saturating_cast<std::uint64_t>(static_cast<double>(frames()) /
                                                        static_cast<double>(sample_rate) * 1000.0);
}

// The source keeps its layout and rate, but its samples now belong to the shared buffer.
SharedAudio share(AudioBuffer&& buffer) { return std::make_shared<const AudioBuffer>(std::move(buffer)); }

namespace {

// Calls sample(channel, value) for each channel of each whole frame, frame by
// frame in order, and done() after each frame's channels; the indexing is
// chosen once for the buffer's arrangement.
template <class Sample, class FrameDone>
void for_each_frame(const AudioBuffer& b, std::uint64_t channels, std::uint64_t frames, Sample&& sample,
                    FrameDone&& done) {
  const float* s = b.samples.data();
  if (b.planar) {
    for (std::uint64_t f = 0; f < frames; ++f) {
      // Each plane is `frames` long, so channel k starts at k * frames: with 2 channels and 3
      // frames, channel 1 of frame 2 is s[5]. Leftover samples lie after the last plane.
      for (std::uint64_t k = 0; k < channels; ++k) sample(k, s[k * frames + f]);
      done();
    }
  } else {
    for (std::uint64_t f = 0; f < frames; ++f) {
      for (std::uint64_t k = 0; k < channels; ++k) sample(k, s[f * channels + k]);
      done();
    }
  }
}

// Capacity for a conversion's whole output: every sample is then appended
// once, so the output is written in one pass without being zeroed first.
std::vector<float> output_for(std::uint64_t samples) {
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(samples));
  // Has to follow reserve, which provides the memory, and come before the appends that first write
  // to it.
  base_core::alloc::prefer_huge_pages(out.data(), out.capacity() * sizeof(float));
  return out;
}

}  // namespace

namespace audio_buffer {

AudioBuffer to_mono(const AudioBuffer& buffer) {
  if (buffer.layout.kind == ChannelLayout::Kind::Mono) return buffer;
  const std::uint64_t c = buffer.channels();
  const std::uint64_t frames = buffer.frames();
  AudioBuffer out{ChannelLayout::mono(), output_for(frames), buffer.sample_rate, false};
  const auto divisor = static_cast<float>(c);
  float sum = 0.0F;
  for_each_frame(
      buffer, c, frames, [&](std::uint64_t, float x) { sum += x; },
      [&] {
        // With 0 channels there are no frames, so this never divides by 0. A NaN in one channel
        // makes only its own frame NaN, as the sum restarts after each frame.
        out.samples.push_back(sum / divisor);
        sum = 0.0F;
      });
  return out;
}

AudioBuffer to_stereo(const AudioBuffer& buffer) {
  if (buffer.layout.kind == ChannelLayout::Kind::Stereo) return buffer;
  AudioBuffer out{ChannelLayout::stereo(), {}, buffer.sample_rate, false};
  if (buffer.layout.kind == ChannelLayout::Kind::Mono) {
    out.samples = output_for(base_core::num::saturating_mul(buffer.samples.size(), std::uint64_t{2}));
    for (const float x : buffer.samples) {
      out.samples.push_back(x);
      out.samples.push_back(x);
    }
    return out;
  }
  const std::uint64_t c = buffer.channels();
  if (c == 0) return out;
  const std::uint64_t frames = buffer.frames();
  out.samples = output_for(frames * 2);
  // Left takes the extra channel of an odd count: 3 channels give divisors 2 and 1. A single Multi
  // channel leaves right empty, and the divisor 1 makes it 0.0 instead of 0 / 0.
  const auto left_count = static_cast<float>((c + 1) / 2);
  const auto right_count = static_cast<float>(c / 2 == 0 ? 1 : c / 2);
  float sums[2] = {0.0F, 0.0F};
  for_each_frame(
      buffer, c, frames, [&](std::uint64_t k, float x) { sums[k & 1] += x; },
      [&] {
        out.samples.push_back(sums[0] / left_count);
        out.samples.push_back(sums[1] / right_count);
        sums[0] = sums[1] = 0.0F;
      });
  return out;
}

}  // namespace audio_buffer

namespace conversion {

AudioBuffer to_interleaved(const AudioBuffer& buffer) {
  if (!buffer.planar) return buffer;
  const std::uint64_t c = buffer.channels();
  const std::uint64_t frames = buffer.frames();
  AudioBuffer out{buffer.layout, output_for(buffer.samples.size()), buffer.sample_rate, false};
  for_each_frame(
      buffer, c, frames, [&](std::uint64_t, float x) { out.samples.push_back(x); }, [] {});
  // Planar stereo with 5 samples has 2 whole frames: 4 values are appended and the fifth position
  // becomes 0.0, whatever the input held there. With 0 channels the whole output is zeros.
  out.samples.resize(buffer.samples.size(), 0.0F);  // the positions past the last whole frame
  return out;
}

}  // namespace conversion
}  // namespace pcm_core
