#pragma once
// Structural pre-scan of AIFF and AIFC streams before they reach the decoder.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "codec_core/error.hpp"
#include "codec_core/source.hpp"

namespace codec_core::aiff {

// Walks the chunks of an AIFF/AIFC file up to its SSND chunk and fails with
// "invalid or truncated AIFF chunk" on a structural fault. `header` is the
// file's first 12 bytes, already read. Other streams pass untouched.
//
// FFmpeg's AIFF reader consumes the SSND offset and block-size words itself
// and ends the sound data at the chunk's declared end, so the declared size is
// left as it is: the snapshot gets no patch.
std::expected<void, CodecError> scan_file(FileSnapshot& source,
                                          std::span<const std::uint8_t, 12> header);

// The same walk over bytes held in memory; the bytes stay unchanged for the
// same reason.
std::expected<void, CodecError> repair_bytes(std::vector<std::uint8_t>& bytes);

}  // namespace codec_core::aiff
