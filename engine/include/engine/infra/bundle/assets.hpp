#pragma once
// SHA-256 over bytes and files, asset copies that count and hash every byte
// on its way into an archive, and the match of a file against a document's
// recorded source identity.

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base_core/sha256.hpp"
#include "engine/domain/project.hpp"
#include "engine/infra/bundle/archive.hpp"
#include "engine/infra/bundle/format.hpp"

namespace engine::infra::bundle {

using base_core::Sha256;
using base_core::sha256_hex;
// The OS error's own text on failure.
std::expected<std::string, std::string> sha256_file_hex(const std::string& path);

// An asset's two digests, taken in one pass over its bytes: the SHA-256 that
// its record carries, and a fast 64-bit digest (XXH3) by which a later copy
// of the same bytes proves that they are still those bytes without hashing
// them with SHA-256 a second time.
struct AssetDigests {
  std::string sha256;  // lower-case hex
  std::uint64_t fast = 0;
};
class AssetHasher {
 public:
  AssetHasher();
  AssetHasher(const AssetHasher&) = delete;
  AssetHasher& operator=(const AssetHasher&) = delete;
  void update(std::span<const std::uint8_t> bytes);
  AssetDigests finish();

  // The fast digest's state, kept inline (nothing to allocate).
  struct alignas(64) FastState {
    unsigned char bytes[640];
  };

 private:
  Sha256 sha_;
  FastState fast_;
};
// Both digests of a file; the OS error's own text on failure.
std::expected<AssetDigests, std::string> file_digests(const std::string& path);

// Copies an open file into the stored entry `record.entry`, checking length
// and digest against the record while the archive is written. With the fast
// digest of bytes whose SHA-256 is the record's, the copy checks that instead.
Status copy_file_verified(base_core::UniqueFd fd, ArchiveWriter& writer, const TamborixBundleAsset& record,
                          std::optional<std::uint64_t> fast_digest = std::nullopt);
// The same with an entry of another open archive as the source.
Status copy_zip_entry_verified(std::shared_ptr<const BundleArchive> from, const EntryInfo& entry,
                               ArchiveWriter& writer, const TamborixBundleAsset& record);

void remove_temp_files(const std::vector<std::string>& paths);

struct SourceMatch {
  bool matches = true;
  std::string mismatch;  // why not, when it does not
};
// When a recorded digest decides, the candidate's digests are left in
// `digests` (if given) for the caller to use again.
SourceMatch compare_source_fingerprint(const domain::TamborixProjectDocument& document, const std::string& candidate,
                                       const struct stat& metadata, std::optional<AssetDigests>* digests = nullptr);
std::optional<std::string> find_matching_source(std::span<const std::string> candidates,
                                                const domain::TamborixProjectDocument& document);
std::optional<std::uint64_t> audio_modified_ms(const struct stat& metadata);

}  // namespace engine::infra::bundle
