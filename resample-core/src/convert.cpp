/*
 * Brings an audio buffer to a requested channel layout, sample rate and peak level. prepare_audio
 * applies the requested steps in that order, each working on the result of the one before, and the
 * first failing step ends the run with its error. resample_to_rate can also be called alone: it
 * works out the output length first, then feeds fixed-size chunks through a sinc::Resampler and
 * appends what comes out until that length is reached. The resampler carries its history and
 * position between calls, so chunks have to go in by order of time.
 */
#include "resample_core/convert.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "alloc.hpp"
#include "resample_core/sinc.hpp"

namespace resample_core::convert {
namespace {

using pcm_core::AudioBuffer;
using pcm_core::ChannelLayout;
using Kind = ChannelLayout::Kind;

// The buffer in the target layout; none when it has that layout already.
std::expected<std::optional<AudioBuffer>, ResampleError> convert_layout(const AudioBuffer& buffer,
                                                                        const ChannelLayout& target) {
  const auto unsupported = [] {
    return std::unexpected(
        ResampleError::unsupported_channel_layout("Only Mono and Stereo target channels are supported"));
  };
  // Only a change of kind is converted here. A different kind with a Multi target is refused, as
  // no mapping to such a layout exists.
  if (buffer.layout.kind != target.kind) {
    switch (target.kind) {
      case Kind::Mono:
        return pcm_core::audio_buffer::to_mono(buffer);
      case Kind::Stereo:
        return pcm_core::audio_buffer::to_stereo(buffer);
      case Kind::Multi:
        return unsupported();
    }
  }
  // Two Multi layouts match only if their channel counts do, so going from 6 to 4 channels is an
  // error while 6 to 6 needs no work.
  if (target.kind == Kind::Multi && buffer.layout.multi_count != target.multi_count) return unsupported();
  return std::nullopt;
}

// Scales the samples so that the largest magnitude becomes 1: a peak of 0.5 gives a factor of 2.
// NaN samples don't count towards the peak and stay NaN.
void normalize_peak(std::vector<float>& samples) {
  float peak = 0.0F;
  for (const float s : samples)
    if (!std::isnan(s)) peak = std::max(peak, std::fabs(s));
  // An infinite peak would scale finite samples to zero, and a peak of 1e-5 or less would blow
  // near-silence up to full level, so both leave the samples alone. So does a peak already within
  // FLT_EPSILON of 1.
  if (!std::isfinite(peak) || !(peak > 1e-5F) || !(std::fabs(peak - 1.0F) > FLT_EPSILON)) return;
  const float scale = 1.0F / peak;
  for (float& s : samples) s *= scale;
}

}  // namespace

// The layout step runs before the rate step because the resampler refuses more than two channels.
// Normalizing comes last, since mixing and filtering can both move the peak.
std::expected<AudioBuffer, ResampleError> prepare_audio(const AudioBuffer& buffer, const AudioConversion& conversion) {
  // Each step reads the previous step's result and writes its own; the input
  // is copied only when no step had anything to do.
  std::optional<AudioBuffer> work;
  const auto current = [&]() -> const AudioBuffer& { return work ? *work : buffer; };
  if (conversion.layout) {
    auto converted = convert_layout(current(), *conversion.layout);
    if (!converted) return std::unexpected(converted.error());
    // The outer level holds success or error, the inner one a buffer or nothing. With nothing
    // inside, work stays unset and the next step reads the input itself.
    if (*converted) work = std::move(**converted);
  }
  // resample_to_rate would return a full copy for equal rates, so that case is skipped here.
  if (conversion.sample_rate && *conversion.sample_rate != current().sample_rate) {
    auto resampled = resample_to_rate(current(), *conversion.sample_rate);
    if (!resampled) return std::unexpected(resampled.error());
    work = std::move(*resampled);
  }
  if (!work) work = buffer;
  if (conversion.normalize && !work->samples.empty()) normalize_peak(work->samples);
  // *work is an lvalue inside the optional, so without the move the samples would be copied on
  // return.
  return std::move(*work);
}

// The result is interleaved even for planar input, except that equal rates return the buffer as it
// is. A rate of zero on either side is refused before anything divides by it.
std::expected<AudioBuffer, ResampleError> resample_to_rate(const AudioBuffer& buffer, std::uint32_t target_rate) {
  const std::uint32_t source_rate = buffer.sample_rate;
  if (source_rate == 0 || target_rate == 0) return std::unexpected(ResampleError::unsupported_sample_rate(0));
  if (source_rate == target_rate) return buffer;

  std::size_t channels = 0;
  switch (buffer.layout.kind) {
    case Kind::Mono:
      channels = 1;
      break;
    case Kind::Stereo:
      channels = 2;
      break;
    case Kind::Multi:
      // A Multi layout of one or two channels is handled like mono or stereo and keeps its layout
      // in the result. Other counts leave channels at 0, which is refused below.
      if (buffer.layout.multi_count == 1 || buffer.layout.multi_count == 2)
        channels = static_cast<std::size_t>(buffer.layout.multi_count);
      break;
  }
  if (channels == 0)
    return std::unexpected(ResampleError::unsupported_channel_layout("the resampler supports only mono and stereo"));

  // A trailing incomplete frame is dropped: 7 stereo samples make 3 frames.
  const std::size_t frames = buffer.samples.size() / channels;
  // Rounds to the nearest frame: 100 frames from 48000 to 44100 are 91.875, giving 92. The product
  // is taken in 128 bits because a 64-bit one could overflow.
  const u128 wanted = (u128{frames} * target_rate + source_rate / 2) / source_rate;
  if (wanted > std::numeric_limits<std::uint64_t>::max())
    return std::unexpected(ResampleError::resample_failed("output frame count overflow"));
  const auto out_frames = static_cast<std::uint64_t>(wanted);
  // Very short input can round to nothing: 1 frame from 48000 to 16000 gives (16000 + 24000) /
  // 48000 = 0.
  if (out_frames == 0) return AudioBuffer{buffer.layout, {}, target_rate, false};

  // The buffer goes through the resampler in chunks whose workspaces stay in
  // cache; only the result is a full-length allocation. Chunking leaves the
  // samples as they are: each output reads the same taps either way.
  // Silence after the signal lets the look-ahead reach past the last wanted
  // output; the padding is what one call over the whole buffer would need.
  const u128 padded = u128{frames} + (source_rate + target_rate - 1) / target_rate + 258;
  constexpr std::size_t kChunk = sinc::kOfflineChunk;
  auto created = sinc::Resampler::create(source_rate, target_rate, sinc::kMaxRelativeRatio, kChunk, channels);
  if (!created) return std::unexpected(ResampleError::resample_failed(created.error()));
  sinc::Resampler& resampler = *created;
  const std::size_t out_max = resampler.output_frames_max();

  std::vector<float> in_planes;
  std::vector<float> out_planes;
  if (auto r = detail::checked_zeros(in_planes, u128{kChunk} * channels, "resampler input channel"); !r)
    return std::unexpected(r.error());
  if (auto r = detail::checked_zeros(out_planes, u128{out_max} * channels, "resampler output channel"); !r)
    return std::unexpected(r.error());
  std::span<const float> in_spans[2];
  std::span<float> out_spans[2];
  // The channels lie end to end in one vector, kChunk apart for input and out_max apart for
  // output. The spans point into these vectors, which must not be resized from here on.
  for (std::size_t k = 0; k < channels; ++k) {
    in_spans[k] = std::span<const float>(in_planes).subspan(k * kChunk, kChunk);
    out_spans[k] = std::span<float>(out_planes).subspan(k * out_max, out_max);
  }

  AudioBuffer result{buffer.layout, {}, target_rate, false};
  // Taking the room for the whole result now reports a lack of memory before any filtering. The
  // loop appends no more than out_frames frames, so it stays within this room.
  if (auto r = detail::checked_reserve(result.samples, u128{out_frames} * channels, "resampled audio"); !r)
    return std::unexpected(r.error());

  const float* s = buffer.samples.data();
  std::uint64_t written = 0;
  for (u128 position = 0; written < out_frames && position < padded; position += kChunk) {
    // Frames of the signal in this chunk; the rest of it is silence.
    const std::size_t have = position >= frames ? 0 : static_cast<std::size_t>(std::min<u128>(kChunk, frames - position));
    // Once position is past the signal, have is 0 and this clamp keeps the source pointer from
    // running beyond the end of the samples.
    const auto at = static_cast<std::size_t>(std::min<u128>(position, frames));
    float* left = in_planes.data();
    if (buffer.planar || channels == 1) {
      for (std::size_t k = 0; k < channels; ++k) std::copy_n(s + k * frames + at, have, left + k * kChunk);
    } else {
      // Only interleaved stereo gets here, hence the fixed stride of 2.
      float* right = left + kChunk;
      const float* frame = s + 2 * at;
      for (std::size_t i = 0; i < have; ++i) {
        left[i] = frame[2 * i];
        right[i] = frame[2 * i + 1];
      }
    }
    // The workspace still holds the previous chunk, which would be heard again after the signal if
    // the rest were not cleared.
    for (std::size_t k = 0; k < channels; ++k) std::fill(left + k * kChunk + have, left + (k + 1) * kChunk, 0.0F);

    auto produced = resampler.process(std::span(in_spans, channels), std::span(out_spans, channels));
    if (!produced) return std::unexpected(ResampleError::resample_failed(produced.error()));
    // The last chunk can yield more than is wanted, as its silence produces output too; the
    // surplus is dropped.
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(*produced, out_frames - written));
    if (channels == 1) {
      result.samples.insert(result.samples.end(), out_planes.data(), out_planes.data() + take);
    } else {
      const float* l = out_planes.data();
      const float* r = l + out_max;
      for (std::size_t j = 0; j < take; ++j) {
        result.samples.push_back(l[j]);
        result.samples.push_back(r[j]);
      }
    }
    written += take;
  }
  if (written < out_frames)
    return std::unexpected(ResampleError::resample_failed("resampler did not flush the complete output duration"));
  return result;
}

}  // namespace resample_core::convert
