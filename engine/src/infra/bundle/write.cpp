#include "engine/infra/bundle/write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <set>
#include <system_error>

#include "base_core/paths.hpp"
#include "base_core/text.hpp"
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

thread_local std::string injected_step;

Status step(std::string_view name) {
  if (!injected_step.empty() && injected_step == name) return std::unexpected(fill("injected failure at {}", name));
  return {};
}

constexpr std::string_view kAssetLimitText = "1073741824";
// The WAV writer's header in front of 16-bit samples.
constexpr std::uint64_t kWavHeaderBytes = 44;

std::string uuid_v4() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uint64_t hi = rng();
  std::uint64_t lo = rng();
  hi = (hi & ~0xF000ULL) | 0x4000ULL;
  lo = (lo & ~(0xC000ULL << 48)) | (0x8000ULL << 48);
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) {
    const std::uint64_t word = i < 16 ? hi : lo;
    const int shift = 60 - 4 * (i % 16);
    out.push_back(kHex[(word >> shift) & 15U]);
    if (i == 7 || i == 11 || i == 15 || i == 19) out.push_back('-');
  }
  return out;
}

std::string base_name_or(std::string_view path, std::string_view fallback) {
  const auto name = base_core::paths::file_name(path);
  if (!name || !base_core::text::is_valid_utf8(*name)) return std::string(fallback);
  return std::string(*name);
}

// What the stem's WAV file will weigh, so that an oversized save is refused
// before anything is encoded.
std::uint64_t predicted_wav_bytes(const pcm_core::AudioBuffer& audio) {
  const std::uint64_t data = base_core::num::saturating_mul(
      base_core::num::saturating_mul(audio.frames(), audio.channels()), 2);
  return base_core::num::saturating_add(data, kWavHeaderBytes);
}

// The base name, shortened at a character boundary where a long target name
// would push the stem's temporary name past the file system's 255 bytes.
std::string_view fitting_base(std::string_view base, std::string_view id) {
  constexpr std::size_t kNameMax = 255;
  constexpr std::size_t kFixed = 1 + 1 + 36 + 1 + 8;  // ".", ".", the UUID, ".", ".wav.tmp"
  const std::size_t room = kNameMax - std::min(kNameMax, kFixed + id.size());
  if (base.size() <= room) return base;
  std::size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0U) == 0x80U) --cut;
  return base.substr(0, cut);
}

// The only stems a bundle holds.
bool is_bundle_stem(std::string_view id) { return id == "drums" || id == "other"; }


}  // namespace

Status check_bundle_expansion(std::span<const std::uint64_t> entry_sizes) {
  std::uint64_t total = 0;
  for (const std::uint64_t size : entry_sizes) total = base_core::num::saturating_add(total, size);
  if (total > kTotalLimit)
    return std::unexpected(std::string(
        "The portable project would expand beyond the 3221225472 byte bundle limit, so it cannot be saved."));
  return {};
}

namespace fault_injection {
void fail_write_step(std::string_view name) { injected_step = std::string(name); }
}  // namespace fault_injection

std::string force_bundle_extension(std::string_view path) {
  if (base_core::paths::has_extension(path, "tmbx")) return std::string(path);
  return base_core::paths::replace_extension(path, "tmbx");
}

namespace {

// `known_digest`: the file's digest when the save has just computed it; the
// copy into the archive checks it again byte for byte.
std::expected<SourceCopy, std::string> build_source_asset(const SaveSource& source,
                                                          std::optional<std::string> known_digest) {
  std::string original;
  std::string digest;
  std::uint64_t size = 0;
  if (const auto* file = std::get_if<SourceFile>(&source)) {
    struct stat st{};
    if (::stat(file->path.c_str(), &st) != 0) return std::unexpected(system_text(errno));
    const auto name = base_core::paths::file_name(file->path);
    if (!name || !base_core::text::is_valid_utf8(*name))
      return std::unexpected(std::string("The source audio file name is not valid UTF-8."));
    original = std::string(*name);
    if (auto s = check_original_name(original); !s) return std::unexpected(std::move(s.error()));
    if (known_digest) {
      digest = std::move(*known_digest);
    } else {
      auto hashed = sha256_file_hex(file->path);
      if (!hashed) return std::unexpected(std::move(hashed.error()));
      digest = std::move(*hashed);
    }
    size = static_cast<std::uint64_t>(st.st_size);
  } else if (const auto* bundled = std::get_if<BundledSource>(&source)) {
    if (auto s = check_original_name(bundled->originalName); !s) return std::unexpected(std::move(s.error()));
    original = bundled->originalName;
    digest = bundled->sha256;
    size = bundled->sizeBytes;
  }
  if (size > kAssetLimit) return std::unexpected(std::string("The source audio exceeds the project asset limit."));
  const auto ext = source_extension(original);
  TamborixBundleAsset asset{ext ? "assets/source." + *ext : std::string("assets/source.bin"), original,
                            std::string(source_media_type(ext)), size, digest};
  return SourceCopy{source, std::move(asset)};
}

}  // namespace

std::expected<SourceCopy, std::string> build_source_asset(const SaveSource& source) {
  return build_source_asset(source, std::nullopt);
}

std::expected<std::map<std::string, StemFile>, std::string> write_stem_assets(
    std::string_view final_path, const std::vector<playback::PlaybackStem>& stems,
    std::vector<std::string>& temp_files) {
  const std::string folder = base_core::paths::parent_or_dot(final_path);
  const std::string base = base_name_or(final_path, "project");
  std::map<std::string, StemFile> out;
  for (const playback::PlaybackStem& stem : stems) {
    std::string temp = fill("{}/.{}.{}.{}.wav.tmp", folder, fitting_base(base, stem.id), uuid_v4(), stem.id);
    temp_files.push_back(temp);
    if (auto s = step("stem-wav"); !s) return std::unexpected(std::move(s.error()));
    // Created here, exclusively and owner-only: the WAV writer keeps the mode
    // of a file that exists, and the stem audio is the user's.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(system_text(errno));
    ::close(fd);
    if (auto w = codec_core::encode::write_wav_file(temp, *stem.audio); !w)
      return std::unexpected(fill("Could not encode the {} project stem: {}", stem.id, w.error().fmt()));
    struct stat st{};
    if (::stat(temp.c_str(), &st) != 0) return std::unexpected(system_text(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kAssetLimit) return std::unexpected(fill("The {} project stem exceeds the project asset limit.", stem.id));
    auto digest = sha256_file_hex(temp);
    if (!digest) return std::unexpected(std::move(digest.error()));
    TamborixBundleAsset asset{stem_entry(stem.id), fill("{}.wav", stem.id), "audio/wav", size, std::move(*digest)};
    out.insert_or_assign(stem.id, StemFile{std::move(asset), std::move(temp)});
  }
  return out;
}

void stamp_document_for_bundle(TamborixProjectDocument& document, const TamborixBundleAsset* source) {
  document.schemaVersion = kMaxSchemaVersion;
  if (base_core::text::trim(document.appVersion).empty()) document.appVersion = std::string(kAppVersion);
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  const std::string now = ms < 0 ? std::string("0") : std::to_string(ms);
  if (base_core::text::trim(document.createdAt).empty()) document.createdAt = now;
  document.savedAt = now;
  auto& session = document.project.session;
  session.sourcePath.reset();
  session.sourceRelativePath.reset();
  session.sourceModifiedUnixMs.reset();
  if (source) {
    domain::SourceFingerprint fingerprint;
    fingerprint.sha256 = source->sha256;
    fingerprint.sizeBytes = source->sizeBytes;
    fingerprint.modifiedUnixMs = session.sourceFingerprint ? session.sourceFingerprint->modifiedUnixMs : 0;
    session.sourceFingerprint = std::move(fingerprint);
    if (session.audioMetadata) {
      session.audioMetadata->path = source->originalName;
      session.audioMetadata->fileSize = source->sizeBytes;
      session.audioMetadata->sourceModifiedUnixMs.reset();
    }
  } else {
    session.sourceFingerprint.reset();
    if (session.audioMetadata) {
      session.audioMetadata->path.clear();
      session.audioMetadata->fileSize = 0;
      session.audioMetadata->sourceModifiedUnixMs.reset();
    }
  }
}

namespace {

Status write_source_asset(ArchiveWriter& writer, const SourceCopy& copy) {
  if (const auto* file = std::get_if<SourceFile>(&copy.source)) {
    const int fd = ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_text(errno));
    return copy_file_verified(fd, writer, copy.asset);
  }
  const auto& bundled = std::get<BundledSource>(copy.source);
  auto earlier = read_project_bundle(bundled.bundlePath);
  if (!earlier) return std::unexpected(std::move(earlier.error()));
  if (!earlier->manifest.source) return std::unexpected(std::string("The original project bundle has no source audio."));
  const TamborixBundleAsset& recorded = *earlier->manifest.source;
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

Status write_bundle_file(std::string_view final_path, std::string_view file_name, const BundleWritePlan& plan) {
  const std::string folder = base_core::paths::parent_or_dot(final_path);
  const std::string target(final_path);
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return std::unexpected(std::string("output must name a regular file"));
  if (auto s = step("temp-file"); !s) return s;
  auto temp = create_temporary_file(folder);
  if (!temp) return std::unexpected(std::move(temp.error()));
  const auto abandon = [&](std::string message) -> Status {
    ::close(temp->fd);
    ::unlink(temp->path.c_str());
    return std::unexpected(std::move(message));
  };
  {
    if (auto s = step("archive"); !s) return abandon(s.error());
    const int second = ::open(temp->path.c_str(), O_RDWR | O_CLOEXEC);
    if (second < 0) return abandon(system_text(errno));
    auto writer = ArchiveWriter::create(second);
    if (!writer) {
      ::close(second);
      return abandon(writer.error());
    }
    if (auto s = writer->add_deflated(kManifestEntry, plan.manifest); !s) return abandon(s.error());
    if (auto s = writer->add_deflated(kProjectEntry, plan.project); !s) return abandon(s.error());
    if (auto s = step("json-entries"); !s) return abandon(s.error());
    if (plan.source) {
      if (auto s = step("source"); !s) return abandon(s.error());
      if (auto s = write_source_asset(*writer, *plan.source); !s) return abandon(s.error());
    }
    for (const auto& [id, stem] : plan.stems) {
      if (auto s = step("stem"); !s) return abandon(s.error());
      const int fd = ::open(stem.temp_path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return abandon(system_text(errno));
      if (auto s = copy_file_verified(fd, *writer, stem.asset); !s) return abandon(s.error());
    }
    if (auto s = step("finish"); !s) return abandon(s.error());
    if (auto s = writer->finish(); !s) return abandon(s.error());
  }
  if (auto s = step("publish"); !s) return abandon(s.error());
  return publish_temporary_file(std::move(*temp), target, file_name);
}

std::expected<SavedProject, std::string> save_portable_project(std::string_view target_in,
                                                               TamborixProjectDocument document,
                                                               const PortableSaveRequest& request) {
  if (auto s = check_project_document(document); !s) return std::unexpected(std::move(s.error()));
  repair_project_document(document);
  const std::string target = force_bundle_extension(target_in);
  auto& session = document.project.session;
  const bool no_source = std::holds_alternative<std::monostate>(request.source);
  if (io::has_audio(session.inputKind) && no_source)
    return std::unexpected(std::string(
        "The original source audio is unavailable, so a portable Tamborix project cannot be saved. Reattach the "
        "source audio first."));

  // Expanded sizes known before anything is written: the source and the
  // stems' WAV files (header plus 16-bit samples).
  std::vector<std::uint64_t> planned;
  std::optional<std::string> known_digest;
  if (const auto* file = std::get_if<SourceFile>(&request.source)) {
    struct stat st{};
    if (::stat(file->path.c_str(), &st) != 0)
      return std::unexpected(fill("The original source audio cannot be read: {}", system_text(errno)));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("The original source audio is not a regular file."));
    if (static_cast<std::uint64_t>(st.st_size) > kAssetLimit)
      return std::unexpected(fill("The original source audio exceeds the {} byte project asset limit.", kAssetLimitText));
    if (auto match = compare_source_fingerprint(document, file->path, st); !match.matches)
      return std::unexpected(fill(
          "The source file changed after it was opened ({}). Reopen it before saving so the project cannot embed "
          "unrelated audio.",
          match.mismatch));
    planned.push_back(static_cast<std::uint64_t>(st.st_size));
    const auto& fingerprint = session.sourceFingerprint;
    if (fingerprint && fingerprint->sha256 && check_sha256_hex(*fingerprint->sha256)) {
      // The match above hashed the file and found this digest.
      std::string lower = *fingerprint->sha256;
      for (char& c : lower) c = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
      known_digest = std::move(lower);
    }
  } else if (const auto* bundled = std::get_if<BundledSource>(&request.source)) {
    if (!base_core::paths::is_file(bundled->bundlePath))
      return std::unexpected(std::string("The project bundle containing the original source audio is unavailable."));
    if (auto s = check_entry_path(bundled->entry); !s) return std::unexpected(std::move(s.error()));
    if (auto s = check_sha256_hex(bundled->sha256); !s) return std::unexpected(std::move(s.error()));
    if (bundled->sizeBytes > kAssetLimit)
      return std::unexpected(std::string("The bundled source audio exceeds the project asset limit."));
    planned.push_back(bundled->sizeBytes);
  }

  std::set<std::string> stem_ids;
  for (const playback::PlaybackStem& stem : request.stems) {
    if (!is_bundle_stem(stem.id)) return std::unexpected(fill("Unsupported portable mixer stem '{}'.", stem.id));
    if (!stem_ids.insert(stem.id).second)
      return std::unexpected(fill("Duplicate portable mixer stem '{}'.", stem.id));
  }
  // A strip that no bundle can carry audio for (the full mix of a project
  // analysed without separation) stays out of the bundled document, since the
  // reader requires strips and stems to agree. A "drums" or "other" strip
  // without its audio still refuses the save: dropping it would lose the
  // saved separated mix's controls.
  auto& strips = session.mixerState.stems;
  std::erase_if(strips, [](const domain::MixerStemState& s) { return !is_bundle_stem(s.id); });
  std::set<std::string> strip_ids;
  for (const auto& s : strips) strip_ids.insert(s.id);
  if (strip_ids != stem_ids)
    return std::unexpected(std::string(
        "The separated stem audio does not match the saved mixer state, so the portable project cannot be saved "
        "without losing or mislabeling audio."));
  // The reader refuses oversized entries and bundles past the total limit;
  // refuse them here, before any stem is encoded.
  for (const playback::PlaybackStem& stem : request.stems) {
    const std::uint64_t predicted = predicted_wav_bytes(*stem.audio);
    if (predicted > kAssetLimit)
      return std::unexpected(fill("The {} project stem exceeds the project asset limit.", stem.id));
    planned.push_back(predicted);
  }
  if (auto s = check_bundle_expansion(planned); !s) return std::unexpected(std::move(s.error()));

  struct stat folder_st{};
  const std::string folder = base_core::paths::parent_or_dot(target);
  if (::stat(folder.c_str(), &folder_st) != 0 || !S_ISDIR(folder_st.st_mode))
    return std::unexpected(std::string("The Tamborix project folder does not exist."));

  std::optional<SourceCopy> source_copy;
  if (!no_source) {
    auto built = build_source_asset(request.source, std::move(known_digest));
    if (!built) return std::unexpected(std::move(built.error()));
    source_copy = std::move(*built);
  }

  std::vector<std::string> temp_files;
  struct Cleanup {
    std::vector<std::string>& files;
    ~Cleanup() { remove_temp_files(files); }
  } cleanup{temp_files};

  auto stems = write_stem_assets(target, request.stems, temp_files);
  if (!stems) return std::unexpected(std::move(stems.error()));
  stamp_document_for_bundle(document, source_copy ? &source_copy->asset : nullptr);

  std::string project = document.serialize();
  if (project.size() > kJsonLimit)
    return std::unexpected(std::string("The project document is too large to save safely."));
  TamborixBundleManifest manifest;
  manifest.projectSchemaVersion = document.schemaVersion;
  manifest.projectSizeBytes = project.size();
  manifest.projectSha256 = sha256_hex(project);
  if (source_copy) manifest.source = source_copy->asset;
  for (const auto& [id, stem] : *stems) manifest.stems.emplace(id, stem.asset);
  if (auto s = validate_manifest(manifest); !s) return std::unexpected(std::move(s.error()));
  std::string manifest_text = manifest.to_json();
  if (manifest_text.size() > kJsonLimit)
    return std::unexpected(std::string("The project bundle manifest is too large to save safely."));

  std::vector<std::uint64_t> sizes{manifest_text.size(), project.size()};
  if (manifest.source) sizes.push_back(manifest.source->sizeBytes);
  for (const auto& [id, asset] : manifest.stems) sizes.push_back(asset.sizeBytes);
  if (auto s = check_bundle_expansion(sizes); !s) return std::unexpected(std::move(s.error()));

  const auto name = base_core::paths::file_name(target);
  if (!name || !base_core::text::is_valid_utf8(*name)) return std::unexpected(std::string("Invalid Tamborix project path."));
  BundleWritePlan plan{std::move(manifest_text), std::move(project), std::move(source_copy), std::move(*stems)};
  if (auto s = write_bundle_file(target, *name, plan); !s) return std::unexpected(std::move(s.error()));
  return SavedProject{std::move(document), target, std::move(manifest)};
}

}  // namespace engine::infra::bundle
