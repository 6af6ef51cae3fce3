#pragma once
// Saving the open project as a portable bundle: the source audio and stems
// are checked, counted and hashed on their way in, the manifest is held to
// the reader's own rules, and the file is published atomically.

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base_core/unique_fd.hpp"
#include "engine/domain/project.hpp"
#include "engine/infra/bundle/format.hpp"
#include "engine/infra/playback/stem.hpp"

namespace engine::infra::bundle {

struct BundledSource {
  std::string bundlePath;
  std::string entry;
  std::string originalName;
  std::string sha256;
  std::uint64_t sizeBytes = 0;
};

struct SourceFile {
  std::string path;
};

using SaveSource = std::variant<std::monostate, SourceFile, BundledSource>;

struct PortableSaveRequest {
  std::vector<playback::PlaybackStem> stems;
  SaveSource source;
};

struct SourceCopy {
  SaveSource source;
  TamborixBundleAsset asset;
  // The fast digest of the bytes the record's SHA-256 was taken of, when this
  // save hashed them; the copy into the archive checks it.
  std::optional<std::uint64_t> fast_digest;
};

struct StemFile {
  TamborixBundleAsset asset;
  std::string temp_path;
  // Open on the file and holding it, so that no other save's sweep takes it.
  base_core::UniqueFd held{-1};
  std::uint64_t fast_digest = 0;  // of the bytes the record's SHA-256 was taken of
};

struct BundleWritePlan {
  std::string manifest;
  std::string project;
  std::optional<SourceCopy> source;
  std::map<std::string, StemFile> stems;
};

struct SavedProject {
  domain::TamborixProjectDocument document;
  std::string path;
  TamborixBundleManifest manifest;
};

std::expected<SavedProject, std::string> save_portable_project(std::string_view target,
                                                               domain::TamborixProjectDocument document,
                                                               const PortableSaveRequest& request);
std::string force_bundle_extension(std::string_view path);
std::expected<SourceCopy, std::string> build_source_asset(const SaveSource& source);
std::expected<std::map<std::string, StemFile>, std::string> write_stem_assets(
    std::string_view final_path, const std::vector<playback::PlaybackStem>& stems, std::vector<std::string>& temp_files);
void stamp_document_for_bundle(domain::TamborixProjectDocument& document, const TamborixBundleAsset* source);
Status write_bundle_file(std::string_view final_path, std::string_view file_name, const BundleWritePlan& plan);

// The reader refuses a bundle whose entries expand past the total limit; the
// writer refuses to make one, from the entries' expanded sizes.
Status check_bundle_expansion(std::span<const std::uint64_t> entry_sizes);

namespace seams {
// Called at each step of a bundle write with the step's name; an error (or an
// exception) ends the write there. The library's own definition does nothing
// and is weak: a test program that links a definition of its own fails the
// steps it chooses, to check the clean-up after each, and the program pays
// for no test state.
Status write_step(std::string_view step);
}  // namespace seams

}  // namespace engine::infra::bundle
