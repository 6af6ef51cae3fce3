#pragma once
// Decoded source audio and the waveform overview the UI draws from it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec_core/decode.hpp"
#include "engine/domain/project.hpp"
#include "pcm_core/audio_buffer.hpp"

namespace engine::infra::audio::decode {

// A decoded source file as the application installs it when a file is opened.
struct DecodedAudio {
  domain::AudioMetadata metadata;
  pcm_core::SharedAudio audio;  // at the file's own rate and layout; never null once decoded
  std::vector<domain::WaveformPoint> waveform;
  std::vector<domain::WaveformLevel> waveform_levels;
};

// What a user's file may decode to: at most the score's six hours, and no
// more samples than half of the machine's memory holds.
codec_core::DecodeLimits source_limits();
// What audio embedded in a project bundle may decode to: it is untrusted, so
// the bounds are fixed (six hours, 2^31 samples).
codec_core::DecodeLimits embedded_limits();

// Decodes the file with its metadata and waveform; fails with
// "Audio decode failed: {}" and the decoder's text.
std::expected<DecodedAudio, std::string> decode_source_audio(const std::filesystem::path& path);

// Decodes audio bytes embedded in a project bundle under embedded_limits().
std::expected<pcm_core::AudioBuffer, codec_core::CodecError> decode_embedded_audio(std::span<const std::uint8_t> bytes);

// The file name without its last extension, when there is one and it is UTF-8.
std::optional<std::string> title_from_path(const std::filesystem::path& path);

// Base resolution of a source's waveform: about one point per 18 ms, 1024..24576 points.
std::uint64_t waveform_point_count(std::uint64_t duration_ms);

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
