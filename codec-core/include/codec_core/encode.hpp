#pragma once
// 16-bit integer PCM WAV output.

#include <cstdint>
#include <expected>
#include <filesystem>

#include "codec_core/error.hpp"
#include "pcm_core/audio_buffer.hpp"

namespace codec_core::encode {

// Creates or truncates `path` in place and writes a mono or stereo buffer as
// 16-bit PCM WAV. Validation failures touch no file; a write failure leaves
// whatever was written.
std::expected<void, CodecError> write_wav_file(const std::filesystem::path& path,
                                               const pcm_core::AudioBuffer& buffer);

// The length in bytes of the file write_wav_file makes of the buffer, or the
// error it would refuse the buffer with.
std::expected<std::uint64_t, CodecError> wav_file_size(const pcm_core::AudioBuffer& buffer);

}  // namespace codec_core::encode
