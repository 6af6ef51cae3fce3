#pragma once
// Seekable byte sources the decoder reads encoded audio from: a snapshot of a
// file confined to the size it had when opened, or an owned copy in memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "codec_core/error.hpp"

namespace codec_core {

struct SeekFrom {
  enum class Origin : std::uint8_t { Start, End, Current };
  Origin origin = Origin::Start;
  std::uint64_t offset = 0;  // used from the start
  std::int64_t delta = 0;    // used from the end or the current position

  static constexpr SeekFrom start(std::uint64_t n) { return {Origin::Start, n, 0}; }
  static constexpr SeekFrom end(std::int64_t d) { return {Origin::End, 0, d}; }
  static constexpr SeekFrom current(std::int64_t d) { return {Origin::Current, 0, d}; }
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to buffer.size() bytes; 0 means end of data.
  virtual std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) = 0;
  // Returns the new position.
  virtual std::expected<std::uint64_t, IoError> seek(SeekFrom target) = 0;
  virtual std::expected<std::uint64_t, IoError> position() = 0;
  // Every source is seekable with a known length.
  virtual std::uint64_t byte_len() const = 0;
};

class FileSnapshot;

namespace source {
// Opens a regular file of at most `max_encoded_bytes` bytes.
std::expected<FileSnapshot, CodecError> open_snapshot(const std::filesystem::path& path,
                                                      const DecodeLimits& limits);
}  // namespace source

// Bytes laid over the file from `offset` on, as they are read.
struct SnapshotPatch {
  std::uint64_t offset = 0;
  std::array<std::uint8_t, 4> bytes{};
  bool operator==(const SnapshotPatch&) const = default;
};

class FileSnapshot final : public ByteSource {
 public:
  FileSnapshot(FileSnapshot&& other) noexcept;
  FileSnapshot& operator=(FileSnapshot&& other) noexcept;
  FileSnapshot(const FileSnapshot&) = delete;
  FileSnapshot& operator=(const FileSnapshot&) = delete;
  ~FileSnapshot() override;

  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) override;
  std::expected<std::uint64_t, IoError> seek(SeekFrom target) override;
  std::expected<std::uint64_t, IoError> position() override;
  std::uint64_t byte_len() const override { return len_; }

  const std::optional<SnapshotPatch>& patch() const { return patch_; }
  void set_patch(std::optional<SnapshotPatch> patch) { patch_ = patch; }

 private:
  friend std::expected<FileSnapshot, CodecError> source::open_snapshot(
      const std::filesystem::path& path, const DecodeLimits& limits);
  FileSnapshot(int fd, std::uint64_t len) : len_(len), fd_(fd) {}

  std::optional<SnapshotPatch> patch_;
  std::uint64_t len_ = 0;
  int fd_ = -1;
};

// An owned byte vector read like an in-memory cursor: seeks past the end are
// allowed and read nothing.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) override;
  std::expected<std::uint64_t, IoError> seek(SeekFrom target) override;
  std::expected<std::uint64_t, IoError> position() override { return pos_; }
  std::uint64_t byte_len() const override { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t pos_ = 0;
};

// Reads exactly buffer.size() bytes or fails.
std::expected<void, IoError> read_exact(ByteSource& source, std::span<std::uint8_t> buffer);

}  // namespace codec_core
