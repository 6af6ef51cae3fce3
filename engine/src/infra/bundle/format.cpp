/*
 * Maps the bundle manifest to and from JSON and checks what it declares. One field table per
 * record drives both reading and writing; parsing goes through from_json_slice, while
 * validate_manifest separately applies the rules on versions, sizes, digests and names through the
 * smaller checks before it. For audio, a cleaned file extension selects a media type, and
 * is_of_media_type compares a file's leading bytes with that type. Apart from the constant tables,
 * nothing is kept between calls.
 */
#include "engine/infra/bundle/format.hpp"

#include <algorithm>
#include <array>

#include "base_core/json.hpp"
#include "base_core/paths.hpp"
#include "base_core/text.hpp"

namespace engine::infra::bundle {
namespace json = base_core::json;
using base_core::text::fill;

// The pointer only selects the overload and is never read, so a null one will do. A new field
// needs its entry in the array, a larger array size and a new count in the expectation text.
const json::Record<TamborixBundleAsset>& json_record(const TamborixBundleAsset*) {
  using A = TamborixBundleAsset;
  static constexpr std::array<json::Field<A>, 5> fields{
      json::field<&A::entry>("entry"), json::field<&A::originalName>("originalName"),
      json::field<&A::mediaType>("mediaType"), json::field<&A::sizeBytes>("sizeBytes"),
      json::field<&A::sha256>("sha256")};
  static const json::Record<A> record{"struct TamborixBundleAsset", "struct TamborixBundleAsset with 5 elements",
                                      fields};
  return record;
}

namespace {

using M = TamborixBundleManifest;

// Unlike `source`, `stems` has no null form: only a missing key means none.
json::Status read_stems(M& m, json::Value& v, std::string_view) {
  // A null or an array is refused here as an invalid type. The first bad asset ends the loop with
  // its error, and stems read before it are already in m.
  const json::Object* obj = v.if_object();
  if (!obj) return std::unexpected(json::msg::invalid_type(json::describe(v), "a map"));
  // The parser keeps the later value of a repeated id.
  for (const json::Member& member : obj->members) {
    auto asset = json::from_value<TamborixBundleAsset>(member.value);
    if (!asset) return std::unexpected(std::move(asset.error()));
    m.stems.insert_or_assign(member.key, std::move(*asset));
  }
  return {};
}

void write_stems(const M& m, json::Writer& w) {
  w.begin_object();
  for (const auto& [id, asset] : m.stems) {
    w.key(id);
    json::Codec<TamborixBundleAsset>::write(w, asset);
  }
  w.end_object();
}

}  // namespace

// Source and stems may be missing and then keep their defaults. Stems needs its own reader and
// writer because its keys are ids rather than fixed field names.
const json::Record<M>& json_record(const M*) {
  static constexpr std::array<json::Field<M>, 8> fields{
      json::field<&M::bundleVersion>("bundleVersion"),
      json::field<&M::product>("product"),
      json::field<&M::projectSchemaVersion>("projectSchemaVersion"),
      json::field<&M::projectEntry>("projectEntry"),
      json::field<&M::projectSizeBytes>("projectSizeBytes"),
      json::field<&M::projectSha256>("projectSha256"),
      json::field<&M::source>("source", json::Missing::use_default, json::Missing::use_default),
      json::Field<M>{"stems", read_stems, write_stems, json::Missing::use_default, json::Missing::use_default}};
  static const json::Record<M> record{"struct TamborixBundleManifest",
                                      "struct TamborixBundleManifest with 8 elements", fields};
  return record;
}

std::string TamborixBundleManifest::to_json() const {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  // Keys come out in the order of the field table, so reordering the table changes the text and
  // with it any digest taken of it.
  for (const json::Field<M>& f : json_record(static_cast<const M*>(nullptr)).fields) {
    // Without a source the key is left out altogether rather than written as null; stems is
    // written even when empty, as an empty map.
    if (f.key == "source" && !source) continue;
    w.key(f.key);
    f.write(*this, w);
  }
  w.end_object();
  return out;
}

// Only parses: a manifest that comes back may still break the bundle's rules, so validate_manifest
// has to follow before its entries or sizes are relied on.
std::expected<TamborixBundleManifest, std::string> TamborixBundleManifest::from_json_slice(std::string_view bytes) {
  return json::from_text<TamborixBundleManifest>(bytes);
}

// Accepts only relative, slash-separated paths of 1 to 255 bytes. Backslashes are refused since
// some platforms treat them as separators, and NUL since it would cut a C string short.
Status check_entry_path(std::string_view path) {
  const auto unsafe = [&] { return std::unexpected(fill("Project bundle contains unsafe entry path '{}'.", base_core::text::shown(path))); };
  if (path.empty() || path.size() > 255 || path.front() == '/' || path.back() == '/') return unsafe();
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return unsafe();
  std::size_t at = 0;
  // For "a/b" the parts are "a" and "b", then at becomes 4, past the size of 3, and the loop ends.
  // "a//b" yields an empty part and is refused. Only whole parts count, so "..a" passes while
  // "a/../b" does not.
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return unsafe();
    at = end + 1;
  }
  return {};
}

Status check_original_name(std::string_view name) {
  const Status unsafe = std::unexpected(std::string("A project asset has an unsafe original file name."));
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return unsafe;
  // The explicit length of 3 keeps the NUL in the search set; built from the literal alone, the
  // view would end before it.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return unsafe;
  // Read as UTF-8: C0 controls and DEL as bytes, C1 controls as their two-byte forms.
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Plain char may be signed, and then a byte such as 0xC2 would be negative and fall under the
    // test for controls.
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x20 || b == 0x7F) return unsafe;
    // C2 85, which is U+0085, is refused, while C2 A0, the no-break space, passes.
    if (b == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return unsafe;
    }
  }
  return {};
}

Status check_sha256_hex(std::string_view digest) {
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  if (digest.size() != 64 || !std::all_of(digest.begin(), digest.end(), hex))
    return std::unexpected(std::string("A project bundle contains an invalid SHA-256 digest."));
  return {};
}

// Case is ignored because check_sha256_hex accepts hex digits in either case.
bool digest_equal(std::string_view a, std::string_view b) { return base_core::text::equals_ignoring_ascii_case(a, b); }

namespace {
bool alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

// Gives the extension in lower case, as source_media_type expects it, so "WAV" becomes "wav". One
// that is missing, longer than 12 bytes or not purely ASCII letters and digits gives nullopt, in
// line with what validate_manifest allows after "assets/source.".
std::optional<std::string> source_extension(std::string_view name) {
  const auto ext = base_core::paths::extension(name);
  if (!ext || ext->empty() || ext->size() > 12 || !base_core::text::is_valid_utf8(*ext)) return std::nullopt;
  std::string out;
  for (const char c : *ext) {
    if (!alnum(c)) return std::nullopt;
    out.push_back(base_core::text::ascii_lower(c));
  }
  return out;
}

namespace {

// Where the audio begins after the ID3v2 tags in front of it (at most a few;
// each header gives its size in four 7-bit bytes, and a footer adds ten).
std::uint64_t after_id3(const ReadAt& read_at) {
  std::uint64_t at = 0;
  for (int tags = 0; tags < 4; ++tags) {
    std::array<std::uint8_t, 10> h{};
    if (read_at(at, h) < h.size() || h[0] != 'I' || h[1] != 'D' || h[2] != '3') break;
    // Only seven bits of each byte count, so size bytes 00 00 02 01 mean 2 * 128 + 1 = 257. The
    // next read is then 267 bytes further on, or 277 with a footer.
    const std::uint64_t size = (std::uint64_t{h[6]} & 0x7F) << 21 | (std::uint64_t{h[7]} & 0x7F) << 14 |
                               (std::uint64_t{h[8]} & 0x7F) << 7 | (std::uint64_t{h[9]} & 0x7F);
    at += 10 + size + ((h[5] & 0x10) ? 10 : 0);
  }
  return at;
}

// The length test comes first, so a short read simply fails to match instead of running past the
// end.
bool starts_with(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view mark) {
  if (bytes.size() < at + mark.size()) return false;
  return std::equal(mark.begin(), mark.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

}  // namespace

// Looks only at leading bytes, so true means the start fits the type, not that the file decodes.
// The any-type passes without a read, and a type not handled below is refused. read_at has to
// return no more than the buffer's size, as its result sets the length of the span.
bool is_of_media_type(std::string_view media_type, const ReadAt& read_at) {
  if (media_type == kAnyMediaType) return true;
  std::array<std::uint8_t, 12> head{};
  const auto read_head = [&](std::uint64_t at) { return std::span<const std::uint8_t>(head).first(read_at(at, head)); };
  if (media_type == "audio/wav") {
    // Bytes 4 to 7 hold a chunk size, which is why the form name is looked for at 8 and the head
    // is 12 bytes long.
    const auto h = read_head(0);
    return (starts_with(h, 0, "RIFF") || starts_with(h, 0, "RF64") || starts_with(h, 0, "BW64")) &&
           starts_with(h, 8, "WAVE");
  }
  if (media_type == "audio/ogg") return starts_with(read_head(0), 0, "OggS");
  if (media_type == "audio/flac") return starts_with(read_head(after_id3(read_at)), 0, "fLaC");
  // MPEG audio frames and ADTS (raw AAC) begin with a frame sync.
  const auto sync = [](std::span<const std::uint8_t> h, std::uint8_t mask, std::uint8_t bits) {
    return h.size() >= 2 && h[0] == 0xFF && (h[1] & mask) == bits;
  };
  // The mask keeps the top three bits of the second byte, which with the 0xFF before them make up
  // the 11 sync bits of an MPEG audio frame.
  if (media_type == "audio/mpeg") return sync(read_head(after_id3(read_at)), 0xE0, 0xE0);
  if (media_type == "audio/mp4") {
    // Raw AAC shares this type with MP4 files, so a file without an ftyp box gets a second chance
    // as ADTS. Mask 0xF6 wants the last four sync bits set and both layer bits clear: F1 and F9
    // pass, while an MP3 frame's FB gives F2 and fails.
    if (starts_with(read_head(0), 4, "ftyp")) return true;
    return sync(read_head(after_id3(read_at)), 0xF6, 0xF0);
  }
  return false;
}

// Compares exactly, so the extension must be lower case and without its dot. An unknown one maps
// to the any-type, which is_of_media_type accepts unread.
std::string_view source_media_type(std::optional<std::string_view> extension) {
  if (!extension) return kAnyMediaType;
  const std::string_view e = *extension;
  if (e == "wav" || e == "wave") return "audio/wav";
  if (e == "flac") return "audio/flac";
  if (e == "mp3") return "audio/mpeg";
  if (e == "m4a" || e == "mp4" || e == "aac") return "audio/mp4";
  if (e == "ogg" || e == "oga" || e == "opus") return "audio/ogg";
  return kAnyMediaType;
}

std::string stem_entry(std::string_view id) { return fill("assets/stems/{}.wav", id); }

std::string_view whole_source_stem_id(domain::InputKind kind) {
  return kind == domain::InputKind::drum_stem ? "drums" : "full_mix";
}

// The mixer's strip ids must equal the stem ids as sets, so order and repeats don't matter. With
// no separated stems, one strip standing for the whole source also fits: a drum_stem project may
// hold just "drums".
bool strips_restorable(const domain::TamborixProjectDocument& document, const std::set<std::string>& stem_ids) {
  const auto& session = document.project.session;
  std::set<std::string> strips;
  for (const auto& strip : session.mixerState.stems) strips.insert(strip.id);
  if (strips == stem_ids) return true;
  return stem_ids.empty() && domain::has_source_audio(session.inputKind) &&
         strips == std::set<std::string>{std::string(whole_source_stem_id(session.inputKind))};
}

Status validate_asset_record(const TamborixBundleAsset& asset) {
  if (auto s = check_entry_path(asset.entry); !s) return s;
  if (auto s = check_original_name(asset.originalName); !s) return s;
  if (auto s = check_sha256_hex(asset.sha256); !s) return s;
  if (base_core::text::trim(asset.mediaType).empty())
    return std::unexpected(fill("Project asset '{}' has no media type.", base_core::text::shown(asset.entry)));
  if (asset.sizeBytes > kAssetLimit)
    return std::unexpected(fill("Project asset '{}' exceeds the safe size limit.", base_core::text::shown(asset.entry)));
  return {};
}

// Versions and product are settled first, so a bundle of another kind is reported as such rather
// than by some later detail. The first failing rule ends the check.
Status validate_manifest(const TamborixBundleManifest& m) {
  if (m.bundleVersion != kBundleVersion)
    return std::unexpected(fill("This project uses bundle version {}, but this build supports version {}.",
                                m.bundleVersion, kBundleVersion));
  if (m.product != kProduct)
    return std::unexpected(fill("This project bundle belongs to '{}', not Tamborix.", base_core::text::shown(m.product)));
  if (m.projectEntry != kProjectEntry)
    return std::unexpected(std::string("The project bundle uses an unsupported project document entry."));
  if (m.projectSchemaVersion != 1 && m.projectSchemaVersion != 2)
    return std::unexpected(
        fill("This project uses schema version {}, but this Tamborix build supports up to version {}.",
             m.projectSchemaVersion, kMaxSchemaVersion));
  if (m.projectSizeBytes > kJsonLimit)
    return std::unexpected(std::string("The embedded project document exceeds the safe size limit."));
  if (auto s = check_sha256_hex(m.projectSha256); !s) return s;
  if (m.stems.size() > kMaxStems)
    return std::unexpected(std::string("The project bundle declares too many separated stems."));
  if (m.source) {
    if (auto s = validate_asset_record(*m.source); !s) return s;
    constexpr std::string_view prefix = "assets/source.";
    const std::string_view entry = m.source->entry;
    // "assets/source.flac" leaves "flac"; another prefix leaves an empty string, refused like a
    // missing extension. As only letters and digits may follow, the entry can't reach into a
    // further folder.
    const std::string_view ext = entry.starts_with(prefix) ? entry.substr(prefix.size()) : std::string_view{};
    if (ext.empty() || ext.size() > 12 || !std::all_of(ext.begin(), ext.end(), alnum))
      return std::unexpected(std::string("The source audio uses an unsupported bundle entry."));
  }
  for (const auto& [id, asset] : m.stems) {
    // Settled before the id is used to build the expected entry, so only "drums" and "other" get
    // that far, and the message further down can print the id as it is.
    if (id != "drums" && id != "other")
      return std::unexpected(fill("The project bundle declares unsupported stem '{}'.", base_core::text::shown(id)));
    if (auto s = validate_asset_record(asset); !s) return s;
    // The entry is fully determined by the id: "drums" must lie at "assets/stems/drums.wav". Two
    // stems therefore can't share an entry.
    if (asset.entry != stem_entry(id) || asset.mediaType != "audio/wav")
      return std::unexpected(fill("The {} stem uses an unsupported bundle entry or media type.", id));
  }
  return {};
}

}  // namespace engine::infra::bundle
