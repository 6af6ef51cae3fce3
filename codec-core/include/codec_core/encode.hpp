#pragma once
// 16-bit integer PCM WAV output.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>

#include "codec_core/error.hpp"
#include "pcm_core/audio_buffer.hpp"

namespace codec_core::encode {

// Creates or truncates `path` in place and writes a mono or stereo buffer as
// 16-bit PCM WAV. Validation failures touch no file; a write failure leaves
// whatever was written.
std::expected<void, CodecError> write_wav_file(const std::filesystem::path& path,
                                               const pcm_core::AudioBuffer& buffer);

// Sees every byte of a WAV file as it is written, in file order.
using Observer = std::function<void(std::span<const std::uint8_t>)>;

// The same WAV file written through an open descriptor from its current
// position (the descriptor stays open), each byte handed to `observe` once
// it is written, so that a caller can count and hash it on the way.
std::expected<void, CodecError> write_wav(int fd, const pcm_core::AudioBuffer& buffer, const Observer& observe);

// The length in bytes of the file write_wav_file makes of the buffer, or the
// error it would refuse the buffer with.
std::expected<std::uint64_t, CodecError> wav_file_size(const pcm_core::AudioBuffer& buffer);

}  // namespace codec_core::encode
