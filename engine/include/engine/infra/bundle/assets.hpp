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

// Copies an open file into the stored entry `record.entry`, checking length
// and digest against the record while the archive is written.
Status copy_file_verified(base_core::UniqueFd fd, ArchiveWriter& writer, const TamborixBundleAsset& record);
// The same with an entry of another open archive as the source.
Status copy_zip_entry_verified(std::shared_ptr<const BundleArchive> from, const EntryInfo& entry,
                               ArchiveWriter& writer, const TamborixBundleAsset& record);

void remove_temp_files(const std::vector<std::string>& paths);

struct SourceMatch {
  bool matches = true;
  std::string mismatch;  // why not, when it does not
};
SourceMatch compare_source_fingerprint(const domain::TamborixProjectDocument& document, const std::string& candidate,
                                       const struct stat& metadata);
std::optional<std::string> find_matching_source(std::span<const std::string> candidates,
                                                const domain::TamborixProjectDocument& document);
std::optional<std::uint64_t> audio_modified_ms(const struct stat& metadata);

}  // namespace engine::infra::bundle
