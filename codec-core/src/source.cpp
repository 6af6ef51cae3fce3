/*
 * Gives a decoder seekable byte input from an open file or from memory. open_snapshot checks the
 * type and size of a file and records its length; from then on reads and seeks are held to that
 * length even if the file grows. The file form keeps no position of its own and asks the
 * descriptor through lseek, so anything else that moves the same descriptor moves the snapshot
 * too. A patch, when set, replaces bytes in what read returns and leaves the file on disk alone.
 */
#include "codec_core/source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "base_core/text.hpp"
#include "base_core/unique_fd.hpp"

namespace codec_core {
namespace {

constexpr const char* kOutsideSnapshot =
    "audio decoder attempted to seek outside the inspected file snapshot";

IoError errno_error(int err) { return IoError{std::error_code(err, std::system_category()), {}}; }

IoError outside_snapshot() {
  return IoError{std::make_error_code(std::errc::invalid_argument), kOutsideSnapshot};
}

// base + delta, or nothing when negative or past the u64 range.
std::optional<std::uint64_t> offset_by(std::uint64_t base, std::int64_t delta) {
  if (delta >= 0) {
    const auto d = static_cast<std::uint64_t>(delta);
    if (base > std::numeric_limits<std::uint64_t>::max() - d) return std::nullopt;
    return base + d;
  }
  // Negating in unsigned arithmetic also works for INT64_MIN, which has no positive int64
  // counterpart: its bits give 2^63. For a delta of -3 the result is 3.
  const std::uint64_t magnitude = ~static_cast<std::uint64_t>(delta) + 1;
  if (magnitude > base) return std::nullopt;
  return base - magnitude;
}

}  // namespace

FileSnapshot::FileSnapshot(FileSnapshot&& other) noexcept
    : patch_(other.patch_), len_(other.len_), fd_(other.fd_) {
  // With -1 here the destructor of the moved-from object skips close, so the descriptor keeps a
  // single owner.
  other.fd_ = -1;
}

FileSnapshot& FileSnapshot::operator=(FileSnapshot&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    patch_ = other.patch_;
    len_ = other.len_;
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileSnapshot::~FileSnapshot() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, IoError> FileSnapshot::read(std::span<std::uint8_t> buffer) {
  const off_t here = ::lseek(fd_, 0, SEEK_CUR);
  if (here < 0) return std::unexpected(errno_error(errno));
  const auto p = static_cast<std::uint64_t>(here);
  if (p >= len_ || buffer.empty()) return 0;
  // Clipping to len_ hides bytes appended after opening: with len_ 100, position 90 and a 64-byte
  // buffer, 10 bytes are requested.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), len_ - p));
  ssize_t got = 0;
  do {
    got = ::read(fd_, buffer.data(), want);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(errno_error(errno));
  const auto m = static_cast<std::uint64_t>(got);
  if (patch_) {
    for (std::uint64_t k = 0; k < patch_->bytes.size(); ++k) {
      const std::uint64_t at = patch_->offset + k;
      // The at >= p test must come first, or at - p would wrap. For a patch at offset 42 and a
      // read from 44, patch bytes 0 and 1 are skipped and byte 2 lands in buffer[0].
      if (at >= p && at - p < m) buffer[static_cast<std::size_t>(at - p)] = patch_->bytes[k];
    }
  }
  return static_cast<std::size_t>(m);
}

std::expected<std::uint64_t, IoError> FileSnapshot::seek(SeekFrom target) {
  std::optional<std::uint64_t> to;
  switch (target.origin) {
    case SeekFrom::Origin::Start:
      to = target.offset;
      break;
    case SeekFrom::Origin::End:
      to = offset_by(len_, target.delta);
      break;
    case SeekFrom::Origin::Current: {
      auto p = position();
      if (!p) return std::unexpected(p.error());
      to = offset_by(*p, target.delta);
      break;
    }
  }
  // A target equal to len_ is accepted, and a read there returns 0. The bound also keeps the cast
  // to off_t below in range, since len_ comes from st_size.
  if (!to || *to > len_) return std::unexpected(outside_snapshot());
  if (::lseek(fd_, static_cast<off_t>(*to), SEEK_SET) < 0) return std::unexpected(errno_error(errno));
  return *to;
}

std::expected<std::uint64_t, IoError> FileSnapshot::position() {
  const off_t here = ::lseek(fd_, 0, SEEK_CUR);
  if (here < 0) return std::unexpected(errno_error(errno));
  if (static_cast<std::uint64_t>(here) > len_) return std::unexpected(outside_snapshot());
  return static_cast<std::uint64_t>(here);
}

std::expected<std::size_t, IoError> MemorySource::read(std::span<std::uint8_t> buffer) {
  if (pos_ >= bytes_.size()) return 0;
  const std::size_t start = static_cast<std::size_t>(pos_);
  const std::size_t n = std::min(buffer.size(), bytes_.size() - start);
  if (n != 0) std::memcpy(buffer.data(), bytes_.data() + start, n);
  pos_ += n;
  return n;
}

std::expected<std::uint64_t, IoError> MemorySource::seek(SeekFrom target) {
  std::optional<std::uint64_t> to;
  switch (target.origin) {
    case SeekFrom::Origin::Start:
      to = target.offset;
      break;
    case SeekFrom::Origin::End:
      to = offset_by(bytes_.size(), target.delta);
      break;
    case SeekFrom::Origin::Current:
      to = offset_by(pos_, target.delta);
      break;
  }
  // Only a negative or wrapped result is refused. Unlike the file form, a position past the end is
  // kept, and the next read there returns 0.
  if (!to) {
    return std::unexpected(IoError{std::make_error_code(std::errc::invalid_argument),
                                   "invalid seek to a negative or overflowing position"});
  }
  pos_ = *to;
  return pos_;
}

// Loops because a source may return fewer bytes than asked. On failure the bytes already read stay
// in the caller's buffer and the source has moved past them.
std::expected<void, IoError> read_exact(ByteSource& source, std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    auto got = source.read(buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) {
      return std::unexpected(
          IoError{std::make_error_code(std::errc::io_error), "failed to fill whole buffer"});
    }
    buffer = buffer.subspan(*got);
  }
  return {};
}

namespace source {

std::expected<FileSnapshot, CodecError> open_snapshot(const std::filesystem::path& path,
                                                      const DecodeLimits& limits) {
  auto opened = base_core::open_regular_file(path.c_str());
  if (!opened) {
    if (opened.error().not_regular() || opened.error().error == EISDIR) {
      return std::unexpected(CodecError::invalid_input(
          base_core::text::fill("audio source '{}' is not a regular file", path.string())));
    }
    return std::unexpected(CodecError::io(errno_error(opened.error().error)));
  }
  FileSnapshot snapshot(opened->release(), 0);  // closes the file on every early return
  struct stat st {};
  if (::fstat(snapshot.fd_, &st) != 0) return std::unexpected(CodecError::io(errno_error(errno)));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limits.max_encoded_bytes) {
    return std::unexpected(
        CodecError::limit_exceeded("encoded byte count", size, limits.max_encoded_bytes));
  }
  // Until here the length is 0, so the real size takes effect only once it has passed the limit. A
  // size equal to the limit passes.
  snapshot.len_ = size;
  return snapshot;
}

}  // namespace source
}  // namespace codec_core
