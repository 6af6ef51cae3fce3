#pragma once
// Decoding of encoded audio files and snapshots into one interleaved f32
// buffer, held to DecodeLimits.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "codec_core/error.hpp"
#include "codec_core/source.hpp"
#include "pcm_core/audio_buffer.hpp"

namespace codec_core {

// Stored sample formats of a decoded block. The 24-bit formats are held in
// 32-bit words (u32 / i32) carrying the 24-bit value.
enum class SampleFormat : std::uint8_t { U8, U16, U24, U32, S8, S16, S24, S32, S64, F32, F64 };

// One block handed over by the decoder.
struct DecodedBlock {
  std::uint32_t sample_rate = 0;
  std::uint64_t channels = 0;
  std::uint64_t frames = 0;    // frames holding samples
  std::uint64_t capacity = 0;  // frames the block has room for
  SampleFormat format = SampleFormat::F32;
  bool planar = false;
  // Planar: one plane per channel, in the decoder's channel order.
  // Packed: a single plane of interleaved frames. Planes are aligned for
  // their sample type.
  std::span<const void* const> planes;
};

// Kept for one decode call.
struct DecodeState {
  std::optional<std::uint64_t> channels;
  std::vector<float> samples;
  std::optional<std::uint32_t> sample_rate;
  std::uint64_t frames = 0;
  DecodeLimits limits;
};

namespace decode {

std::expected<pcm_core::AudioBuffer, CodecError> decode_file(const std::filesystem::path& path,
                                                             const DecodeLimits& limits);

// Decodes borrowed bytes; they are copied first.
std::expected<pcm_core::AudioBuffer, CodecError> decode_snapshot(std::span<const std::uint8_t> bytes,
                                                                 const DecodeLimits& limits);

std::expected<pcm_core::AudioBuffer, CodecError> decode_bytes(std::vector<std::uint8_t> bytes,
                                                              const DecodeLimits& limits);

// The common run: probe, default track, declared-size checks, packet loop.
// `hint` is a file extension without its dot.
std::expected<pcm_core::AudioBuffer, CodecError> decode_source(ByteSource& source,
                                                               std::optional<std::string_view> hint,
                                                               const DecodeLimits& limits);

// Checks one block against the state and its limits and appends it.
std::expected<void, CodecError> append_block(DecodeState& state, const DecodedBlock& block);

// The buffer of a finished run: 44100 Hz and two channels where nothing was
// ever known, checked once more against the limits.
std::expected<pcm_core::AudioBuffer, CodecError> finish(DecodeState&& state);

}  // namespace decode
}  // namespace codec_core
