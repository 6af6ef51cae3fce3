#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "../support/temp_folder.hpp"
#include "codec_core/encode.hpp"
#include "engine/infra/audio/decode.hpp"

namespace {

namespace decode = engine::infra::audio::decode;
using pcm_core::AudioBuffer;
using pcm_core::ChannelLayout;

// A FLAC file of silence whose stream info declares `total_frames`, holding a
// single constant frame: enough for the decoder to open it and read what is declared.
std::vector<std::uint8_t> flac_declaring(std::uint32_t channels, std::uint32_t rate, std::uint64_t total_frames) {
  std::vector<std::uint8_t> b = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
  std::uint64_t acc = 0;
  int bits = 0;
  const auto put = [&](std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = (acc << 1) | ((v >> i) & 1);
      if (++bits == 8) {
        b.push_back(static_cast<std::uint8_t>(acc));
        acc = 0;
        bits = 0;
      }
    }
  };
  constexpr std::uint32_t kBlock = 4096;
  put(kBlock, 16);
  put(kBlock, 16);
  put(0, 24);
  put(0, 24);
  put(rate, 20);
  put(channels - 1, 3);
  put(8 - 1, 5);
  put(total_frames, 36);
  for (int i = 0; i < 16; ++i) put(0, 8);  // no MD5
  const std::size_t frame = b.size();
  put(0xFFF8, 16);                // sync, fixed block size
  put(0b0111, 4);                 // block size - 1 follows in 16 bits
  put(0, 4);                      // rate from the stream info
  put(channels - 1, 4);           // independent channels
  put(0, 4);                      // sample size from the stream info
  put(0, 8);                      // frame number 0
  put(kBlock - 1, 16);
  std::uint8_t crc8 = 0;
  for (std::size_t i = frame; i < b.size(); ++i) {
    crc8 ^= b[i];
    for (int k = 0; k < 8; ++k) crc8 = static_cast<std::uint8_t>(crc8 & 0x80 ? (crc8 << 1) ^ 0x07 : crc8 << 1);
  }
  put(crc8, 8);
  for (std::uint32_t c = 0; c < channels; ++c) {
    put(0, 8);  // constant subframe
    put(0, 8);  // of silence
  }
  std::uint16_t crc16 = 0;
  for (std::size_t i = frame; i < b.size(); ++i) {
    crc16 = static_cast<std::uint16_t>(crc16 ^ (b[i] << 8));
    for (int k = 0; k < 8; ++k)
      crc16 = static_cast<std::uint16_t>(crc16 & 0x8000 ? (crc16 << 1) ^ 0x8005 : crc16 << 1);
  }
  put(crc16, 16);
  return b;
}

class SourceDecode : public temp_folder::Fixture {
 protected:
  SourceDecode() : Fixture("source-decode") {}

  std::filesystem::path wav(std::string_view name, std::uint64_t frames, std::uint32_t rate = 8000) {
    const auto path = dir_ / name;
    AudioBuffer audio{ChannelLayout::stereo(), std::vector<float>(frames * 2, 0.25F), rate, false};
    EXPECT_TRUE(codec_core::encode::write_wav_file(path, audio).has_value());
    return path;
  }
  std::filesystem::path file(std::string_view name, const std::vector<std::uint8_t>& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

TEST_F(SourceDecode, MetadataAndWaveformOfAFile) {
  const auto path = wav("take.MP3", 81920, 8192);  // 10 s of stereo
  auto decoded = decode::decode_source_audio(path);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  const auto& m = decoded->metadata;
  EXPECT_EQ(m.path, path.string());
  EXPECT_EQ(m.format, "mp3");
  EXPECT_EQ(m.durationMs, 10000U);
  EXPECT_EQ(m.sampleRate, 8192U);
  EXPECT_EQ(m.channels, 2U);
  EXPECT_EQ(m.fileSize, std::filesystem::file_size(path));
  ASSERT_TRUE(m.sourceModifiedUnixMs.has_value());
  EXPECT_GT(*m.sourceModifiedUnixMs, 1'600'000'000'000U);
  EXPECT_EQ(decoded->audio->frames(), 81920U);
  // 10000 / 18 rounds to 556, raised to 1024 points of 80 frames.
  EXPECT_EQ(decoded->waveform.size(), 1024U);
  EXPECT_EQ(decoded->waveform_levels.size(), 3U);
  EXPECT_EQ(decoded->waveform_levels[0].points, decoded->waveform);

  auto bare = decode::decode_source_audio(wav("take", 10));
  ASSERT_TRUE(bare.has_value()) << bare.error();
  EXPECT_EQ(bare->metadata.format, "audio");
}

TEST_F(SourceDecode, FailuresCarryTheDecodersText) {
  const auto not_audio = file("notes.wav", std::vector<std::uint8_t>(64, 'x'));
  auto r = decode::decode_source_audio(not_audio);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().rfind("Audio decode failed: ", 0), 0U) << r.error();

  // More than six hours declared: refused before anything is sized by it.
  const auto long_one = file("long.flac", flac_declaring(1, 8000, 172'800'001));
  EXPECT_EQ(decode::decode_source_audio(long_one).error(),
            "Audio decode failed: audio decoded duration frame count exceeds its limit (172800001 > 172800000)");
  auto six_hours = decode::decode_source_audio(file("six.flac", flac_declaring(1, 8000, 172'800'000)));
  EXPECT_TRUE(six_hours.has_value()) << six_hours.error();
}

TEST(EmbeddedDecode, UntrustedBytesHaveFixedBounds) {
  // An hour of eight channels at 96 kHz: 2.76e9 samples, 11 GB once decoded.
  auto r = decode::decode_embedded_audio(flac_declaring(8, 96000, 345'600'000));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().fmt(), "audio decoded sample count exceeds its limit (2764800000 > 2147483648)");
  EXPECT_EQ(decode::decode_embedded_audio(flac_declaring(1, 8000, 172'800'001)).error().fmt(),
            "audio decoded duration frame count exceeds its limit (172800001 > 172800000)");
  auto ok = decode::decode_embedded_audio(flac_declaring(2, 8000, 4096));
  ASSERT_TRUE(ok.has_value()) << ok.error().fmt();
  EXPECT_EQ(ok->frames(), 4096U);
  EXPECT_EQ(ok->duration_ms(), 512U);
}

TEST(SourceDecodeHelpers, TitlesAndPointCounts) {
  EXPECT_EQ(decode::title_from_path("/music/groove.flac"), "groove");
  EXPECT_EQ(decode::title_from_path("live.take.wav"), "live.take");
  EXPECT_EQ(decode::title_from_path("/music/"), "music");
  EXPECT_EQ(decode::title_from_path("/"), std::nullopt);
  EXPECT_EQ(decode::title_from_path(".."), std::nullopt);
  EXPECT_EQ(decode::title_from_path("bad\xff.wav"), std::nullopt);

  const struct {
    std::uint64_t ms;
    std::uint64_t points;
  } counts[] = {{0, 1024}, {10'000, 1024}, {36'000, 2000}, {36'009, 2001}, {3'600'000, 24576}};
  for (const auto& c : counts) EXPECT_EQ(decode::waveform_point_count(c.ms), c.points) << c.ms;

}

}  // namespace
