#pragma once
// Decoded source audio and the waveform overview the UI draws from it.

#include <cstdint>
#include <vector>

#include "engine/domain/project.hpp"
#include "pcm_core/audio_buffer.hpp"

namespace engine::infra::audio::decode {

namespace waveform {

// At most `n` points (at least one per chunk) of min, max and RMS over the
// mono mix, each chunk the same number of frames but the last. Never fails.
std::vector<domain::WaveformPoint> summarize_points(const pcm_core::AudioBuffer& buffer, std::uint64_t n);

// One point for a neighbouring pair: the first offset, the wider extremes and
// the RMS of both.
domain::WaveformPoint merge_points(const domain::WaveformPoint& a, const domain::WaveformPoint& b);

// The zoom pyramid: all points, then pairs merged level by level until a level
// holds at most 256 points.
std::vector<domain::WaveformLevel> build_levels(const std::vector<domain::WaveformPoint>& points);

}  // namespace waveform

}  // namespace engine::infra::audio::decode
