/*
 * Builds the input of the bundle tests from short arguments: a sine tone becomes a WAV or FLAC
 * file on disk or a playback stem in memory, and project documents are filled in around it.
 * audio_document() reads the source file for its size and digest, so that file has to be written
 * first. Apart from this, raw_zip() turns a list of RawEntry values into the bytes of an archive:
 * compress_entry() packs the data, then headers are written that may disagree with it. No state is
 * kept between calls.
 */
#pragma once
// Helpers of the bundle tests: projects to save, audio to embed, and a small
// zip writer for archives that libzip will not make (zstd entries, names and
// sizes that lie, links), which the reader must still meet soundly.

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "../support/flac_bytes.hpp"
#include "codec_core/encode.hpp"
#include "engine/domain/demo.hpp"
#include "engine/domain/project.hpp"
#include "engine/infra/bundle/assets.hpp"
#include "engine/infra/playback/stem.hpp"

namespace bundle_support {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// Truncates first, so a shorter text leaves no tail of an earlier one; binary mode keeps the bytes
// as given.
inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Interleaved, with the same value in both channels: stereo frame i fills samples 2i and 2i+1. The
// peak of 0.5 stays clear of clipping.
inline pcm_core::AudioBuffer tone(std::size_t frames, bool stereo, float hz = 220.0F) {
  pcm_core::AudioBuffer b;
  b.layout = stereo ? pcm_core::ChannelLayout::stereo() : pcm_core::ChannelLayout::mono();
  b.sample_rate = 44100;
  const std::size_t channels = stereo ? 2 : 1;
  b.samples.resize(frames * channels);
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < channels; ++c)
      b.samples[i * channels + c] = 0.5F * std::sin(static_cast<float>(i) * hz * 6.2831853F / 44100.0F);
  return b;
}

// The audio as a file of the format its name says: FLAC (16-bit, verbatim)
// for a ".flac" name in any case, else WAV.
inline bool write_audio_file(const std::filesystem::path& path, const pcm_core::AudioBuffer& audio) {
  std::string ext = path.extension().string();
  // Through unsigned char, since tolower() is undefined for negative char values.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".flac") return codec_core::encode::write_wav_file(path, audio).has_value();
  const auto channels = static_cast<std::uint32_t>(audio.channels());
  flac_bytes::Writer flac(channels, audio.sample_rate, 16, audio.frames());
  std::vector<std::int16_t> pcm(audio.samples.size());
  // Clamped before the cast, as a float beyond the 16-bit range has no defined conversion. 0.5
  // gives 16383, the fraction cut off.
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<std::int16_t>(std::clamp(audio.samples[i], -1.0F, 1.0F) * 32767.0F);
  // f counts frames, so offsets into pcm are multiplied by the channels. 22050 frames make five
  // blocks of 4096 and a last one of 1570.
  for (std::size_t f = 0; f < audio.frames(); f += 4096) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(4096, audio.frames() - f));
    flac.block(n, std::span(pcm).subspan(f * channels, n * channels));
  }
  const auto& bytes = flac.bytes();
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return true;
}

// Drums sound at 90 Hz and other ids at 330 Hz, so swapped stems differ in their audio.
inline engine::infra::playback::PlaybackStem stem(std::string_view id, std::size_t frames = 4410) {
  return engine::infra::playback::PlaybackStem::create(id, id, id, 0.9F, tone(frames, true, id == "drums" ? 90.0F : 330.0F));
}

inline engine::domain::MixerStemState strip(std::string_view id) {
  engine::domain::MixerStemState s;
  s.id = std::string(id);
  s.kind = std::string(id);
  s.label = std::string(id);
  return s;
}

// A MIDI project: the demo score, no audio.
inline engine::domain::TamborixProjectDocument midi_document() {
  engine::domain::TamborixProjectDocument d;
  d.project.session.inputKind = engine::domain::InputKind::midi;
  d.project.session.score = engine::domain::demo::demo_groove();
  return d;
}

// An audio project whose recorded identity is that of `source` on disk.
inline engine::domain::TamborixProjectDocument audio_document(const std::filesystem::path& source,
                                                              std::vector<std::string> strips) {
  engine::domain::TamborixProjectDocument d;
  auto& s = d.project.session;
  s.inputKind = engine::domain::InputKind::audio_mix;
  s.sourcePath = source.string();
  s.score = engine::domain::demo::demo_groove();
  engine::domain::AudioMetadata m;
  m.path = source.string();
  m.format = "wav";
  // The source must exist by now: file_size() throws for a missing file, before the digest is
  // taken.
  m.fileSize = std::filesystem::file_size(source);
  s.audioMetadata = m;
  engine::domain::SourceFingerprint f;
  f.sha256 = *engine::infra::bundle::sha256_file_hex(source.string());
  f.sizeBytes = m.fileSize;
  s.sourceFingerprint = f;
  // The ids are not checked against any stems, so a test can ask for a mismatch.
  for (const auto& id : strips) s.mixerState.stems.push_back(strip(id));
  return d;
}

// ------------------------------------------------------------ raw zip writer

struct RawEntry {
  // The default mode 0100600 is a regular file its owner may read and write; 0120777 would make
  // the entry a symbolic link.
  RawEntry(std::string name_, std::string data_, std::uint16_t method_ = 0,
           std::optional<std::uint32_t> declared_size_ = std::nullopt, std::uint32_t unix_mode_ = 0100600)
      : name(std::move(name_)), data(std::move(data_)), method(method_), declared_size(declared_size_),
        unix_mode(unix_mode_) {}
  std::string name;
  std::string data;  // the expanded bytes
  std::uint16_t method = 0;  // 0 stored, 93 zstd, 8 deflate
  std::optional<std::uint32_t> declared_size;  // what the headers claim, when it should lie
  std::uint32_t unix_mode = 0100600;
};

// Low byte first, as zip wants it: 0x0314 becomes 14 03. Higher bits are dropped.
inline void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A method other than 93 or 8 leaves the data as it is, while the headers still carry that
// method's number.
inline std::string compress_entry(const RawEntry& e) {
  if (e.method == 93) {
    std::string out(ZSTD_compressBound(e.data.size()), '\0');
    // The buffer starts at the worst-case size and is cut to what was written.
    out.resize(ZSTD_compress(out.data(), out.size(), e.data.data(), e.data.size(), 3));
    return out;
  }
  if (e.method == 8) {
    z_stream z{};
    // Negative window bits give raw deflate without the zlib header and trailer, which is the form
    // a zip entry holds.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(e.data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.data.data()));
    z.avail_in = static_cast<uInt>(e.data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // One call finishes the stream, because deflateBound() allowed for the worst case.
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }
  return e.data;
}

// Local headers and data go to out while the directory grows in central, to be appended last with
// the end record. An empty list gives just that record, 22 bytes.
inline std::string raw_zip(const std::vector<RawEntry>& entries) {
  std::string out;
  std::string central;
  for (const RawEntry& e : entries) {
    const std::string packed = compress_entry(e);
    // Taken over the expanded bytes, so it stays right when the declared size lies.
    const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                      static_cast<uInt>(e.data.size())));
    // Five stored bytes declared as 1000 give csize 5 and size 1000 in both headers.
    const auto size = e.declared_size.value_or(static_cast<std::uint32_t>(e.data.size()));
    const auto csize = static_cast<std::uint32_t>(packed.size());
    // Read before the local header is appended, so it is that header's position.
    const auto offset = static_cast<std::uint32_t>(out.size());
    const auto header = [&](std::string& h, bool local) {
      put32(h, local ? 0x04034b50U : 0x02014b50U);
      if (!local) put16(h, 0x0314);  // made by: Unix
      put16(h, e.method == 93 ? 63 : 20);
      put16(h, 0);
      put16(h, e.method);
      put16(h, 0);
      // The first day a DOS date can hold; being fixed, it keeps the archive the same on each run.
      put16(h, 0x21);
      put32(h, crc);
      put32(h, csize);
      put32(h, size);
      put16(h, static_cast<std::uint32_t>(e.name.size()));
      put16(h, 0);
      if (!local) {
        put16(h, 0);
        put16(h, 0);
        put16(h, 0);
        // The upper half of the external attributes holds the Unix mode: 0100600 becomes
        // 0x81800000.
        put32(h, e.unix_mode << 16);
        put32(h, offset);
      }
      h += e.name;
    };
    header(out, true);
    out += packed;
    header(central, false);
  }
  const auto cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50U);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

}  // namespace bundle_support
