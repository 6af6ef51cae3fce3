/*
 * Checks the chunk structure of an AIFF or AIFC stream without changing its bytes. Both entry
 * points give one shared walk a small reader that returns the 8 header bytes at an offset, from a
 * file or from memory. The walk hops from chunk to chunk by declared size and succeeds at the
 * first SSND chunk, provided a large enough COMM chunk came before it. Data without an AIFF or
 * AIFC header counts as success.
 */
#include "codec_core/aiff.hpp"

#include <array>
#include <cstring>

namespace codec_core::aiff {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

CodecError bad_chunk() { return CodecError::decode("invalid or truncated AIFF chunk"); }

bool is_aiff(std::uint64_t total, const std::uint8_t* header) {
  return total >= 12 && std::memcmp(header, "FORM", 4) == 0 && std::memcmp(header + 8, "AIF", 3) == 0 &&
         (header[11] == 'F' || header[11] == 'C');
}

// Walks the chunks after the 12-byte header up to a valid SSND chunk.
// `read_chunk_header(c)` gives the 8 bytes at offset c.
template <class ReadHeader>
std::expected<void, CodecError> walk(std::uint64_t total, const std::uint8_t* header,
                                     ReadHeader&& read_chunk_header) {
  if (!is_aiff(total, header)) return {};
  const std::uint64_t form_size = be32(header + 4);
  // The FORM size leaves out its own 8-byte header; bytes beyond form_size + 8 are tolerated.
  if (total < form_size + 8 || form_size <= 11) return std::unexpected(bad_chunk());
  const std::uint64_t form_end = form_size + 8;
  bool comm_seen = false;
  std::uint64_t c = 12;
  while (c <= form_size) {
    // c <= S and S + 8 <= total: the 8 header bytes lie inside the data.
    auto chunk = read_chunk_header(c);
    if (!chunk) return std::unexpected(chunk.error());
    const std::uint8_t* id = chunk->data();
    const std::uint64_t z = be32(chunk->data() + 4);
    // 64-bit arithmetic keeps a huge declared size from wrapping past the check below.
    const std::uint64_t e = c + 8 + z;
    if (e > form_end) return std::unexpected(bad_chunk());
    if (std::memcmp(id, "COMM", 4) == 0 && z > 17) comm_seen = true;
    if (std::memcmp(id, "SSND", 4) == 0) {
      if (z > 7 && comm_seen) return {};
      return std::unexpected(bad_chunk());
    }
    // An odd-sized chunk is followed by a pad byte: c = 12 and z = 5 give e = 25, next header at
    // 26.
    c = e + (z & 1);
  }
  return std::unexpected(bad_chunk());
}

}  // namespace

std::expected<void, CodecError> scan_file(FileSnapshot& source,
                                          std::span<const std::uint8_t, 12> header) {
  // The walk moves the source's position and doesn't restore it.
  return walk(source.byte_len(), header.data(),
              [&](std::uint64_t c) -> std::expected<std::array<std::uint8_t, 8>, CodecError> {
                if (auto s = source.seek(SeekFrom::start(c)); !s) {
                  return std::unexpected(CodecError::io(s.error()));
                }
                std::array<std::uint8_t, 8> chunk{};
                if (auto r = read_exact(source, chunk); !r) {
                  return std::unexpected(CodecError::io(r.error()));
                }
                return chunk;
              });
}

std::expected<void, CodecError> repair_bytes(std::vector<std::uint8_t>& bytes) {
  const std::uint8_t* data = bytes.data();
  return walk(bytes.size(), data,
              [&](std::uint64_t c) -> std::expected<std::array<std::uint8_t, 8>, CodecError> {
                std::array<std::uint8_t, 8> chunk{};
                // The loop condition in walk keeps these 8 bytes inside the vector.
                std::memcpy(chunk.data(), data + c, chunk.size());
                return chunk;
              });
}

}  // namespace codec_core::aiff
