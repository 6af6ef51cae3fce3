/*
 * Saves a project with its audio as one bundle. save_portable_project refuses what can be refused
 * early, describes the source, encodes the stems into locked temporary files, stamps and
 * serializes the document, and builds the manifest from the resulting sizes and digests.
 * write_bundle_file then copies all this into a temporary archive and renames it over the target.
 * The order matters: the document records the source's digest and the manifest records the
 * document's, so each must be final before the next is made. Until the rename an existing target
 * stays untouched.
 */
#include "engine/infra/bundle/write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <random>
#include <set>
#include <system_error>

#include "base_core/paths.hpp"
#include "base_core/text.hpp"
#include "base_core/unique_fd.hpp"
#include "codec_core/encode.hpp"
#include "engine/project_document.hpp"
#include "engine/infra/bundle/assets.hpp"
#include "engine/infra/bundle/publish.hpp"
#include "engine/infra/bundle/read.hpp"
#include "engine/version.hpp"
#include "io.hpp"

namespace engine::infra::bundle {
namespace {

using base_core::text::fill;
using domain::TamborixProjectDocument;
using io::system_text;

using seams::write_step;

// The asset limit as it appears in a message. The comparison uses kAssetLimit, so the two must be
// changed together.
constexpr std::string_view kAssetLimitText = "1073741824";

// Makes the random part of a stem's temporary name. Each thread has its own generator, so
// concurrent saves need no lock for it.
std::string uuid_v4() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uint64_t hi = rng();
  std::uint64_t lo = rng();
  // Sets the version: bits 12 to 15 of hi become 4, which is the thirteenth hex digit printed.
  hi = (hi & ~0xF000ULL) | 0x4000ULL;
  // Sets the top two bits of lo to 10, so the seventeenth digit is 8, 9, a or b.
  lo = (lo & ~(0xC000ULL << 48)) | (0x8000ULL << 48);
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) {
    const std::uint64_t word = i < 16 ? hi : lo;
    // Digits are taken from the highest four bits down: i = 0 shifts by 60, i = 15 by 0, and i =
    // 16 starts again at 60 in lo.
    const int shift = 60 - 4 * (i % 16);
    out.push_back(kHex[(word >> shift) & 15U]);
    // Dashes follow the 8th, 12th, 16th and 20th digit, so they land at positions 8, 13, 18 and
    // 23, where is_uuid in the sweep expects them.
    if (i == 7 || i == 11 || i == 15 || i == 19) out.push_back('-');
  }
  return out;
}

// Falls back when the path has no final name or the name is not valid UTF-8. The name goes into
// temporary file names only, so the fallback does not change what the user's file is called.
std::string base_name_or(std::string_view path, std::string_view fallback) {
  const auto name = base_core::paths::file_name(path);
  if (!name || !base_core::text::is_valid_utf8(*name)) return std::string(fallback);
  return std::string(*name);
}

// The base name, shortened at a character boundary where a long target name
// would push the stem's temporary name past the file system's 255 bytes.
std::string_view fitting_base(std::string_view base, std::string_view id) {
  constexpr std::size_t kNameMax = 255;
  constexpr std::size_t kFixed = 1 + 1 + 36 + 1 + 8;  // ".", ".", the UUID, ".", ".wav.tmp"
  // For the stem "drums" the fixed parts take 47 + 5 = 52 bytes, which leaves 203 for the base.
  // The min keeps the unsigned subtraction from wrapping if an id were too long; room is then 0.
  const std::size_t room = kNameMax - std::min(kNameMax, kFixed + id.size());
  if (base.size() <= room) return base;
  // base[cut] is the first byte to be dropped. If it is a UTF-8 continuation byte (10xxxxxx), the
  // cut lies inside a character and moves back to its first byte. A two-byte character at 202 and
  // 203 gives a cut of 202.
  std::size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0U) == 0x80U) --cut;
  return base.substr(0, cut);
}

// The only stems a bundle holds.
bool is_bundle_stem(std::string_view id) { return id == "drums" || id == "other"; }


}  // namespace

// Runs twice in a save: first with the predicted audio sizes, before any encoding, and again with
// the true sizes including both JSON entries. The sum saturates, so it cannot wrap round to a
// value below the limit.
Status check_bundle_expansion(std::span<const std::uint64_t> entry_sizes) {
  std::uint64_t total = 0;
  for (const std::uint64_t size : entry_sizes) total = base_core::num::saturating_add(total, size);
  if (total > kTotalLimit)
    return std::unexpected(std::string(
        "The portable project would expand beyond the 3221225472 byte bundle limit, so it cannot be saved."));
  return {};
}

namespace seams {
// A weak default that lets every step pass. Another definition linked into the program takes its
// place and can make a save fail at a named step, to exercise the clean-up on that path.
__attribute__((weak)) Status write_step(std::string_view) { return {}; }
}  // namespace seams

// The save uses the result for the folder, the temporary names and the final rename alike, so this
// has to be applied before any of them is derived.
std::string force_bundle_extension(std::string_view path) {
  if (base_core::paths::has_extension(path, "tmbx")) return std::string(path);
  return base_core::paths::replace_extension(path, "tmbx");
}

namespace {

// The media type a source's record names: the one its extension gives, or,
// when its bytes are of another format, none in particular, so that the
// bundle opens again whatever the file was called.
std::string_view media_type_of(std::optional<std::string_view> extension, const ReadAt& read_at) {
  const std::string_view named = source_media_type(extension);
  return is_of_media_type(named, read_at) ? named : kAnyMediaType;
}

// Looks into the file itself to confirm the type its extension suggests. Only an open failure is
// an error here; a type that is not confirmed becomes the general one.
std::expected<std::string_view, std::string> file_media_type(const std::string& path,
                                                             std::optional<std::string_view> extension) {
  auto fd = io::open_for_reading(path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return media_type_of(extension, [&](std::uint64_t offset, std::span<std::uint8_t> out) -> std::size_t {
    // pread takes the offset with each call, so the probes may come in any order. A failed read
    // counts as no bytes, which means the mark was not found.
    const ssize_t n = ::pread(fd->get(), out.data(), out.size(), static_cast<off_t>(offset));
    return n < 0 ? 0 : static_cast<std::size_t>(n);
  });
}

// The same for the source inside an earlier bundle, read from the start.
std::expected<std::string_view, std::string> bundled_media_type(const BundledSource& bundled,
                                                                std::optional<std::string_view> extension) {
  auto archive = open_bundle_archive(bundled.bundlePath);
  if (!archive) return std::unexpected(std::move(archive.error()));
  auto entry = archive->find(bundled.entry);
  if (!entry) return std::unexpected(fill("The bundled source audio is missing: {}", entry.error()));
  auto stream = archive->stream(*entry);
  if (!stream) return std::unexpected(std::move(stream.error()));
  // The stream only goes forward: one chunk is kept, the one read last, and
  // the first for the marks at the start.
  std::vector<std::uint8_t> first(kChunkBytes);
  // chunk is a window on the entry: chunk_at is the offset of its first byte and chunk_size the
  // number of valid bytes in it, which may be fewer than the vector holds.
  std::vector<std::uint8_t> chunk(kChunkBytes);
  std::size_t first_size = 0;
  std::uint64_t chunk_at = 0;
  std::size_t chunk_size = 0;
  const auto pull = [&](std::vector<std::uint8_t>& into) -> std::size_t {
    // A read error counts as the end of the entry, so the type goes unconfirmed and the save does
    // not fail here. The bytes themselves are verified when they are copied.
    auto n = stream->read(into);
    return n ? *n : 0;
  };
  first_size = pull(first);
  // The window starts as a copy of the first chunk, so that offset 0 is covered by both and the
  // next pull continues right after it.
  std::copy_n(first.begin(), first_size, chunk.begin());
  chunk_size = first_size;
  return media_type_of(extension, [&](std::uint64_t offset, std::span<std::uint8_t> out) -> std::size_t {
    const auto copy_from = [&](const std::vector<std::uint8_t>& from, std::uint64_t from_at, std::size_t size) {
      // The offset must lie within the given chunk, or the subtraction would wrap; both callers
      // make sure of it. A request for 8 bytes at offset 96 of a 100-byte chunk gets 4.
      const std::size_t n = std::min<std::uint64_t>(out.size(), from_at + size - offset);
      std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset - from_at), n, out.begin());
      return n;
    };
    // Requests that fit in the first chunk are served from it even after the window has moved on,
    // so the start can be probed again at any time.
    if (offset + out.size() <= first_size) return copy_from(first, 0, first_size);
    // Moves the window until it covers the offset. With chunks of 100 bytes, offset 250 takes two
    // pulls, and chunk_at goes from 0 to 100 to 200. A chunk_size of 0 means the entry has ended.
    while (chunk_size > 0 && offset >= chunk_at + chunk_size) {
      chunk_at += chunk_size;
      chunk_size = pull(chunk);
    }
    // Either the entry ended before the offset, or the offset lies behind the window in bytes that
    // are no longer kept.
    if (chunk_size == 0 || offset < chunk_at) return 0;
    // A mark that straddles two chunks is not looked for across them.
    return copy_from(chunk, chunk_at, chunk_size);
  });
}

// `known`: the file's digests when the save has just taken them; each byte
// is hashed with SHA-256 once, and the copy into the archive checks it by the
// fast digest of the same pass.
std::expected<SourceCopy, std::string> build_source_asset(const SaveSource& source,
                                                          std::optional<AssetDigests> known) {
  std::string original;
  std::string digest;
  std::optional<std::uint64_t> fast;
  std::uint64_t size = 0;
  // A file on disk is measured and, unless its digests are known, hashed here. Its base name
  // becomes the recorded original name.
  if (const auto* file = std::get_if<SourceFile>(&source)) {
    struct stat st{};
    if (::stat(file->path.c_str(), &st) != 0) return std::unexpected(system_text(errno));
    const auto name = base_core::paths::file_name(file->path);
    if (!name || !base_core::text::is_valid_utf8(*name))
      return std::unexpected(std::string("The source audio file name is not valid UTF-8."));
    original = std::string(*name);
    if (auto s = check_original_name(original); !s) return std::unexpected(std::move(s.error()));
    if (!known) {
      auto hashed = file_digests(file->path);
      if (!hashed) return std::unexpected(std::move(hashed.error()));
      known = std::move(*hashed);
    }
    digest = std::move(known->sha256);
    fast = known->fast;
    size = static_cast<std::uint64_t>(st.st_size);
  } else if (const auto* bundled = std::get_if<BundledSource>(&source)) {
    // For a bundled source the name, size and digest are taken from the request as they stand.
    // write_source_asset compares size and digest with the earlier bundle's manifest before it
    // copies.
    if (auto s = check_original_name(bundled->originalName); !s) return std::unexpected(std::move(s.error()));
    original = bundled->originalName;
    digest = bundled->sha256;
    size = bundled->sizeBytes;
  }
  if (size > kAssetLimit) return std::unexpected(std::string("The source audio exceeds the project asset limit."));
  const auto ext = source_extension(original);
  const auto* file = std::get_if<SourceFile>(&source);
  // std::get throws if the source holds neither kind, so callers must have made sure that there is
  // one; save_portable_project calls this only then.
  auto media_type = file ? file_media_type(file->path, ext) : bundled_media_type(std::get<BundledSource>(source), ext);
  if (!media_type) return std::unexpected(std::move(media_type.error()));
  // The entry name keeps just the extension: "take 1.wav" is stored as assets/source.wav and a
  // name without one as assets/source.bin. The original name lives in the record.
  TamborixBundleAsset asset{ext ? "assets/source." + *ext : std::string("assets/source.bin"), original,
                            std::string(*media_type), size, digest};
  return SourceCopy{source, std::move(asset), fast};
}

}  // namespace

// For callers without digests at hand: a file on disk is then hashed in full here.
std::expected<SourceCopy, std::string> build_source_asset(const SaveSource& source) {
  return build_source_asset(source, std::nullopt);
}

// Encodes each stem to its own temporary file beside the target and returns it with its manifest
// record. The names go to temp_files, and removing them is the caller's duty on success as well as
// on failure.
std::expected<std::map<std::string, StemFile>, std::string> write_stem_assets(
    std::string_view final_path, const std::vector<playback::PlaybackStem>& stems,
    std::vector<std::string>& temp_files) {
  const std::string folder = base_core::paths::parent_or_dot(final_path);
  const std::string base = base_name_or(final_path, "project");
  std::map<std::string, StemFile> out;
  for (const playback::PlaybackStem& stem : stems) {
    // For a target song.tmbx and the stem drums this gives a hidden name of the form
    // .song.tmbx.UUID.drums.wav.tmp. is_temporary_name in the sweep takes this form apart, so the
    // two must be changed together.
    std::string temp = fill("{}/.{}.{}.{}.wav.tmp", folder, fitting_base(base, stem.id), uuid_v4(), stem.id);
    // Recorded before the file exists, so that every later way out, a failed encoding included,
    // leaves the name with the caller for removal.
    temp_files.push_back(temp);
    if (auto s = write_step("stem-wav"); !s) return std::unexpected(std::move(s.error()));
    // Created here, exclusively and owner-only (the stem audio is the user's),
    // and written through this descriptor.
    base_core::UniqueFd held(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (held.get() < 0) return std::unexpected(system_text(errno));
    // Held from here on, as another save in this folder would otherwise sweep the file away. The
    // descriptor moves into the StemFile, so the lock lasts until that is destroyed.
    if (auto h = hold_temporary_file(held.get(), temp); !h) return std::unexpected(std::move(h.error()));
    // Counted and hashed as it is written, not read back.
    AssetHasher hasher;
    std::uint64_t written = 0;
    // The encoder hands over the same bytes it writes, so digest and count describe what was meant
    // to reach the file.
    const auto seen = [&](std::span<const std::uint8_t> bytes) {
      hasher.update(bytes);
      written += bytes.size();
    };
    if (auto w = codec_core::encode::write_wav(held.get(), *stem.audio, seen); !w)
      return std::unexpected(fill("Could not encode the {} project stem: {}", stem.id, w.error().fmt()));
    struct stat st{};
    if (::fstat(held.get(), &st) != 0) return std::unexpected(system_text(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The size the file system reports must equal the count of bytes handed over; a difference
    // means the digests do not describe the file.
    if (size != written) return std::unexpected(fill("The {} project stem changed while it was written.", stem.id));
    if (size > kAssetLimit) return std::unexpected(fill("The {} project stem exceeds the project asset limit.", stem.id));
    AssetDigests digests = hasher.finish();
    TamborixBundleAsset asset{stem_entry(stem.id), fill("{}.wav", stem.id), "audio/wav", size, std::move(digests.sha256)};
    // The descriptor and the fast digest travel with the record: the archive copy reads through
    // the one and checks by the other.
    out.insert_or_assign(stem.id, StemFile{std::move(asset), std::move(temp), std::move(held), digests.fast});
  }
  return out;
}

// Brings the document into the form a bundle stores. It must run before serialization, and
// check_saveable uses it too, so that the size measured on opening is that of a real save.
void stamp_document_for_bundle(TamborixProjectDocument& document, const TamborixBundleAsset* source) {
  document.schemaVersion = kMaxSchemaVersion;
  if (base_core::text::trim(document.appVersion).empty()) document.appVersion = std::string(kAppVersion);
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which is stored as 0.
  const std::string now = ms < 0 ? std::string("0") : std::to_string(ms);
  // The creation time is filled in only when blank and so survives later saves, while savedAt is
  // replaced each time.
  if (base_core::text::trim(document.createdAt).empty()) document.createdAt = now;
  document.savedAt = now;
  auto& session = document.project.session;
  // A bundle carries its own audio, and read_project_bundle refuses a document of this schema
  // version that still names an external path.
  session.sourcePath.reset();
  session.sourceRelativePath.reset();
  session.sourceModifiedUnixMs.reset();
  if (source) {
    domain::SourceFingerprint fingerprint;
    fingerprint.sha256 = source->sha256;
    fingerprint.sizeBytes = source->sizeBytes;
    // The earlier modification time is carried over, so it has to be read before the assignment
    // below replaces the old fingerprint.
    fingerprint.modifiedUnixMs = session.sourceFingerprint ? session.sourceFingerprint->modifiedUnixMs : 0;
    session.sourceFingerprint = std::move(fingerprint);
    if (session.audioMetadata) {
      session.audioMetadata->path = source->originalName;
      session.audioMetadata->fileSize = source->sizeBytes;
      session.audioMetadata->sourceModifiedUnixMs.reset();
    }
  } else {
    // Without a source nothing may still describe one, so the fingerprint goes and the metadata
    // loses its path, size and time.
    session.sourceFingerprint.reset();
    if (session.audioMetadata) {
      session.audioMetadata->path.clear();
      session.audioMetadata->fileSize = 0;
      session.audioMetadata->sourceModifiedUnixMs.reset();
    }
  }
}

namespace {

// Copies the source into the archive, from a file or from an earlier bundle. That bundle may be
// the very target of this save: the new archive grows in a temporary file, so the old one can be
// read until the rename.
Status write_source_asset(ArchiveWriter& writer, const SourceCopy& copy) {
  if (const auto* file = std::get_if<SourceFile>(&copy.source)) {
    auto fd = io::open_for_reading(file->path);
    if (!fd) return std::unexpected(std::move(fd.error()));
    return copy_file_verified(std::move(*fd), writer, copy.asset, copy.fast_digest);
  }
  const auto& bundled = std::get<BundledSource>(copy.source);
  // Reads and verifies the whole earlier bundle, since the file may have been replaced since the
  // project was opened.
  auto earlier = read_project_bundle(bundled.bundlePath);
  if (!earlier) return std::unexpected(std::move(earlier.error()));
  if (!earlier->manifest.source) return std::unexpected(std::string("The original project bundle has no source audio."));
  const TamborixBundleAsset& recorded = *earlier->manifest.source;
  // A valid bundle may still hold a different source. Entry, size and digest must all equal those
  // in the request, because the new manifest was built from the request.
  if (recorded.entry != bundled.entry || recorded.sizeBytes != bundled.sizeBytes ||
      !digest_equal(recorded.sha256, bundled.sha256))
    return std::unexpected(std::string("The original project bundle source identity changed."));
  auto archive = open_bundle_archive(bundled.bundlePath);
  if (!archive) return std::unexpected(std::move(archive.error()));
  auto shared = std::make_shared<const BundleArchive>(std::move(*archive));
  auto entry = shared->find(bundled.entry);
  if (!entry) return std::unexpected(fill("The bundled source audio is missing: {}", entry.error()));
  return copy_zip_entry_verified(shared, *entry, writer, copy.asset);
}

}  // namespace

// Writes the archive to a temporary file and publishes it. The plan must be complete, as the
// manifest goes in first and already states the size and digest of everything that follows.
Status write_bundle_file(std::string_view final_path, std::string_view file_name, const BundleWritePlan& plan) {
  const std::string folder = base_core::paths::parent_or_dot(final_path);
  const std::string target(final_path);
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return std::unexpected(std::string("output must name a regular file"));
  if (auto s = write_step("temp-file"); !s) return s;
  // Until it is published, every way out of here closes and removes it.
  auto temp = create_temporary_file(folder);
  if (!temp) return std::unexpected(std::move(temp.error()));
  {
    if (auto s = write_step("archive"); !s) return s;
    // The archive writer owns this second handle, while temp keeps its own and with it the lock.
    // The writer is destroyed at the end of this block, so its handle is closed before the rename.
    base_core::UniqueFd second(::open(temp->path().c_str(), O_RDWR | O_CLOEXEC));
    if (second.get() < 0) return std::unexpected(system_text(errno));
    auto writer = ArchiveWriter::create(std::move(second));
    if (!writer) return std::unexpected(std::move(writer.error()));
    if (auto s = writer->add_deflated(kManifestEntry, plan.manifest); !s) return s;
    if (auto s = writer->add_deflated(kProjectEntry, plan.project); !s) return s;
    if (auto s = write_step("json-entries"); !s) return s;
    if (plan.source) {
      if (auto s = write_step("source"); !s) return s;
      if (auto s = write_source_asset(*writer, *plan.source); !s) return s;
    }
    for (const auto& [id, stem] : plan.stems) {
      if (auto s = write_step("stem"); !s) return s;
      // Read back through the descriptor it was written with: the same file.
      base_core::UniqueFd fd(::dup(stem.held.get()));
      // The duplicate shares its file position with the original, which stands at the end after
      // encoding, so it is set back to the start before copying.
      if (fd.get() < 0 || ::lseek(fd.get(), 0, SEEK_SET) != 0) return std::unexpected(system_text(errno));
      // The copy is checked against the stem's record, so audio that changed after encoding fails
      // the save before anything is published.
      if (auto s = copy_file_verified(std::move(fd), *writer, stem.asset, stem.fast_digest); !s) return s;
    }
    if (auto s = write_step("finish"); !s) return s;
    // Must succeed before publishing, for a ZIP archive has its directory at the end and cannot be
    // read without it.
    if (auto s = writer->finish(); !s) return s;
  }
  if (auto s = write_step("publish"); !s) return s;
  return publish_temporary_file(std::move(*temp), target, file_name);
}

// Runs a whole save. The document is taken by value and returned repaired and stamped, so the
// caller can go on with exactly what was written.
std::expected<SavedProject, std::string> save_portable_project(std::string_view target_in,
                                                               TamborixProjectDocument document,
                                                               const PortableSaveRequest& request) {
  if (auto s = check_project_document(document); !s) return std::unexpected(std::move(s.error()));
  repair_project_document(document);
  const std::string target = force_bundle_extension(target_in);
  auto& session = document.project.session;
  const bool no_source = std::holds_alternative<std::monostate>(request.source);
  if (domain::has_source_audio(session.inputKind) && no_source)
    return std::unexpected(std::string(
        "The original source audio is unavailable, so a portable Tamborix project cannot be saved. Reattach the "
        "source audio first."));

  // Expanded sizes known before anything is written: the source and the
  // stems' WAV files (header plus 16-bit samples).
  std::vector<std::uint64_t> planned;
  // Filled if the fingerprint comparison had to hash the file, and passed to build_source_asset so
  // that a large source is not hashed twice.
  std::optional<AssetDigests> known_digests;
  if (const auto* file = std::get_if<SourceFile>(&request.source)) {
    struct stat st{};
    if (::stat(file->path.c_str(), &st) != 0)
      return std::unexpected(fill("The original source audio cannot be read: {}", system_text(errno)));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("The original source audio is not a regular file."));
    if (static_cast<std::uint64_t>(st.st_size) > kAssetLimit)
      return std::unexpected(fill("The original source audio exceeds the {} byte project asset limit.", kAssetLimitText));
    // The project belongs to the audio it was opened with; a file changed since then would be
    // embedded under settings made for other audio.
    if (auto match = compare_source_fingerprint(document, file->path, st, &known_digests); !match.matches)
      return std::unexpected(fill(
          "The source file changed after it was opened ({}). Reopen it before saving so the project cannot embed "
          "unrelated audio.",
          match.mismatch));
    planned.push_back(static_cast<std::uint64_t>(st.st_size));
  } else if (const auto* bundled = std::get_if<BundledSource>(&request.source)) {
    if (!base_core::paths::is_file(bundled->bundlePath))
      return std::unexpected(std::string("The project bundle containing the original source audio is unavailable."));
    // The request's record ends up in the new manifest, so its path, digest and size are checked
    // here, before any stem is encoded. The audio itself is verified when it is copied.
    if (auto s = check_entry_path(bundled->entry); !s) return std::unexpected(std::move(s.error()));
    if (auto s = check_sha256_hex(bundled->sha256); !s) return std::unexpected(std::move(s.error()));
    if (bundled->sizeBytes > kAssetLimit)
      return std::unexpected(std::string("The bundled source audio exceeds the project asset limit."));
    planned.push_back(bundled->sizeBytes);
  }

  // Catches a repeated id, which would otherwise replace the earlier stem in the map, and is then
  // compared with the mixer strips.
  std::set<std::string> stem_ids;
  for (const playback::PlaybackStem& stem : request.stems) {
    if (!is_bundle_stem(stem.id))
      return std::unexpected(fill("Unsupported portable mixer stem '{}'.", base_core::text::shown(stem.id)));
    if (!stem_ids.insert(stem.id).second)
      return std::unexpected(fill("Duplicate portable mixer stem '{}'.", stem.id));
  }
  // Every strip is kept: the one of the whole source (the full mix of a song
  // opened without separation) plays the source again when the bundle is
  // reopened. A strip the reopened project could not restore refuses the
  // save rather than losing its controls.
  if (!strips_restorable(document, stem_ids))
    return std::unexpected(std::string(
        "The separated stem audio does not match the saved mixer state, so the portable project cannot be saved "
        "without losing or mislabeling audio."));
  // The reader refuses oversized entries and bundles past the total limit;
  // refuse them here, before any stem is encoded.
  for (const playback::PlaybackStem& stem : request.stems) {
    // The WAV size follows from the audio without encoding it, so a stem that is too large is
    // refused before any disk space is used.
    const auto predicted = codec_core::encode::wav_file_size(*stem.audio);
    if (!predicted) return std::unexpected(fill("Could not encode the {} project stem: {}", stem.id, predicted.error().fmt()));
    if (*predicted > kAssetLimit)
      return std::unexpected(fill("The {} project stem exceeds the project asset limit.", stem.id));
    planned.push_back(*predicted);
  }
  // Covers the audio alone, as the JSON entries do not exist yet; the check further down includes
  // them.
  if (auto s = check_bundle_expansion(planned); !s) return std::unexpected(std::move(s.error()));

  struct stat folder_st{};
  const std::string folder = base_core::paths::parent_or_dot(target);
  // Comes before the sweep and the first temporary file, both of which work in this folder.
  if (::stat(folder.c_str(), &folder_st) != 0 || !S_ISDIR(folder_st.st_mode))
    return std::unexpected(std::string("The Tamborix project folder does not exist."));
  // What a save killed midway left here goes before this one adds its own.
  remove_stale_temporaries(folder);

  std::optional<SourceCopy> source_copy;
  if (!no_source) {
    // Built before stamping because the document takes its fingerprint from this record.
    auto built = build_source_asset(request.source, std::move(known_digests));
    if (!built) return std::unexpected(std::move(built.error()));
    source_copy = std::move(*built);
  }

  std::vector<std::string> temp_files;
  // Removes the stems' temporary files on every return from here on, success included, since their
  // audio is by then in the bundle. It holds a reference, so temp_files must be declared before
  // it.
  struct Cleanup {
    std::vector<std::string>& files;
    ~Cleanup() { remove_temp_files(files); }
  } cleanup{temp_files};

  auto stems = write_stem_assets(target, request.stems, temp_files);
  if (!stems) return std::unexpected(std::move(stems.error()));
  stamp_document_for_bundle(document, source_copy ? &source_copy->asset : nullptr);

  std::string project;
  if (!document.serialize(project, kJsonLimit))
    return std::unexpected(std::string("The project document is too large to save safely."));
  TamborixBundleManifest manifest;
  manifest.projectSchemaVersion = document.schemaVersion;
  manifest.projectSizeBytes = project.size();
  // Size and digest are taken from the very text that goes into the archive, so the document must
  // not be changed or serialized anew after this.
  manifest.projectSha256 = sha256_hex(project);
  if (source_copy) manifest.source = source_copy->asset;
  for (const auto& [id, stem] : *stems) manifest.stems.emplace(id, stem.asset);
  // The same validation the reader applies, so a manifest it would refuse stops the save and the
  // old file remains.
  if (auto s = validate_manifest(manifest); !s) return std::unexpected(std::move(s.error()));
  std::string manifest_text = manifest.to_json();
  if (manifest_text.size() > kJsonLimit)
    return std::unexpected(std::string("The project bundle manifest is too large to save safely."));

  // The true sizes of all entries now, the two JSON texts among them, as the reader will add them
  // up.
  std::vector<std::uint64_t> sizes{manifest_text.size(), project.size()};
  if (manifest.source) sizes.push_back(manifest.source->sizeBytes);
  for (const auto& [id, asset] : manifest.stems) sizes.push_back(asset.sizeBytes);
  if (auto s = check_bundle_expansion(sizes); !s) return std::unexpected(std::move(s.error()));

  const auto name = base_core::paths::file_name(target);
  if (!name || !base_core::text::is_valid_utf8(*name)) return std::unexpected(std::string("Invalid Tamborix project path."));
  // The plan takes over the texts, the source record and the stems with their locked descriptors.
  // The manifest keeps its own copies of the records, so it can still be returned below.
  BundleWritePlan plan{std::move(manifest_text), std::move(project), std::move(source_copy), std::move(*stems)};
  if (auto s = write_bundle_file(target, *name, plan); !s) return std::unexpected(std::move(s.error()));
  return SavedProject{std::move(document), target, std::move(manifest)};
}

}  // namespace engine::infra::bundle
