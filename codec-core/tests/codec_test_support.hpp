#pragma once
// Builders for small encoded files and a scratch folder, shared by the codec tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "codec_core/error.hpp"

namespace codec_test {

using Bytes = std::vector<std::uint8_t>;

inline std::filesystem::path fixture(std::string_view name) { return std::filesystem::path(CODEC_FIXTURES) / name; }

inline Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "codec-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void put_le(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put_be(Bytes& b, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put_tag(Bytes& b, std::string_view tag) { b.insert(b.end(), tag.begin(), tag.end()); }
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline Bytes operator+(Bytes a, const Bytes& b) {
  append(a, b);
  return a;
}

// RIFF/WAVE with a plain fmt chunk; tag 1 integer PCM, 3 float.
inline Bytes wav_bytes(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                       const Bytes& data) {
  Bytes b;
  const std::uint32_t align = static_cast<std::uint32_t>(channels) * bits / 8;
  put_tag(b, "RIFF");
  put_le(b, 36 + data.size(), 4);
  put_tag(b, "WAVE");
  put_tag(b, "fmt ");
  put_le(b, 16, 4);
  put_le(b, tag, 2);
  put_le(b, channels, 2);
  put_le(b, rate, 4);
  put_le(b, std::uint64_t{rate} * align, 4);
  put_le(b, align, 2);
  put_le(b, bits, 2);
  put_tag(b, "data");
  put_le(b, data.size(), 4);
  append(b, data);
  return b;
}

// One IFF chunk with its pad byte.
inline Bytes chunk(std::string_view id, const Bytes& payload) {
  Bytes b;
  put_tag(b, id);
  put_be(b, payload.size(), 4);
  append(b, payload);
  if (payload.size() % 2) b.push_back(0);
  return b;
}

inline Bytes form(std::string_view type, const Bytes& chunks) {
  Bytes b;
  put_tag(b, "FORM");
  put_be(b, 4 + chunks.size(), 4);
  put_tag(b, type);
  append(b, chunks);
  return b;
}

// 80-bit IEEE extended encoding of an integer sample rate.
inline Bytes extended_rate(std::uint32_t rate) {
  int e = 31;
  while (!(rate >> e & 1)) --e;
  Bytes b;
  put_be(b, static_cast<std::uint64_t>(16383 + e), 2);
  put_be(b, std::uint64_t{rate} << (63 - e), 8);
  return b;
}

// COMM payload; AIFC adds the compression type and its (empty) name.
inline Bytes comm(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits, std::uint32_t rate,
                  std::string_view compression = {}) {
  Bytes b;
  put_be(b, channels, 2);
  put_be(b, frames, 4);
  put_be(b, bits, 2);
  append(b, extended_rate(rate));
  if (!compression.empty()) {
    put_tag(b, compression);
    put_be(b, 0, 2);  // empty pascal name, padded
  }
  return b;
}

inline Bytes ssnd(const Bytes& data) {
  Bytes b;
  put_be(b, 0, 4);  // offset
  put_be(b, 0, 4);  // block size
  append(b, data);
  return b;
}

// CAF with linear PCM; flags: 1 float, 2 little-endian.
inline Bytes caf_bytes(std::uint32_t channels, double rate, std::uint32_t bits, std::uint32_t flags,
                       const Bytes& data) {
  Bytes b;
  put_tag(b, "caff");
  put_be(b, 1, 2);
  put_be(b, 0, 2);
  put_tag(b, "desc");
  put_be(b, 32, 8);
  std::uint64_t rate_bits = 0;
  std::memcpy(&rate_bits, &rate, 8);
  put_be(b, rate_bits, 8);
  put_tag(b, "lpcm");
  put_be(b, flags, 4);
  put_be(b, channels * bits / 8, 4);
  put_be(b, 1, 4);
  put_be(b, channels, 4);
  put_be(b, bits, 4);
  put_tag(b, "data");
  put_be(b, 4 + data.size(), 8);
  put_be(b, 0, 4);  // edit count
  append(b, data);
  return b;
}

// n frames of C channels of 16-bit samples, value = frame index * (channel + 1).
inline Bytes pcm16(std::size_t frames, std::size_t channels, bool big_endian) {
  Bytes b;
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) {
      const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(f * (c + 1)));
      if (big_endian) put_be(b, v, 2); else put_le(b, v, 2);
    }
  }
  return b;
}


}  // namespace codec_test
