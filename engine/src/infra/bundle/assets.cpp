/*
 * Hashes asset files and streams assets into a bundle archive while checking them against their
 * records. AssetHasher feeds SHA-256 and XXH3 side by side, so one pass over a file yields both
 * digests. For a copy, the archive writer pulls from a VerifiedCopy: a subclass supplies raw bytes
 * from a descriptor or from an entry of another archive, and the base counts and hashes each chunk
 * before serving it. Source matching decides whether a file on disk is the audio a project refers
 * to, by digest if one is recorded, otherwise by size and modification time.
 */
#include "engine/infra/bundle/assets.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <system_error>

#include "base_core/num.hpp"
#include "base_core/text.hpp"
#include "base_core/unique_fd.hpp"
#define XXH_STATIC_LINKING_ONLY  // the state's layout, so that it lives inline
#include "xxhash.h"
#include "io.hpp"

namespace engine::infra::bundle {

using base_core::text::fill;
using io::shown;
using io::system_text;

namespace {

// start_fast builds the XXH3 state inside FastState's bytes, so a library whose state is larger or
// more strictly aligned must stop the build rather than overrun the buffer.
static_assert(sizeof(XXH3_state_t) <= sizeof(AssetHasher::FastState) &&
              alignof(XXH3_state_t) <= alignof(AssetHasher::FastState));

XXH3_state_t* start_fast(AssetHasher::FastState& storage) {
  auto* state = new (storage.bytes) XXH3_state_t;
  XXH3_INITSTATE(state);
  XXH3_64bits_reset(state);
  return state;
}

// Valid only after start_fast has run on the same storage, since that begins the object's
// lifetime; launder turns the byte address into a pointer to that object.
XXH3_state_t* fast_of(AssetHasher::FastState& storage) {
  return std::launder(reinterpret_cast<XXH3_state_t*>(storage.bytes));
}

}  // namespace

AssetHasher::AssetHasher() { start_fast(fast_); }

void AssetHasher::update(std::span<const std::uint8_t> bytes) {
  sha_.update(bytes);
  XXH3_64bits_update(fast_of(fast_), bytes.data(), bytes.size());
}

AssetDigests AssetHasher::finish() { return {sha_.hex(), XXH3_64bits_digest(fast_of(fast_))}; }

// Both digests describe the same bytes because they come from one read, which is what lets the
// fast one stand in for SHA-256 in a later copy. Memory use stays at one chunk whatever the file's
// size.
std::expected<AssetDigests, std::string> file_digests(const std::string& path) {
  auto fd = io::open_for_reading(path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  std::vector<std::uint8_t> chunk(kChunkBytes);
  AssetHasher h;
  auto read = io::read_chunks(fd->get(), chunk, [&](std::span<const std::uint8_t> part) -> Status {
    h.update(part);
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return h.finish();
}

std::expected<std::string, std::string> sha256_file_hex(const std::string& path) {
  auto digests = file_digests(path);
  if (!digests) return std::unexpected(std::move(digests.error()));
  return std::move(digests->sha256);
}

namespace {

// Counts and hashes an asset's bytes on their way into the archive; nothing
// past the declared size (or the asset limit) is handed on. With the fast
// digest of the bytes the record's SHA-256 was taken of, that is what the
// copy checks: the same bytes, hashed with SHA-256 once.
class VerifiedCopy : public ChunkSource {
 public:
  VerifiedCopy(TamborixBundleAsset record, std::optional<std::uint64_t> fast)
      : record_(std::move(record)), limit_(std::min(record_.sizeBytes, kAssetLimit)), fast_(fast) {
    // The XXH3 state is started only when a fast digest was given, so every use of fast_hash_ has
    // to stay behind a test of fast_.
    if (fast_) start_fast(fast_hash_);
  }

  // The archive writer asks for small pieces; the source is read, counted
  // and hashed in whole chunks, and the pieces are served from the chunk.
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) final {
    if (at_ == filled_) {
      if (done_) return 0;
      auto n = pull(chunk_);
      if (!n) return std::unexpected(fill("Project asset '{}' could not be read: {}", shown(record_.entry), n.error()));
      // This runs before at_ and filled_ change, so a rejected chunk is never served. The digest
      // verdict comes only at the end of the source, after the bytes have gone out, so a caller
      // must read on to 0 or an error before relying on the copy.
      if (auto s = take(*n); !s) return std::unexpected(std::move(s.error()));
      at_ = 0;
      filled_ = *n;
      if (*n == 0) return 0;
    }
    // With 100 bytes in the chunk and 40 wanted, successive calls return 40, 40 and 20, and the
    // next one pulls again.
    const std::size_t n = std::min(out.size(), filled_ - at_);
    std::copy_n(chunk_.begin() + static_cast<std::ptrdiff_t>(at_), n, out.begin());
    at_ += n;
    return n;
  }

 protected:
  virtual std::expected<std::size_t, std::string> pull(std::span<std::uint8_t> out) = 0;

 private:
  // Accounts for the n bytes just pulled into chunk_; 0 means the source has ended and the totals
  // are due. With 10 bytes declared, a source that ends after 8 fails the equality test at the
  // end, while one that gives 12 fails the limit test at once.
  Status take(std::size_t n) {
    if (n == 0) {
      done_ = true;
      if (count_ != record_.sizeBytes)
        return std::unexpected(
            fill("Project asset '{}' has {} bytes, expected {}.", shown(record_.entry), count_, record_.sizeBytes));
      const bool same = fast_ ? XXH3_64bits_digest(fast_of(fast_hash_)) == *fast_ : digest_equal(hash_.hex(), record_.sha256);
      if (!same) return std::unexpected(fill("Project asset '{}' failed SHA-256 verification.", shown(record_.entry)));
      return {};
    }
    const auto total = base_core::num::checked_add(count_, n);
    if (!total) return std::unexpected(std::string("Project asset size overflow."));
    count_ = *total;
    if (count_ > limit_)
      return std::unexpected(fill("Project asset '{}' is larger than declared.", shown(record_.entry)));
    if (fast_) XXH3_64bits_update(fast_of(fast_hash_), chunk_.data(), n);
    else hash_.update(std::span(chunk_).first(n));
    return {};
  }

  TamborixBundleAsset record_;
  // Computed from record_, so it must stay declared after it: members are initialised in
  // declaration order, whatever the constructor's list says.
  std::uint64_t limit_;
  std::vector<std::uint8_t> chunk_ = std::vector<std::uint8_t>(kChunkBytes);
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t count_ = 0;
  std::optional<std::uint64_t> fast_;
  Sha256 hash_;
  AssetHasher::FastState fast_hash_;
  bool done_ = false;
};

class FileCopy final : public VerifiedCopy {
 public:
  FileCopy(base_core::UniqueFd fd, TamborixBundleAsset record, std::optional<std::uint64_t> fast)
      : VerifiedCopy(std::move(record), fast), fd_(std::move(fd)) {}

 private:
  std::expected<std::size_t, std::string> pull(std::span<std::uint8_t> out) override {
    return io::read_some(fd_.get(), out);
  }
  base_core::UniqueFd fd_;
};

// Passes no fast digest, so an entry's bytes are checked with SHA-256 against the new record.
class EntryCopy final : public VerifiedCopy {
 public:
  EntryCopy(std::shared_ptr<const BundleArchive> archive, EntryStream stream, TamborixBundleAsset record)
      : VerifiedCopy(std::move(record), std::nullopt), archive_(std::move(archive)), stream_(std::move(stream)) {}

 private:
  std::expected<std::size_t, std::string> pull(std::span<std::uint8_t> out) override { return stream_.read(out); }
  // Members are destroyed in reverse order of declaration, so this one has to stay above stream_.
  std::shared_ptr<const BundleArchive> archive_;  // outlives its stream
  EntryStream stream_;
};

}  // namespace

// The source takes over the descriptor and keeps its own copy of the record. Checking happens as
// the writer reads, so a mismatch surfaces as a failed read.
Status copy_file_verified(base_core::UniqueFd fd, ArchiveWriter& writer, const TamborixBundleAsset& record,
                          std::optional<std::uint64_t> fast_digest) {
  return writer.add_stored(record.entry, std::make_unique<FileCopy>(std::move(fd), record, fast_digest));
}

Status copy_zip_entry_verified(std::shared_ptr<const BundleArchive> from, const EntryInfo& entry,
                               ArchiveWriter& writer, const TamborixBundleAsset& record) {
  // Opened before from is moved into the EntryCopy, while the pointer still holds the archive.
  auto stream = from->stream(entry);
  if (!stream)
    return std::unexpected(fill("Project bundle entry '{}' could not be read: {}", shown(entry.path), stream.error()));
  return writer.add_stored(record.entry, std::make_unique<EntryCopy>(std::move(from), std::move(*stream), record));
}

// Results of unlink are ignored, so a path that is already gone doesn't keep the rest from being
// removed.
void remove_temp_files(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) ::unlink(p.c_str());
}

// A time before 1970 gives nullopt, which drops the time check in the comparison. Parts below a
// millisecond are cut off: 12 s and 345,678,901 ns give 12,345. Saturating keeps a huge time from
// wrapping round to a small one.
std::optional<std::uint64_t> audio_modified_ms(const struct stat& metadata) {
  const struct timespec t = metadata.st_mtim;
  if (t.tv_sec < 0) return std::nullopt;
  const auto seconds = static_cast<std::uint64_t>(t.tv_sec);
  const auto nanos = static_cast<std::uint64_t>(t.tv_nsec < 0 ? 0 : t.tv_nsec);
  return base_core::num::saturating_add(base_core::num::saturating_mul(seconds, 1000), nanos / 1'000'000);
}

SourceMatch compare_source_fingerprint(const domain::TamborixProjectDocument& document, const std::string& candidate,
                                       const struct stat& metadata, std::optional<AssetDigests>* digests) {
  const domain::TamborixProjectSession& session = document.project.session;
  const auto& fingerprint = session.sourceFingerprint;
  // A recorded digest decides alone: size and time are not consulted, so a copied or touched file
  // can still match. A blank digest counts as none.
  if (fingerprint && fingerprint->sha256 && !base_core::text::trim(*fingerprint->sha256).empty()) {
    auto found = file_digests(candidate);
    if (!found) return {false, fill("SHA-256 could not be verified: {}", found.error())};
    if (!digest_equal(found->sha256, *fingerprint->sha256)) return {false, "SHA-256 content digest differs"};
    // Filled only on a digest match, which spares the caller a second read of the file; on the
    // other paths it is left as it was.
    if (digests) *digests = std::move(*found);
    return {};
  }
  std::optional<std::uint64_t> size;
  // A zero size counts as not recorded and lets the audio metadata answer instead; if that has
  // none either, size is not compared.
  if (fingerprint && fingerprint->sizeBytes != 0) size = fingerprint->sizeBytes;
  else if (session.audioMetadata && session.audioMetadata->fileSize != 0) size = session.audioMetadata->fileSize;
  std::optional<std::uint64_t> time;
  if (fingerprint && fingerprint->modifiedUnixMs != 0) time = fingerprint->modifiedUnixMs;
  else if (session.sourceModifiedUnixMs) time = session.sourceModifiedUnixMs;
  else if (session.audioMetadata && session.audioMetadata->sourceModifiedUnixMs)
    time = session.audioMetadata->sourceModifiedUnixMs;

  std::vector<std::string> entries;
  const auto actual_size = static_cast<std::uint64_t>(metadata.st_size < 0 ? 0 : metadata.st_size);
  if (size && *size != actual_size) entries.push_back(fill("expected {} bytes, found {}", *size, actual_size));
  const auto actual_time = audio_modified_ms(metadata);
  if (time && actual_time && *time != *actual_time)
    entries.push_back(fill("expected mtime {}, found {}", *time, *actual_time));
  // This is also reached when no size or time was recorded, so a project without either accepts
  // the file.
  if (entries.empty()) return {};
  std::string text;
  for (const std::string& e : entries) text += (text.empty() ? "" : "; ") + e;
  return {false, text};
}

// The first match in the caller's order wins. Candidates that are missing or can't be hashed are
// passed over, so nullopt doesn't say why none fitted.
std::optional<std::string> find_matching_source(std::span<const std::string> candidates,
                                                const domain::TamborixProjectDocument& document) {
  for (const std::string& c : candidates) {
    struct stat st{};
    if (::stat(c.c_str(), &st) != 0) continue;
    if (compare_source_fingerprint(document, c, st).matches) return c;
  }
  return std::nullopt;
}

}  // namespace engine::infra::bundle
