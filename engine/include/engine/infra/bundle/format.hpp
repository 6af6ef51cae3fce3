#pragma once
// The portable project bundle: its limits, its two JSON records and the
// rules that both the writer and the reader apply to them.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <set>
#include <string>
#include <string_view>

#include "base_core/json.hpp"
#include "engine/domain/project.hpp"

namespace engine::infra::bundle {

inline constexpr std::size_t kMaxEntries = 8;
inline constexpr std::uint64_t kJsonLimit = domain::kMaxProjectJsonBytes;  // a project may hold no more
inline constexpr std::uint64_t kAssetLimit = 1'073'741'824;
inline constexpr std::uint64_t kTotalLimit = 3'221'225'472;
inline constexpr std::size_t kMaxStems = 2;
inline constexpr std::uint32_t kBundleVersion = 1;
inline constexpr std::uint32_t kMaxSchemaVersion = domain::kProjectSchemaVersion;
inline constexpr std::string_view kProduct = domain::kProjectProduct;
inline constexpr std::string_view kManifestEntry = "manifest.json";
inline constexpr std::string_view kProjectEntry = "project.json";
inline constexpr std::size_t kChunkBytes = 65'536;

using Status = std::expected<void, std::string>;

struct TamborixBundleAsset {
  std::string entry;
  std::string originalName;
  std::string mediaType;
  std::uint64_t sizeBytes = 0;
  std::string sha256;
  bool operator==(const TamborixBundleAsset&) const = default;
};

struct TamborixBundleManifest {
  std::uint32_t bundleVersion = kBundleVersion;
  std::string product{kProduct};
  std::uint32_t projectSchemaVersion = kMaxSchemaVersion;
  std::string projectEntry{kProjectEntry};
  std::uint64_t projectSizeBytes = 0;
  std::string projectSha256;
  std::optional<TamborixBundleAsset> source;
  std::map<std::string, TamborixBundleAsset> stems;  // ascending byte order of the id

  // Pretty two-space text without a final newline; `source` left out when absent.
  std::string to_json() const;
  // Strict reading: repeated keys and trailing text are refused; the text is the JSON reader's.
  static std::expected<TamborixBundleManifest, std::string> from_json_slice(std::string_view bytes);
  bool operator==(const TamborixBundleManifest&) const = default;
};

// JSON schemas of the two records (found by the codecs through ADL).
const base_core::json::Record<TamborixBundleAsset>& json_record(const TamborixBundleAsset*);
const base_core::json::Record<TamborixBundleManifest>& json_record(const TamborixBundleManifest*);

Status validate_manifest(const TamborixBundleManifest& manifest);
Status validate_asset_record(const TamborixBundleAsset& asset);
Status check_entry_path(std::string_view path);
Status check_original_name(std::string_view name);
Status check_sha256_hex(std::string_view digest);
// Lower-case extension of 1..12 ASCII letters or digits, else none.
std::optional<std::string> source_extension(std::string_view name);
// Media type of a source asset by its extension.
std::string_view source_media_type(std::optional<std::string_view> extension);
// The media type that names no format and stands for bytes of any kind.
inline constexpr std::string_view kAnyMediaType = "application/octet-stream";

// Whether audio bytes are of the format a media type names, by the marks each
// format begins with (after ID3v2 tags where the format allows them); the
// media type kAnyMediaType takes anything, an unknown one nothing. `read_at`
// fills what it can of `out` from the byte at `offset` and says how much.
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> out)>;
bool is_of_media_type(std::string_view media_type, const ReadAt& read_at);

// Digest texts compare ignoring ASCII case.
bool digest_equal(std::string_view a, std::string_view b);
// Entry of a stem asset, "assets/stems/{id}.wav".
std::string stem_entry(std::string_view id);

// The stem that plays the whole source when a bundle has no separated stems:
// "drums" for a drum stem, "full_mix" for anything else.
std::string_view whole_source_stem_id(domain::InputKind kind);
// Whether the document's mixer strips are exactly those a reopened bundle
// with these stem assets restores: one per stem; without stems, none or,
// for a project with source audio, the whole source's strip.
bool strips_restorable(const domain::TamborixProjectDocument& document, const std::set<std::string>& stem_ids);

}  // namespace engine::infra::bundle
