/*
 * Opens saved projects, either a ZIP bundle or a legacy JSON file, and hands them on only after
 * their contents have been checked. open_project_file looks at the first bytes to choose the
 * branch. For a bundle, the entry table is checked first, then the manifest, then the project
 * document against the manifest, and the audio last, so cheap refusals come before long reads.
 * Both branches end in check_saveable, which refuses a project that a later save could not write.
 * read_verified_asset fetches a single asset from a bundle by its record.
 */
#include "engine/infra/bundle/read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>

#include "base_core/alloc.hpp"
#include "base_core/json.hpp"
#include "base_core/paths.hpp"
#include "base_core/text.hpp"
#include "base_core/unique_fd.hpp"
#include "engine/project_document.hpp"
#include "engine/infra/bundle/assets.hpp"
#include "engine/infra/bundle/write.hpp"
#include "io.hpp"

namespace engine::infra::bundle {
namespace {

using base_core::text::fill;
using domain::TamborixProjectDocument;
using io::shown;
using io::system_text;

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The file's own name, for texts that must say which file failed.
std::string shown_file(const std::string& path) {
  return shown(base_core::paths::file_name(path).value_or(std::string_view(path)));
}

// A project that opened but could not be saved would lose every edit made to
// it: a save writes the document in its pretty form, which may be many times
// the size of the compact text that was read. Such a project is refused at
// once. The document is measured as the save would write it, repaired and
// stamped with its source asset: a bundle's own, or for a legacy file the
// largest record a source file can give.
Status check_saveable(const TamborixProjectDocument& document, const TamborixBundleAsset* source) {
  // Repairing and stamping change the document, so they work on a copy and the caller's document
  // stays as it was read.
  TamborixProjectDocument saved = document;
  repair_project_document(saved);
  // Stamping copies the name, size and digest of this record into the document, so these are made
  // as long as they get. A quote takes two bytes in JSON, so 255 of them become 510.
  const TamborixBundleAsset largest{"", std::string(255, '"'), "", kAssetLimit, std::string(64, '0')};
  if (!source && domain::has_source_audio(saved.project.session.inputKind)) source = &largest;
  stamp_document_for_bundle(saved, source);
  std::string text;
  if (!saved.serialize(text, kJsonLimit))
    return std::unexpected(fill(
        "This project is too large to be saved again (its document would pass the {} byte limit), so it was not "
        "opened.",
        kJsonLimit));
  return {};
}

std::string unreadable_entry(std::string_view entry, std::string_view error) {
  return fill("Project bundle entry '{}' could not be read: {}", shown(entry), error);
}

}  // namespace

// Keeps two failures apart for the user: the system could not open the file, or the file opened
// but is not a usable archive.
std::expected<BundleArchive, std::string> open_bundle_archive(const std::string& path) {
  auto archive = BundleArchive::open(path);
  if (!archive) {
    if (archive.error().from_system)
      return std::unexpected(fill("Could not open '{}': {}", shown_file(path), archive.error().text));
    return std::unexpected(fill("Invalid Tamborix project bundle '{}': {}", shown_file(path), archive.error().text));
  }
  return std::move(*archive);
}

// Reads a whole entry into memory. The limit is compared with the recorded size before anything is
// allocated, and the bytes delivered must then match that recorded size exactly.
std::expected<std::vector<std::uint8_t>, std::string> read_bundle_entry(const BundleArchive& archive,
                                                                        std::string_view path, std::uint64_t limit) {
  auto info = archive.find(path);
  if (!info) return std::unexpected(fill("Project bundle entry '{}' is missing: {}", shown(path), info.error()));
  if (info->size > limit)
    return std::unexpected(fill("Project bundle entry '{}' exceeds the safe size limit.", shown(path)));
  auto stream = archive.stream(*info);
  if (!stream) return std::unexpected(unreadable_entry(path, stream.error()));
  std::vector<std::uint8_t> bytes;
  // One byte past the recorded size is enough to tell that it lied.
  const std::uint64_t cap = info->size + 1;
  // Sized through the helper so that a failed allocation becomes an error text for the caller.
  if (!base_core::alloc::resize(bytes, cap)) return std::unexpected(std::string("out of memory"));
  std::size_t filled = 0;
  // A read may return less than was asked, so reading goes on until the buffer is full or the
  // stream ends. For a recorded size of 10 the buffer has 11 bytes: a stream that gives 8 or 11
  // bytes is refused below, and only 10 passes.
  while (filled < bytes.size()) {
    auto n = stream->read(std::span(bytes).subspan(filled));
    if (!n) return std::unexpected(unreadable_entry(path, n.error()));
    if (*n == 0) break;
    filled += *n;
  }
  if (filled != info->size)
    return std::unexpected(fill("Project bundle entry '{}' has an invalid expanded size.", shown(path)));
  bytes.resize(filled);
  return bytes;
}

// Goes from the general to the particular: JSON syntax, product, schema version, then the full
// document. A file of another product or of a newer schema thus gets a message saying so, not a
// complaint about some field it lacks.
std::expected<TamborixProjectDocument, std::string> parse_project_document(std::string_view bytes) {
  auto value = base_core::json::parse(bytes);
  if (!value) return std::unexpected(fill("Invalid project JSON: {}", shown(value.error(), io::kShownReaderText)));
  const base_core::json::Object* object = value->if_object();
  const base_core::json::Value* product = object ? object->find("product") : nullptr;
  if (!product || !product->if_string())
    return std::unexpected(std::string("This file is missing its project product identifier."));
  if (*product->if_string() != kProduct)
    return std::unexpected(fill("This project belongs to '{}', not Tamborix.", shown(*product->if_string())));
  const base_core::json::Value* schema = object->find("schemaVersion");
  if (!schema || !schema->if_unsigned())
    return std::unexpected(std::string("This file is missing a valid project schema version."));
  if (*schema->if_unsigned() > kMaxSchemaVersion)
    return std::unexpected(
        fill("This project uses schema version {}, but this Tamborix build supports up to version {}.",
             *schema->if_unsigned(), kMaxSchemaVersion));
  // The value is moved from here, so object, product and schema, which point into it, must not be
  // used after this line.
  auto document = TamborixProjectDocument::from_json_value(std::move(*value));
  if (!document) return std::unexpected(fill("Invalid project data: {}", shown(document.error(), io::kShownReaderText)));
  if (auto checked = check_project_document(*document); !checked) return std::unexpected(std::move(checked.error()));
  return document;
}

// Compares what the document says it needs with what the manifest carries: a source where the
// session has source audio, and stems that fit the saved mixer strips. The save applies the same
// strip test, so a bundle it writes passes here.
Status check_embedded_audio(const TamborixBundleManifest& manifest, const TamborixProjectDocument& document) {
  const auto& session = document.project.session;
  if (domain::has_source_audio(session.inputKind) && !manifest.source)
    return std::unexpected(std::string("The portable project is missing its original source audio."));
  std::set<std::string> stems;
  for (const auto& [id, asset] : manifest.stems) stems.insert(id);
  if (!strips_restorable(document, stems))
    return std::unexpected(std::string("The embedded separated stems do not match the saved mixer state."));
  return {};
}

Status check_audio_stored(const BundleArchive& archive, const TamborixBundleAsset& asset) {
  auto info = archive.find(asset.entry);
  if (!info) return std::unexpected(fill("Project bundle asset '{}' is missing: {}", shown(asset.entry), info.error()));
  // Both are required: the method must say stored, and the two sizes must agree, as they do when
  // data is kept byte for byte.
  if (info->method != kMethodStored || info->compressed_size != info->size)
    return std::unexpected(fill("Project audio asset '{}' must be stored without ZIP compression.", shown(asset.entry)));
  return {};
}

// Streams the asset chunk by chunk, counting and hashing as it goes, so that a large audio file is
// checked without being held in memory whole.
Status verify_bundle_asset(const BundleArchive& archive, const TamborixBundleAsset& asset) {
  auto info = archive.find(asset.entry);
  if (!info) return std::unexpected(fill("Project bundle asset '{}' is missing: {}", shown(asset.entry), info.error()));
  auto stream = archive.stream(*info);
  if (!stream) return std::unexpected(unreadable_entry(asset.entry, stream.error()));
  std::vector<std::uint8_t> chunk(kChunkBytes);
  Sha256 hash;
  std::uint64_t count = 0;
  while (true) {
    auto n = stream->read(chunk);
    if (!n) return std::unexpected(unreadable_entry(asset.entry, n.error()));
    if (*n == 0) break;
    const auto total = base_core::num::checked_add(count, *n);
    if (!total) return std::unexpected(std::string("Project asset size overflow."));
    count = *total;
    // Tested in every round, so an entry that expands past its declared size is given up at once
    // and not read to its end.
    if (count > asset.sizeBytes)
      return std::unexpected(fill("Project asset '{}' expanded beyond its declared size.", shown(asset.entry)));
    hash.update(std::span(chunk).first(*n));
  }
  // The loop refuses only an excess; this catches an entry that ended early.
  if (count != asset.sizeBytes)
    return std::unexpected(fill("Project asset '{}' has an invalid expanded size.", shown(asset.entry)));
  if (!digest_equal(hash.hex(), asset.sha256))
    return std::unexpected(fill("Project asset '{}' failed SHA-256 verification.", shown(asset.entry)));
  return {};
}

// Checks a bundle completely before returning any of it. A failure at any stage returns an error,
// so a caller that gets a VerifiedBundle knows that its document and every listed asset matched
// the manifest.
std::expected<VerifiedBundle, std::string> read_project_bundle(const std::string& path) {
  auto archive = open_bundle_archive(path);
  if (!archive) return std::unexpected(std::move(archive.error()));
  const std::uint64_t count = archive->count();
  if (count > kMaxEntries)
    return std::unexpected(fill("The project bundle has too many entries ({}; maximum {}).", count, kMaxEntries));

  // Maps each entry path to its expanded size. The manifest is compared with this table below, in
  // both directions: each asset must be in the table, and each table entry must be referenced.
  std::map<std::string, std::uint64_t> table;
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto info = archive->entry(i);
    if (!info) return std::unexpected(fill("Project bundle entry {} could not be read: {}", i, info.error()));
    if (auto s = check_entry_path(info->path); !s) return std::unexpected(std::move(s.error()));
    // A regular file has the type bits 0100000, which this mask leaves at zero. A folder (0040000)
    // or a symbolic link (0120000, which leaves 0020000) does not pass. An entry without a Unix
    // mode is accepted.
    if (info->unix_mode && (*info->unix_mode & 070000U) != 0)
      return std::unexpected(fill("Project bundle entry '{}' is not a regular file.", shown(info->path)));
    if (info->size > kAssetLimit)
      return std::unexpected(fill("Project bundle entry '{}' exceeds the asset size limit.", shown(info->path)));
    // The sum stops at the largest value instead of wrapping, so huge sizes cannot add up to a
    // small total that would pass the limit.
    total = base_core::num::saturating_add(total, info->size);
    if (total > kTotalLimit)
      return std::unexpected(std::string("The project bundle expands beyond the safe total size limit."));
    // emplace keeps the first entry and reports the second. Two entries of one path must not pass,
    // as a lookup by path could then mean either of them.
    if (!table.emplace(info->path, info->size).second)
      return std::unexpected(fill("Project bundle contains duplicate entry '{}'.", shown(info->path)));
  }

  auto manifest_bytes = read_bundle_entry(*archive, kManifestEntry, kJsonLimit);
  if (!manifest_bytes) return std::unexpected(std::move(manifest_bytes.error()));
  auto manifest = TamborixBundleManifest::from_json_slice(as_text(*manifest_bytes));
  if (!manifest)
    return std::unexpected(fill("Invalid project bundle manifest: {}", shown(manifest.error(), io::kShownReaderText)));
  if (auto s = validate_manifest(*manifest); !s) return std::unexpected(std::move(s.error()));

  // These pointers lead into the manifest, so it must stay unmoved until the last use of assets;
  // it is moved only in the final return.
  std::vector<const TamborixBundleAsset*> assets;
  if (manifest->source) assets.push_back(&*manifest->source);
  for (const auto& [id, asset] : manifest->stems) assets.push_back(&asset);

  std::set<std::string> referenced{std::string(kManifestEntry), std::string(kProjectEntry)};
  for (const TamborixBundleAsset* asset : assets) {
    referenced.insert(asset->entry);
    const auto found = table.find(asset->entry);
    if (found == table.end()) return std::unexpected(fill("Project bundle asset '{}' is missing.", shown(asset->entry)));
    if (found->second != asset->sizeBytes)
      return std::unexpected(fill("Project bundle asset '{}' declares {} bytes but contains {}.", shown(asset->entry),
                                  asset->sizeBytes, found->second));
  }
  // All leftovers are gathered into one message, in path order since the table is sorted.
  std::string unreferenced;
  for (const auto& [entry, size] : table) {
    if (referenced.contains(entry)) continue;
    unreferenced += (unreferenced.empty() ? "" : ", ") + shown(entry);
  }
  if (!unreferenced.empty()) return std::unexpected(fill("Project bundle contains unreferenced entries: {}", unreferenced));

  const auto project = table.find(std::string(kProjectEntry));
  // The size is compared before the entry is read, so a mismatch costs no decompression.
  if (project == table.end() || project->second != manifest->projectSizeBytes)
    return std::unexpected(std::string("The embedded project document size does not match its manifest."));
  auto project_bytes = read_bundle_entry(*archive, kProjectEntry, kJsonLimit);
  if (!project_bytes) return std::unexpected(std::move(project_bytes.error()));
  // The digest covers the raw bytes and is compared before they are parsed.
  if (!digest_equal(sha256_hex(*project_bytes), manifest->projectSha256))
    return std::unexpected(std::string("The embedded project document failed SHA-256 verification."));
  auto document = parse_project_document(as_text(*project_bytes));
  if (!document) return std::unexpected(std::move(document.error()));
  if (document->schemaVersion != manifest->projectSchemaVersion)
    return std::unexpected(std::string("The project schema version does not match the bundle manifest."));
  const auto& session = document->project.session;
  // Stamping removes both paths on every save, so a bundle of a newer schema that holds one was
  // not written by this code. Schema version 1 is exempt.
  if (document->schemaVersion > 1 && (session.sourcePath || session.sourceRelativePath))
    return std::unexpected(std::string("Portable Tamborix projects must not contain external source paths."));
  if (auto s = check_embedded_audio(*manifest, *document); !s) return std::unexpected(std::move(s.error()));
  for (const TamborixBundleAsset* asset : assets) {
    // The stored check needs only the entry's record and goes first; verify_bundle_asset then
    // reads the whole asset.
    if (auto s = check_audio_stored(*archive, *asset); !s) return std::unexpected(std::move(s.error()));
    if (auto s = verify_bundle_asset(*archive, *asset); !s) return std::unexpected(std::move(s.error()));
  }
  return VerifiedBundle{std::move(*document), std::move(*manifest)};
}

std::expected<OpenedProject, std::string> open_project_file(const std::string& path) {
  auto opened = io::open_for_reading(path);
  if (!opened) return std::unexpected(fill("Could not open '{}': {}", shown_file(path), opened.error()));
  const base_core::UniqueFd fd = std::move(*opened);
  const auto unreadable = [&](std::string_view error) { return fill("Could not read '{}': {}", shown_file(path), error); };
  char head[4];
  ssize_t got = 0;
  do got = ::read(fd.get(), head, sizeof head);
  while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(unreadable(system_text(errno)));
  // ZIP signatures begin with the letters PK, which no JSON text can start with. A file of fewer
  // than two bytes falls through to the JSON branch, where parsing decides.
  if (got >= 2 && head[0] == 'P' && head[1] == 'K') {
    auto bundle = read_project_bundle(path);
    if (!bundle) return std::unexpected(std::move(bundle.error()));
    const auto& source = bundle->manifest.source;
    if (auto s = check_saveable(bundle->document, source ? &*source : nullptr); !s)
      return std::unexpected(std::move(s.error()));
    return OpenedProject{std::move(bundle->document), std::move(bundle->manifest)};
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(unreadable(system_text(errno)));
  constexpr std::string_view kTooLarge = "The legacy Tamborix project JSON is too large.";
  // Refuses by the recorded size before reading; the callback below applies the same limit to the
  // bytes that really arrive.
  if (static_cast<std::uint64_t>(st.st_size) > kJsonLimit) return std::unexpected(std::string(kTooLarge));
  std::string text;
  std::vector<std::uint8_t> chunk(kChunkBytes);
  // The look at the first bytes moved the file position, so the text would lack its beginning
  // without this.
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) return std::unexpected(unreadable(system_text(errno)));
  // read_chunks returns its own read errors and the callback's in the same form. This flag tells
  // them apart, so the size message is passed on as it is and a read error gets the file name.
  bool too_large = false;
  auto read = io::read_chunks(fd.get(), chunk, [&](std::span<const std::uint8_t> part) -> Status {
    // The file may grow after its size was read; the limit holds regardless.
    too_large = text.size() + part.size() > kJsonLimit;
    if (too_large) return std::unexpected(std::string(kTooLarge));
    text.append(reinterpret_cast<const char*>(part.data()), part.size());
    return {};
  });
  if (!read) return std::unexpected(too_large ? std::move(read.error()) : unreadable(read.error()));
  auto document = parse_project_document(text);
  if (!document) return std::unexpected(std::move(document.error()));
  // The parser accepts newer schemas too, since bundles use it as well; the restriction to version
  // 1 for plain JSON is made here.
  if (document->schemaVersion != 1)
    return std::unexpected(fill(
        "Standalone JSON projects are supported only for legacy schema version {}; schema version {} must use the "
        "portable .tmbx bundle format.",
        1, document->schemaVersion));
  if (auto s = check_saveable(*document, nullptr); !s) return std::unexpected(std::move(s.error()));
  // An absent manifest tells the caller that the project came from a legacy file and has no
  // embedded audio.
  return OpenedProject{std::move(*document), std::nullopt};
}

// Loads one asset into memory and checks it against the given record. The rest of the bundle is
// not examined, so this is far cheaper than read_project_bundle when a single file is wanted.
std::expected<std::vector<std::uint8_t>, std::string> read_verified_asset(const std::string& bundle_path,
                                                                          const TamborixBundleAsset& asset) {
  auto archive = open_bundle_archive(bundle_path);
  if (!archive) return std::unexpected(std::move(archive.error()));
  // The recorded size serves as the limit, so a larger entry is refused before allocation; a
  // smaller one fails the digest below.
  auto bytes = read_bundle_entry(*archive, asset.entry, asset.sizeBytes);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!digest_equal(sha256_hex(*bytes), asset.sha256))
    return std::unexpected(fill("Project asset '{}' failed SHA-256 verification.", shown(asset.entry)));
  return bytes;
}

}  // namespace engine::infra::bundle
