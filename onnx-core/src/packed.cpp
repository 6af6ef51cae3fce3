#include "onnx_core/packed.hpp"

#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "base_core/alloc.hpp"
#include "base_core/paths.hpp"
#include "base_core/text.hpp"
#include "file_io.hpp"
#include "onnx_core/identity.hpp"

namespace onnx_core::packed {

namespace {

using base_core::text::fill;
namespace paths = base_core::paths;
namespace fs = std::filesystem;

// Set by the build; no model may unpack to more, whatever its header declares.
constexpr std::uint64_t kMaxModelBytes = TAMBORIX_MAX_MODEL_BYTES;
static_assert(kMaxModelBytes < std::numeric_limits<std::size_t>::max(), "the cap plus one byte must be addressable");

constexpr std::uint8_t kMagic[5] = {'Z', 'R', 'V', 'M', 1};

bool has_packed_prefix(std::span<const std::uint8_t> content) {
  return content.size() >= 5 && std::memcmp(content.data(), kMagic, 5) == 0;
}

std::uint64_t read_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}

struct DctxDeleter {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

std::string zstd_failure(std::string_view text) {
  return fill("packed-model zstd decode failed: {}", text);
}

std::string allocation_failure(std::uint64_t bytes) {
  return fill("packed-model allocation failed ({} bytes requested)", bytes);
}

// Decodes frame after frame until the payload ends. The output never grows
// past `cap` bytes: a payload that would decode to more stops there, and the
// caller sees a length of `cap`.
std::expected<Bytes, std::string> decode_payload(std::span<const std::uint8_t> payload,
                                                 std::size_t cap) {
  const std::unique_ptr<ZSTD_DCtx, DctxDeleter> dctx(ZSTD_createDCtx());
  if (!dctx) return std::unexpected(zstd_failure(ZSTD_getErrorString(ZSTD_error_memory_allocation)));
  Bytes out;
  std::size_t produced = 0;
  // Models compress by far less than 8:1, so the first buffer usually holds
  // the whole output; a crafted length alone never sizes it.
  const std::size_t payload_bound =
      payload.size() > std::numeric_limits<std::size_t>::max() / 8 ? cap : payload.size() * 8;
  std::size_t next = std::min(cap, std::max<std::size_t>(payload_bound, 1 << 16));
  ZSTD_inBuffer in{payload.data(), payload.size(), 0};
  for (;;) {
    if (produced == out.size()) {
      if (out.size() == cap) return out;
      const std::size_t grown = next;
      next = std::min(cap, grown > cap / 2 ? cap : grown * 2);
      if (!base_core::alloc::resize(out, grown)) return std::unexpected(allocation_failure(grown));
    }
    ZSTD_outBuffer ob{out.data(), out.size(), produced};
    const std::size_t hint = ZSTD_decompressStream(dctx.get(), &ob, &in);
    if (ZSTD_isError(hint)) return std::unexpected(zstd_failure(ZSTD_getErrorName(hint)));
    produced = ob.pos;
    if (in.pos == in.size) {
      // Every frame complete and flushed, whether or not the buffer is full.
      if (hint == 0) break;
      // Room left over means the decoder holds nothing back: the last frame is open.
      if (ob.pos < ob.size) return std::unexpected(zstd_failure("incomplete frame"));
    }
  }
  out.resize(produced);
  return out;
}

// a0 a1 .. b0 b1 .. becomes a0 b0 a1 b1 .., U bytes a unit, in place: the
// inner quarters are swapped until a piece fits the scratch, which then
// interleaves it. About log2(size / scratch) passes, and no second buffer.
template <std::size_t U>
void interleave_halves(std::span<std::uint8_t> bytes, std::span<std::uint8_t> scratch) {
  const std::size_t units = bytes.size() / (2 * U);  // in each half
  if (bytes.size() <= scratch.size()) {
    std::copy(bytes.begin(), bytes.end(), scratch.begin());
    const std::uint8_t* a = scratch.data();
    const std::uint8_t* b = a + units * U;
    std::uint8_t* out = bytes.data();
    for (std::size_t j = 0; j < units; ++j, out += 2 * U) {
      std::memcpy(out, a + j * U, U);
      std::memcpy(out + U, b + j * U, U);
    }
    return;
  }
  const std::size_t first = units / 2;
  const auto at = [&](std::size_t unit) { return bytes.begin() + static_cast<std::ptrdiff_t>(unit * U); };
  std::rotate(at(first), at(units), at(units + first));
  interleave_halves<U>(bytes.first(2 * first * U), scratch);
  interleave_halves<U>(bytes.subspan(2 * first * U), scratch);
}

// The stride's byte planes (plane k holds byte k of every stride-sized group)
// back in model order; the bytes past the last whole group stay at the end.
std::expected<void, std::string> join_planes(Bytes& bytes, std::size_t stride) {
  const std::span<std::uint8_t> planes = std::span(bytes).first(bytes.size() / stride * stride);
  const std::size_t scratch_size = std::min<std::size_t>(planes.size(), 1 << 20);
  Bytes scratch;
  if (!base_core::alloc::resize(scratch, scratch_size)) return std::unexpected(allocation_failure(scratch_size));
  if (stride == 2) {
    interleave_halves<1>(planes, scratch);
  } else if (stride == 4) {
    // Planes 0 1 | 2 3 pair up into 01 and 23 groups, which then pair up into 0123.
    const std::size_t half = planes.size() / 2;
    interleave_halves<1>(planes.first(half), scratch);
    interleave_halves<1>(planes.subspan(half), scratch);
    interleave_halves<2>(planes, scratch);
  }
  return {};
}

}  // namespace

std::uint64_t max_model_bytes() { return kMaxModelBytes; }

std::string PackedModelHeader::sha256_hex() const { return identity::hex_lower(sha256); }

fs::path packed_sibling(const fs::path& path) {
  std::string name = path.native();
  name.append(".zrvm");
  return fs::path(std::move(name));
}

std::optional<fs::path> resolve_model_path(const fs::path& path) {
  if (paths::is_file(path)) return path;
  fs::path sibling = packed_sibling(path);
  if (paths::is_file(sibling)) return sibling;
  return std::nullopt;
}

bool is_packed_file(const fs::path& path) {
  auto opened = detail::open_read(path);
  if (!opened) return false;
  const detail::Fd fd(*opened);
  std::uint8_t head[5];
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::read(fd.get(), head + got, sizeof head - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return has_packed_prefix(head);
}

std::expected<Bytes, std::string> read_model_bytes(const fs::path& path) {
  const auto resolved = resolve_model_path(path);
  if (!resolved) {
    return std::unexpected(fill("ONNX model file was not found: {}", paths::display(path)));
  }
  auto content = detail::read_whole_file(*resolved);
  if (!content) {
    return std::unexpected(fill("failed to read ONNX model {}: {}", paths::display(*resolved),
                                content.error().message()));
  }
  if (!has_packed_prefix(*content)) return std::move(*content);
  return unpack(*content);
}

std::expected<PackedModelHeader, std::string> read_header(std::span<const std::uint8_t> content) {
  if (content.size() < PackedModelHeader::size || !has_packed_prefix(content)) {
    return std::unexpected(std::string("invalid packed-model header"));
  }
  PackedModelHeader header;
  header.version = content[4];
  header.stride = content[5];
  if (header.stride != 1 && header.stride != 2 && header.stride != 4) {
    return std::unexpected(fill("invalid packed-model stride: {}", static_cast<unsigned>(header.stride)));
  }
  header.decoded_len = read_le64(content.data() + 6);
  std::memcpy(header.sha256.data(), content.data() + 14, header.sha256.size());
  return header;
}

std::expected<Bytes, std::string> unpack(std::span<const std::uint8_t> content) {
  auto header = read_header(content);
  if (!header) return std::unexpected(std::move(header.error()));
  const std::uint64_t length = header->decoded_len;
  if (length > kMaxModelBytes) {
    return std::unexpected(
        fill("packed-model declares {} bytes, more than the {} a model may have", length, kMaxModelBytes));
  }

  // One byte beyond the declared length is enough to prove a mismatch.
  auto decoded = decode_payload(content.subspan(PackedModelHeader::size), static_cast<std::size_t>(length) + 1);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  if (decoded->size() != length) {
    return std::unexpected(fill("packed-model length mismatch: expected {}, decoded {}", length,
                                static_cast<std::uint64_t>(decoded->size())));
  }
  Bytes model = std::move(*decoded);
  if (header->stride != 1) {
    if (auto joined = join_planes(model, header->stride); !joined) return std::unexpected(std::move(joined.error()));
  }

  if (identity::sha256_digest(model) != header->sha256) {
    return std::unexpected(std::string("packed-model SHA-256 verification failed"));
  }
  return model;
}

std::expected<std::optional<std::string>, std::string> packed_model_digest(const fs::path& path) {
  auto content = detail::read_whole_file(path);
  if (!content) {
    return std::unexpected(
        fill("failed to read ONNX model {}: {}", paths::display(path), content.error().message()));
  }
  if (!has_packed_prefix(*content)) return std::optional<std::string>();
  auto header = read_header(*content);
  if (!header) return std::unexpected(std::move(header.error()));
  auto model = unpack(*content);
  if (!model) return std::unexpected(std::move(model.error()));
  return std::optional<std::string>(header->sha256_hex());
}

}  // namespace onnx_core::packed
