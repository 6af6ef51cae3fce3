#pragma once
// Opening a project file: a portable bundle, verified entry by entry and asset
// by asset, or a legacy project JSON file. Nothing here writes to disk.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/domain/project.hpp"
#include "engine/infra/bundle/archive.hpp"
#include "engine/infra/bundle/format.hpp"

namespace engine::infra::bundle {

struct OpenedProject {
  domain::TamborixProjectDocument document;
  std::optional<TamborixBundleManifest> manifest;  // none for legacy JSON
};

struct VerifiedBundle {
  domain::TamborixProjectDocument document;
  TamborixBundleManifest manifest;
};

// Refuses a project whose document, as a save would stamp and write it, would
// not fit the project JSON limit: whatever opens can be saved again.
std::expected<OpenedProject, std::string> open_project_file(const std::string& path);
std::expected<VerifiedBundle, std::string> read_project_bundle(const std::string& path);
std::expected<BundleArchive, std::string> open_bundle_archive(const std::string& path);
std::expected<std::vector<std::uint8_t>, std::string> read_bundle_entry(const BundleArchive& archive,
                                                                        std::string_view path, std::uint64_t limit);
std::expected<domain::TamborixProjectDocument, std::string> parse_project_document(std::string_view bytes);
Status check_embedded_audio(const TamborixBundleManifest& manifest, const domain::TamborixProjectDocument& document);
Status check_audio_stored(const BundleArchive& archive, const TamborixBundleAsset& asset);
Status verify_bundle_asset(const BundleArchive& archive, const TamborixBundleAsset& asset);
std::expected<std::vector<std::uint8_t>, std::string> read_verified_asset(const std::string& bundle_path,
                                                                          const TamborixBundleAsset& asset);

}  // namespace engine::infra::bundle
