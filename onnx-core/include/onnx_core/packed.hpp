#pragma once
// The packed model form: a 46-byte header, then zstd frames holding the model
// bytes regrouped into 1, 2 or 4 byte planes.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace onnx_core::packed {

using Bytes = std::vector<std::uint8_t>;

struct PackedModelHeader {
  static constexpr std::size_t size = 46;

  std::uint8_t version = 1;
  std::uint8_t stride = 1;
  std::uint64_t decoded_len = 0;
  std::array<std::uint8_t, 32> sha256{};

  std::string sha256_hex() const;
  bool operator==(const PackedModelHeader&) const = default;
};

// N becomes N.zrvm.
std::filesystem::path packed_sibling(const std::filesystem::path& path);
// The path when it is a file, else its packed sibling when that is, else none.
std::optional<std::filesystem::path> resolve_model_path(const std::filesystem::path& path);
// Whether the file starts with "ZRVM" and 0x01.
bool is_packed_file(const std::filesystem::path& path);

// The model bytes behind a path, unpacked when the file is packed.
std::expected<Bytes, std::string> read_model_bytes(const std::filesystem::path& path);

// The header checks: length, magic and version, stride.
std::expected<PackedModelHeader, std::string> read_header(std::span<const std::uint8_t> content);

// The most bytes a packed model may declare, fixed when the program is built.
std::uint64_t max_model_bytes();

// Checks and decodes a whole packed file. A declared length above
// max_model_bytes() is refused before decoding, and the decoded data may never
// exceed the declared length, so a crafted file cannot make it allocate more.
std::expected<Bytes, std::string> unpack(std::span<const std::uint8_t> content);

// For digest checks of an installed model: none for a plain file (hash it as
// stored); for a packed file, the digest its header declares, given only once
// the unpacked bytes are proven to hash to it. The path is used as given.
std::expected<std::optional<std::string>, std::string> packed_model_digest(
    const std::filesystem::path& path);

}  // namespace onnx_core::packed
