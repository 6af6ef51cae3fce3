#include "engine/infra/audio/decode.hpp"

#include <algorithm>
#include <cmath>

#include "base_core/alloc.hpp"
#include "base_core/num.hpp"

namespace engine::infra::audio::decode {

namespace num = base_core::num;
using domain::WaveformLevel;
using domain::WaveformPoint;

namespace waveform {

namespace {

constexpr std::size_t kTopLevelPoints = 256;

// The frame's mean over its channels, summed in channel order as the mono
// conversion does, so that no mono copy of a long file is needed.
float mono_sample(const pcm_core::AudioBuffer& b, std::uint64_t channels, std::uint64_t frames, std::uint64_t f) {
  if (b.layout.kind == pcm_core::ChannelLayout::Kind::Mono) return b.samples[f];
  float sum = 0.0F;
  for (std::uint64_t k = 0; k < channels; ++k) sum += b.samples[b.planar ? k * frames + f : f * channels + k];
  return sum / static_cast<float>(channels);
}

}  // namespace

std::vector<WaveformPoint> summarize_points(const pcm_core::AudioBuffer& buffer, std::uint64_t n) {
  const std::uint64_t channels = buffer.channels();
  const std::uint64_t total = buffer.frames();
  n = std::max<std::uint64_t>(n, 1);
  const std::uint64_t per_point = std::max<std::uint64_t>(total / n + (total % n != 0), 1);
  std::vector<WaveformPoint> points;
  const std::uint64_t count = total / per_point + (total % per_point != 0);
  if (!base_core::alloc::reserve(points, count)) return points;
  const double rate = static_cast<double>(buffer.sample_rate);
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t begin = k * per_point;
    const std::uint64_t end = std::min(total, begin + per_point);
    WaveformPoint p;
    p.offsetMs = num::round_to<std::uint64_t>(static_cast<double>(begin) / rate * 1000.0);
    p.min = 1.0F;
    p.max = -1.0F;
    double squares = 0.0;
    for (std::uint64_t f = begin; f < end; ++f) {
      const float x = mono_sample(buffer, channels, total, f);
      if (x < p.min) p.min = x;
      if (x > p.max) p.max = x;
      squares += static_cast<double>(x) * static_cast<double>(x);
    }
    p.rms = static_cast<float>(std::sqrt(squares / static_cast<double>(end - begin)));
    points.push_back(p);
  }
  return points;
}

WaveformPoint merge_points(const WaveformPoint& a, const WaveformPoint& b) {
  WaveformPoint p;
  p.offsetMs = a.offsetMs;
  p.min = num::min_ignore_nan(num::min_ignore_nan(1.0F, a.min), b.min);
  p.max = num::max_ignore_nan(num::max_ignore_nan(-1.0F, a.max), b.max);
  p.rms = std::sqrt((a.rms * a.rms + b.rms * b.rms) / 2.0F);
  return p;
}

std::vector<WaveformLevel> build_levels(const std::vector<WaveformPoint>& points) {
  std::vector<WaveformLevel> levels;
  if (points.empty()) return levels;
  const float spacing =
      points.size() == 1 ? 1.0F : static_cast<float>(std::max<std::uint64_t>(points[1].offsetMs, 1));
  std::vector<WaveformPoint> current = points;
  std::uint64_t factor = 1;
  while (true) {
    const bool last = current.size() <= kTopLevelPoints;
    WaveformLevel level;
    level.samplesPerPoint = factor;
    level.msPerPoint = static_cast<float>(factor) * spacing;
    if (last) {
      level.points = std::move(current);
      levels.push_back(std::move(level));
      return levels;
    }
    level.points = current;
    levels.push_back(std::move(level));
    std::vector<WaveformPoint> merged;
    merged.reserve(current.size() / 2 + 1);
    for (std::size_t i = 0; i < current.size(); i += 2) {
      merged.push_back(i + 1 < current.size() ? merge_points(current[i], current[i + 1]) : current[i]);
    }
    current = std::move(merged);
    factor = num::saturating_mul(factor, 2);
  }
}

}  // namespace waveform

}  // namespace engine::infra::audio::decode
