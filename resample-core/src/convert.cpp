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

std::expected<void, ResampleError> convert_layout(AudioBuffer& buffer, const ChannelLayout& target) {
  const auto unsupported = [] {
    return std::unexpected(
        ResampleError::unsupported_channel_layout("Only Mono and Stereo target channels are supported"));
  };
  if (buffer.layout.kind != target.kind) {
    switch (target.kind) {
      case Kind::Mono:
        buffer = pcm_core::audio_buffer::to_mono(buffer);
        return {};
      case Kind::Stereo:
        buffer = pcm_core::audio_buffer::to_stereo(buffer);
        return {};
      case Kind::Multi:
        return unsupported();
    }
  }
  if (target.kind == Kind::Multi && buffer.layout.multi_count != target.multi_count) return unsupported();
  return {};
}

void normalize_peak(std::vector<float>& samples) {
  float peak = 0.0F;
  for (const float s : samples)
    if (!std::isnan(s)) peak = std::max(peak, std::fabs(s));
  if (!std::isfinite(peak) || !(peak > 1e-5F) || !(std::fabs(peak - 1.0F) > FLT_EPSILON)) return;
  const float scale = 1.0F / peak;
  for (float& s : samples) s *= scale;
}

}  // namespace

std::expected<AudioBuffer, ResampleError> prepare_audio(const AudioBuffer& buffer, const AudioConversion& conversion) {
  AudioBuffer work = buffer;
  if (conversion.layout)
    if (auto r = convert_layout(work, *conversion.layout); !r) return std::unexpected(r.error());
  if (conversion.sample_rate && *conversion.sample_rate != work.sample_rate) {
    auto resampled = resample_to_rate(work, *conversion.sample_rate);
    if (!resampled) return std::unexpected(resampled.error());
    work = std::move(*resampled);
  }
  if (conversion.normalize && !work.samples.empty()) normalize_peak(work.samples);
  return work;
}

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
      if (buffer.layout.multi_count == 1 || buffer.layout.multi_count == 2)
        channels = static_cast<std::size_t>(buffer.layout.multi_count);
      break;
  }
  if (channels == 0)
    return std::unexpected(ResampleError::unsupported_channel_layout("the resampler supports only mono and stereo"));

  const std::size_t frames = buffer.samples.size() / channels;
  const u128 wanted = (u128{frames} * target_rate + source_rate / 2) / source_rate;
  if (wanted > std::numeric_limits<std::uint64_t>::max())
    return std::unexpected(ResampleError::resample_failed("output frame count overflow"));
  const auto out_frames = static_cast<std::uint64_t>(wanted);
  if (out_frames == 0) return AudioBuffer{buffer.layout, {}, target_rate, false};

  // Silence after the signal lets the resampler's look-ahead reach past the
  // last wanted output, so one call yields every frame.
  const u128 padded = u128{frames} + (source_rate + target_rate - 1) / target_rate + 258;
  std::vector<std::vector<float>> inputs(channels);
  for (auto& plane : inputs)
    if (auto r = detail::checked_reserve(plane, padded, "resampler input channel"); !r)
      return std::unexpected(r.error());
  const float* s = buffer.samples.data();
  if (buffer.planar) {
    for (std::size_t k = 0; k < channels; ++k) inputs[k].assign(s + k * frames, s + (k + 1) * frames);
  } else if (channels == 1) {
    inputs[0].assign(s, s + frames);
  } else {
    for (std::size_t f = 0; f < frames; ++f) {
      inputs[0].push_back(s[2 * f]);
      inputs[1].push_back(s[2 * f + 1]);
    }
  }
  for (auto& plane : inputs) plane.resize(static_cast<std::size_t>(padded));  // within the reservation

  auto created = sinc::Resampler::create(source_rate, target_rate, sinc::kMaxRelativeRatio, inputs[0].size(), channels);
  if (!created) return std::unexpected(ResampleError::resample_failed(created.error()));
  const std::size_t out_max = created->output_frames_max();
  std::vector<std::unique_ptr<float[]>> outputs;
  std::vector<std::span<float>> out_spans;
  for (std::size_t k = 0; k < channels; ++k) {
    auto plane = detail::checked_scratch<float>(out_max, "resampler output channel");
    if (!plane) return std::unexpected(plane.error());
    out_spans.emplace_back(plane->get(), out_max);
    outputs.push_back(std::move(*plane));
  }

  std::vector<std::span<const float>> in_spans(inputs.begin(), inputs.end());
  auto produced = created->process(in_spans, out_spans);
  if (!produced) return std::unexpected(ResampleError::resample_failed(produced.error()));
  if (*produced < out_frames)
    return std::unexpected(ResampleError::resample_failed("resampler did not flush the complete output duration"));

  AudioBuffer result{buffer.layout, {}, target_rate, false};
  if (auto r = detail::checked_reserve(result.samples, u128{out_frames} * channels, "resampled audio"); !r)
    return std::unexpected(r.error());
  for (std::size_t f = 0; f < out_frames; ++f)
    for (std::size_t k = 0; k < channels; ++k) result.samples.push_back(outputs[k][f]);
  return result;
}

}  // namespace resample_core::convert
