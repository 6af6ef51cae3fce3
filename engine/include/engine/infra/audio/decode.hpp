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

// The 32-bit float samples that half of the memory this process may use
// holds: the least of the machine's memory, the process's address-space and
// data limits and its control group's memory limit.
std::uint64_t memory_budget_samples();

// What a user's file may decode to: at most the score's six hours, and no
// more samples than memory_budget_samples().
codec_core::DecodeLimits source_limits();

// What the audio embedded in one project bundle may decode to. It is
// untrusted: each asset to no more samples than a sane ratio to the bytes it
// is stored in allows (a few hundred kilobytes of FLAC silence would
// otherwise make gigabytes), and all of a project's assets together to no
// more than the memory budget.
class EmbeddedBudget {
 public:
  // A compressed source: at most 64 samples per stored byte (the densest
  // codecs at the lowest rates music is kept at give fewer than 30), and
  // never fewer than 2^24 samples, so that short files open whatever they hold.
  static constexpr std::uint64_t kSamplesPerByte = 64;
  static constexpr std::uint64_t kFloorSamples = std::uint64_t{1} << 24;

  explicit EmbeddedBudget(std::uint64_t total_samples = memory_budget_samples()) : left_(total_samples) {}
  codec_core::DecodeLimits source(std::uint64_t stored_bytes) const;
  // A stem is 16-bit PCM WAV: one sample per two stored bytes at most.
  codec_core::DecodeLimits stem(std::uint64_t stored_bytes) const;
  // Takes what an asset decoded to from what is left for the others.
  void spend(std::uint64_t samples) { left_ = left_ > samples ? left_ - samples : 0; }

 private:
  codec_core::DecodeLimits limits(std::uint64_t samples, std::uint64_t stored_bytes) const;
  std::uint64_t left_;
};

// Decodes the file with its metadata and waveform; fails with
// "Audio decode failed: {}" and the decoder's text.
std::expected<DecodedAudio, std::string> decode_source_audio(const std::filesystem::path& path);

// Decodes audio bytes embedded in a project bundle, which it takes over.
std::expected<pcm_core::AudioBuffer, codec_core::CodecError> decode_embedded_audio(
    std::vector<std::uint8_t> bytes, const codec_core::DecodeLimits& limits);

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
