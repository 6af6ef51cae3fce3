#include <gtest/gtest.h>

#include <random>

#include "codec_core/decode.hpp"
#include "codec_test_support.hpp"

namespace {

using namespace codec_core;
using namespace codec_test;

const char* const kFixtureFiles[] = {
    "adpcm_ms.wav",   "adpcm_ima.wav",     "flac_mono.flac", "alac_stereo.m4a", "flac_stereo.mka", "mp3_stereo.mp3",
    "aac_mono.m4a",   "aac_mono.aac",      "vorbis_stereo.ogg", "opus_mono.opus", "opus_mono.webm",
};

// Bounded like an untrusted caller would be.
DecodeLimits bounded() {
  DecodeLimits l = DecodeLimits::unlimited();
  l.max_channels = 8;
  l.max_duration_seconds = 10;
  return l;
}

// A decode of bad bytes ends either with audio inside the limits or with an
// error of the decoding vocabulary.
void expect_clean_end(const std::expected<pcm_core::AudioBuffer, CodecError>& r, std::uint64_t max_frames) {
  if (r) {
    EXPECT_LE(r->frames(), max_frames);
    EXPECT_GE(r->sample_rate, 1u);
    EXPECT_GE(r->channels(), 1u);
  } else {
    const auto kind = r.error().kind();
    EXPECT_TRUE(kind == CodecError::Kind::Decode || kind == CodecError::Kind::InvalidInput ||
                kind == CodecError::Kind::LimitExceeded)
        << r.error().fmt();
    EXPECT_FALSE(r.error().fmt().empty());
  }
}

TEST(CodecBadInput, EveryTruncationEndsCleanly) {
  for (const char* name : kFixtureFiles) {
    SCOPED_TRACE(name);
    const Bytes full = read_file(fixture(name));
    auto whole = decode::decode_snapshot(full, bounded());
    ASSERT_TRUE(whole.has_value());
    const std::size_t step = full.size() / 60 + 1;
    for (std::size_t len = 0; len < full.size(); len += step) {
      SCOPED_TRACE(len);
      const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
      expect_clean_end(decode::decode_snapshot(cut, bounded()), whole->frames());
    }
  }
}

TEST(CodecBadInput, CorruptedBytesEndCleanly) {
  std::mt19937 rng(7);
  for (const char* name : kFixtureFiles) {
    SCOPED_TRACE(name);
    const Bytes full = read_file(fixture(name));
    for (int round = 0; round < 40; ++round) {
      Bytes bad = full;
      // A few random bytes anywhere, header included.
      for (int k = 0; k < 4; ++k) bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
      expect_clean_end(decode::decode_snapshot(bad, bounded()), 10u * 192000);
    }
  }
}

TEST(CodecBadInput, EmptyAndGarbageInputsAreRefused) {
  ScratchDir dir;
  write_file(dir / "empty.wav", {});
  for (auto r : {decode::decode_snapshot(Bytes{}, bounded()), decode::decode_file(dir / "empty.wav", bounded())}) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), CodecError::Kind::Decode);
    EXPECT_TRUE(r.error().fmt().starts_with("decode failed: Probe failed: ")) << r.error().fmt();
  }
  std::mt19937 rng(1);
  for (std::size_t size : {1u, 11u, 12u, 100u, 5000u, 70000u}) {
    SCOPED_TRACE(size);
    Bytes noise(size);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    expect_clean_end(decode::decode_snapshot(noise, bounded()), 10u * 192000);
    expect_clean_end(decode::decode_snapshot(Bytes(size, 0), bounded()), 10u * 192000);
    expect_clean_end(decode::decode_snapshot(Bytes(size, 0xFF), bounded()), 10u * 192000);
  }
}

TEST(CodecBadInput, OversizedDeclarationsAreHeldToTheData) {
  // A data size far past the file: only the frames present come out.
  Bytes wav = wav_bytes(1, 2, 44100, 16, pcm16(100, 2, false));
  const std::uint32_t huge = 0xFFFFFFF0;
  std::memcpy(&wav[40], &huge, 4);
  auto out = decode::decode_snapshot(wav, bounded());
  ASSERT_TRUE(out.has_value()) << out.error().fmt();
  EXPECT_EQ(out->frames(), 100u);

  // More channels than the caller allows: refused before any decoding.
  const Bytes many = wav_bytes(1, 65535, 8000, 16, Bytes(65535 * 2, 0));
  EXPECT_EQ(decode::decode_snapshot(many, bounded()).error(),
            CodecError::limit_exceeded("decoded channel count", 65535, 8));

  // A WAV without channels has no audio track for FFmpeg.
  EXPECT_EQ(decode::decode_snapshot(wav_bytes(1, 0, 8000, 16, Bytes(20, 0)), bounded()).error(),
            CodecError::decode("No default track"));

  // An encoded copy larger than the limit is refused before it is copied.
  DecodeLimits small = bounded();
  small.max_encoded_bytes = 1000;
  EXPECT_EQ(decode::decode_snapshot(Bytes(1001, 0), small).error(),
            CodecError::limit_exceeded("encoded byte count", 1001, 1000));
}

}  // namespace
