/*
 * Checks the limits handed to the decoder and the texts of the errors it returns. The tests start
 * from the unlimited set, change one thing at a time, and pass the result to the file, snapshot
 * and byte entry points, which must agree on the same error. Errors are compared as whole values,
 * so the kind, the wording and the numbers all have to match. A small 64-byte WAV serves wherever
 * an accepted input is needed.
 */
#include <gtest/gtest.h>

#include "codec_core/decode.hpp"
#include "codec_test_support.hpp"

namespace {

using namespace codec_core;
using namespace codec_test;

// One error covers every invalid set and doesn't name the bad field, so the loop below relies on
// its trace label to tell cases apart.
const CodecError kBadLimits =
    CodecError::invalid_input("audio decode limits must be non-zero and have an ordered sample-rate range");

TEST(CodecLimits, UnlimitedHoldsTheLargestValues) {
  const DecodeLimits u = DecodeLimits::unlimited();
  EXPECT_EQ(u.max_encoded_bytes, 18446744073709551615u);
  EXPECT_EQ(u.max_channels, 18446744073709551615u);
  EXPECT_EQ(u.max_duration_seconds, 18446744073709551615u);
  EXPECT_EQ(u.max_frames, 18446744073709551615u);
  EXPECT_EQ(u.max_samples, 18446744073709551615u);
  EXPECT_EQ(u.min_sample_rate, 1u);
  EXPECT_EQ(u.max_sample_rate, 4294967295u);
  // The unlimited set must itself be valid, because the tests below edit it and expect only their
  // own edit to matter.
  EXPECT_TRUE(u.validate().has_value());
}

TEST(CodecLimits, ValidateRefusesZeroesAndAnInvertedRateRange) {
  using Edit = void (*)(DecodeLimits&);
  const std::pair<const char*, Edit> invalid[] = {
      {"max_encoded_bytes", [](DecodeLimits& l) { l.max_encoded_bytes = 0; }},
      {"max_channels", [](DecodeLimits& l) { l.max_channels = 0; }},
      {"max_duration_seconds", [](DecodeLimits& l) { l.max_duration_seconds = 0; }},
      {"max_frames", [](DecodeLimits& l) { l.max_frames = 0; }},
      {"max_samples", [](DecodeLimits& l) { l.max_samples = 0; }},
      {"min_sample_rate", [](DecodeLimits& l) { l.min_sample_rate = 0; }},
      {"inverted range", [](DecodeLimits& l) {
         // Both rates are non-zero, so only their order, 48000 above 44100, can cause the refusal.
         l.min_sample_rate = 48000;
         l.max_sample_rate = 44100;
       }},
  };
  ScratchDir dir;
  write_file(dir / "a.wav", wav_bytes(1, 1, 8000, 16, pcm16(10, 1, false)));
  for (const auto& [name, edit] : invalid) {
    SCOPED_TRACE(name);
    DecodeLimits l = DecodeLimits::unlimited();
    edit(l);
    EXPECT_EQ(l.validate().error(), kBadLimits);
    // Refused before any file is opened: a missing file is not reported.
    EXPECT_EQ(decode::decode_file(dir / "missing.wav", l).error(), kBadLimits);
    // Empty input isn't a WAV either, so getting the limits error shows that the limits are
    // checked before the bytes are parsed.
    EXPECT_EQ(decode::decode_snapshot(Bytes{}, l).error(), kBadLimits);
    EXPECT_EQ(decode::decode_bytes(Bytes{}, l).error(), kBadLimits);
  }
  DecodeLimits single_rate = DecodeLimits::unlimited();
  // Equal bounds are a valid range. The file is at 8000 Hz, so its acceptance shows that both ends
  // are inclusive.
  single_rate.min_sample_rate = single_rate.max_sample_rate = 8000;
  EXPECT_TRUE(single_rate.validate().has_value());
  EXPECT_TRUE(decode::decode_file(dir / "a.wav", single_rate).has_value());
}

TEST(CodecLimits, EncodedByteLimitAcceptsExactlyTheSize) {
  ScratchDir dir;
  // Ten mono 16-bit samples take 20 bytes, which with the 44-byte header makes 64.
  const Bytes wav = wav_bytes(1, 1, 8000, 16, pcm16(10, 1, false));
  write_file(dir / "a.wav", wav);
  DecodeLimits l = DecodeLimits::unlimited();
  l.max_encoded_bytes = wav.size();
  EXPECT_TRUE(decode::decode_file(dir / "a.wav", l).has_value());
  EXPECT_TRUE(decode::decode_snapshot(wav, l).has_value());
  EXPECT_TRUE(decode::decode_bytes(wav, l).has_value());

  l.max_encoded_bytes = wav.size() - 1;
  // The error carries the actual size first and the limit second, here 64 and 63. A limit equal to
  // the size passes, as the calls above show.
  const CodecError over = CodecError::limit_exceeded("encoded byte count", wav.size(), wav.size() - 1);
  EXPECT_EQ(decode::decode_file(dir / "a.wav", l).error(), over);
  EXPECT_EQ(source::open_snapshot(dir / "a.wav", l).error(), over);
  EXPECT_EQ(decode::decode_snapshot(wav, l).error(), over);
  EXPECT_EQ(decode::decode_bytes(wav, l).error(), over);
  EXPECT_EQ(over.fmt(), "audio encoded byte count exceeds its limit (64 > 63)");
}

TEST(CodecLimits, ErrorTextsOfEveryKind) {
  // Held in 128 bits so that the product below is exact; in 64 bits it would wrap around to 1. An
  // I/O error with an empty message prints the text of its error code, while a non-empty one
  // replaces that text.
  const u128 max64 = UINT64_MAX;
  const std::pair<CodecError, const char*> cases[] = {
      {CodecError::io(IoError{std::make_error_code(std::errc::permission_denied), {}}),
       "io error: Permission denied"},
      {CodecError::io(IoError{std::make_error_code(std::errc::invalid_argument), "custom"}), "io error: custom"},
      {CodecError::decode("No default track"), "decode failed: No default track"},
      {CodecError::encode("x"), "encode failed: x"},
      {CodecError::unsupported_channel_layout("Only mono and stereo are supported for WAV export"),
       "unsupported channel layout: Only mono and stereo are supported for WAV export"},
      {CodecError::invalid_input("y"), "invalid input: y"},
      // Two 64-bit counts multiplied, printed exactly.
      {CodecError::limit_exceeded("decoded sample count", max64 * max64, max64),
       "audio decoded sample count exceeds its limit (340282366920938463426481119284349108225 > "
       "18446744073709551615)"},
      {CodecError::allocation_failed("decoded audio samples", u128{1} << 64),
       "audio allocation failed for decoded audio samples (18446744073709551616 bytes requested)"},
      {CodecError::backend_unavailable("z"), "backend unavailable: z"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.fmt(), text);
  // Zero still needs one digit, which a loop that stops once the value reaches zero would miss.
  EXPECT_EQ(to_decimal(0), "0");
  EXPECT_EQ(CodecError::decode("a").kind(), CodecError::Kind::Decode);
  EXPECT_EQ(CodecError::backend_unavailable("a").kind(), CodecError::Kind::BackendUnavailable);
}

}  // namespace
