/*
 * Tests the scan of AIFF and AIFC chunks that runs ahead of decoding, and then the decoding
 * itself. Files are assembled in memory from form, chunk, comm and ssnd, so a case can break one
 * size or one chunk order at a time. scan_both runs the in-memory and the file scan on the same
 * bytes and requires the same answer, which lets the scan tests look at one result. The later
 * tests decode whole files and check frame counts, sample values and the effect of a snapshot
 * patch.
 */
#include <gtest/gtest.h>

#include "codec_core/aiff.hpp"
#include "codec_core/decode.hpp"
#include "codec_test_support.hpp"

namespace {

using namespace codec_core;
using namespace codec_test;
using pcm_core::ChannelLayout;

// Compared as a whole error value, so both the kind and the message must match.
const CodecError kBadChunk = CodecError::decode("invalid or truncated AIFF chunk");

// Runs the pre-scan in both forms; the bytes and the snapshot stay untouched.
std::expected<void, CodecError> scan_both(const Bytes& bytes) {
  // repair_bytes gets a copy it could modify; comparing that copy with the input afterwards shows
  // that nothing was rewritten.
  Bytes copy = bytes;
  auto in_memory = aiff::repair_bytes(copy);
  EXPECT_EQ(copy, bytes);

  ScratchDir dir;
  write_file(dir / "x.aiff", bytes);
  auto snapshot = source::open_snapshot(dir / "x.aiff", DecodeLimits::unlimited());
  EXPECT_TRUE(snapshot.has_value());
  // Inputs shorter than 12 bytes leave zeros at the end of the header, as in the 11-byte case,
  // where the last byte is 0.
  std::array<std::uint8_t, 12> header{};
  std::copy_n(bytes.begin(), std::min<std::size_t>(12, bytes.size()), header.begin());
  auto in_file = aiff::scan_file(*snapshot, header);
  EXPECT_FALSE(snapshot->patch().has_value());
  EXPECT_EQ(in_memory, in_file);
  return in_memory;
}

// The AIFC version chunk with its only defined timestamp.
Bytes fver() { return chunk("FVER", {0xA2, 0x80, 0x51, 0x40}); }

// Overwrites bytes 4 to 7, the big-endian size after the FORM tag, with shifts of 24, 16, 8 and 0.
// Size 1000 becomes 00 00 03 E8. The input needs at least 8 bytes.
Bytes with_form_size(Bytes b, std::uint32_t size) {
  for (unsigned i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  return b;
}

// A true result means that the scan has no objection, not that the input is AIFF: a RIFF file, an
// unknown form type and an 11-byte input pass as well. The refused cases are AIFF forms with wrong
// sizes, order or missing chunks.
TEST(CodecAiff, ScanWalksChunksToTheSoundData) {
  const Bytes comm18 = comm(1, 0, 16, 8000);
  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
  };
  const Case cases[] = {
      {"valid AIFF", form("AIFF", chunk("COMM", comm18) + chunk("SSND", ssnd({1, 2}))), true},
      {"valid AIFC", form("AIFC", fver() + chunk("COMM", comm(1, 0, 16, 8000, "NONE")) +
                                      chunk("SSND", ssnd({}))),
       true},
      {"odd chunk then pad byte", form("AIFF", chunk("COMM", comm18) + chunk("NAME", {'a', 'b', 'c'}) +
                                                   chunk("SSND", ssnd({}))),
       true},
      {"not AIFF: RIFF", wav_bytes(1, 1, 8000, 16, {}), true},
      {"not AIFF: form type AIFX", form("AIFX", Bytes(3, 0)), true},
      {"11 bytes", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 3, 'A', 'I', 'F'}, true},
      {"SSND before COMM", form("AIFF", chunk("SSND", ssnd({})) + chunk("COMM", comm18)), false},
      {"COMM of 17 bytes", form("AIFF", chunk("COMM", Bytes(17, 0)) + chunk("SSND", ssnd({}))), false},
      {"SSND of 7 bytes", form("AIFF", chunk("COMM", comm18) + chunk("SSND", Bytes(7, 0))), false},
      {"no SSND", form("AIFF", chunk("COMM", comm18)), false},
      {"form size past the file",
       with_form_size(form("AIFF", chunk("COMM", comm18) + chunk("SSND", ssnd({}))), 1000), false},
      {"form size 11", with_form_size(form("AIFF", Bytes(20, 0)), 11), false},
      {"chunk past the form", [&] {
         Bytes b = form("AIFF", chunk("COMM", comm18) + chunk("SSND", ssnd({})));
         // The empty SSND chunk fills the last 16 bytes: 4 of tag, 4 of size, 8 of payload. The
         // low byte of the size is therefore 9 from the end.
         b[b.size() - 9] = 9;  // SSND size 8 -> 9: one byte beyond
         return b;
       }(),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = scan_both(c.bytes);
    if (c.ok) {
      EXPECT_TRUE(r.has_value()) << r.error().fmt();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), kBadChunk);
    }
  }
}

TEST(CodecAiff, EveryTruncationFailsTheScan) {
  const Bytes full = form("AIFF", chunk("COMM", comm(2, 4, 16, 8000)) + chunk("SSND", ssnd(pcm16(4, 2, true))));
  // Starts at 12 because shorter input is not recognised as AIFF and passes the scan. From 12 on,
  // the FORM size still describes the full file, so each cut leaves it too large.
  for (std::size_t len = 12; len < full.size(); ++len) {
    SCOPED_TRACE(len);
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
    auto r = scan_both(cut);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), kBadChunk);
  }
}

// Uses the chunk order the scan refuses, SSND before COMM, and expects the scan's own error to
// come back unchanged from both the file and the memory entry point.
TEST(CodecAiff, ScanFailureStopsDecoding) {
  const Bytes bad = form("AIFF", chunk("SSND", ssnd({})) + chunk("COMM", comm(1, 0, 16, 8000)));
  ScratchDir dir;
  write_file(dir / "bad.aif", bad);
  EXPECT_EQ(decode::decode_file(dir / "bad.aif", DecodeLimits::unlimited()).error(), kBadChunk);
  EXPECT_EQ(decode::decode_snapshot(bad, DecodeLimits::unlimited()).error(), kBadChunk);
  EXPECT_EQ(kBadChunk.fmt(), "decode failed: invalid or truncated AIFF chunk");
}

Bytes float_be(std::initializer_list<float> values) {
  Bytes b;
  for (float v : values) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    // Writing the bit pattern from the high byte down makes the result independent of host byte
    // order: 0.5f is 3F 00 00 00.
    put_be(b, bits, 4);
  }
  return b;
}

TEST(CodecAiff, EveryFrameIsDecodedExactlyOnce) {
  constexpr std::size_t kFrames = 1001;
  const Bytes be = pcm16(kFrames, 2, true);
  const Bytes le = pcm16(kFrames, 2, false);
  Bytes fl;
  // These are the values the 16-bit cases reach after division by 32768, so one set of
  // expectations serves both the integer and the float files.
  for (std::size_t f = 0; f < kFrames; ++f) append(fl, float_be({float(f) / 32768, float(2 * f) / 32768}));
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"AIFF", form("AIFF", chunk("COMM", comm(2, kFrames, 16, 11025)) + chunk("SSND", ssnd(be)))},
      {"AIFC NONE", form("AIFC", fver() + chunk("COMM", comm(2, kFrames, 16, 11025, "NONE")) +
                                     chunk("SSND", ssnd(be)))},
      {"AIFC sowt", form("AIFC", fver() + chunk("COMM", comm(2, kFrames, 16, 11025, "sowt")) +
                                     chunk("SSND", ssnd(le)))},
      {"AIFC fl32", form("AIFC", fver() + chunk("COMM", comm(2, kFrames, 32, 11025, "fl32")) +
                                     chunk("SSND", ssnd(fl)))},
      {"AIFF with an odd chunk", form("AIFF", chunk("COMM", comm(2, kFrames, 16, 11025)) +
                                                  chunk("ANNO", {'x'}) + chunk("SSND", ssnd(be)))},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "x.aiff", c.file);
    for (auto out : {decode::decode_file(dir / "x.aiff", DecodeLimits::unlimited()),
                     decode::decode_snapshot(c.file, DecodeLimits::unlimited())}) {
      ASSERT_TRUE(out.has_value()) << out.error().fmt();
      EXPECT_EQ(out->sample_rate, 11025u);
      EXPECT_EQ(out->layout, ChannelLayout::stereo());
      // Must stop the test on a mismatch, because the lines below index the last frame directly.
      ASSERT_EQ(out->frames(), kFrames);
      // The last frame is the signal's own: nothing cut, nothing added.
      EXPECT_EQ(out->samples[2 * (kFrames - 1)], 1000.0f / 32768);
      // The second channel holds twice the frame index: frame 1000 gives 2000.
      EXPECT_EQ(out->samples[2 * (kFrames - 1) + 1], 2000.0f / 32768);
    }
  }
}

TEST(CodecAiff, APatchedSoundSizeIsWhatTheDecoderReads) {
  // Lowering the SSND size by 8 through the snapshot overlay costs this
  // decoder two stereo 16-bit frames: the reason the scan leaves it alone.
  constexpr std::uint32_t kFrames = 100;
  const Bytes file = form("AIFF", chunk("COMM", comm(2, kFrames, 16, 8000)) + chunk("SSND", ssnd(pcm16(kFrames, 2, true))));
  const std::uint64_t size_at = 12 + 8 + 18 + 4;  // after the FORM header and COMM
  // Guards the offset sum: 12 + 8 + 18 + 4 is 42, and the four bytes before it must be the chunk
  // tag, or the patch would hit something else.
  ASSERT_EQ(std::string(file.begin() + size_at - 4, file.begin() + size_at), "SSND");
  // The true size is 8 + 400 = 408; lowered it is 400, or 0x190, so the patch bytes are 00 00 01
  // 90.
  const std::uint32_t lowered = 8 + kFrames * 4 - 8;
  ScratchDir dir;
  write_file(dir / "x.aiff", file);
  auto snapshot = source::open_snapshot(dir / "x.aiff", DecodeLimits::unlimited());
  ASSERT_TRUE(snapshot.has_value());
  snapshot->set_patch(SnapshotPatch{size_at, {0, 0, static_cast<std::uint8_t>(lowered >> 8),
                                              static_cast<std::uint8_t>(lowered)}});
  auto out = decode::decode_source(*snapshot, "aiff", DecodeLimits::unlimited());
  ASSERT_TRUE(out.has_value()) << out.error().fmt();
  // The 8 hidden bytes at 4 bytes per stereo frame make 2 frames, so 98 of the 100 remain.
  EXPECT_EQ(out->frames(), kFrames - 2);
}

TEST(CodecAiff, EmptySoundDataDecodesToNothing) {
  // COMM of 18 bytes, SSND of 8: the decoder sees no sound data.
  const Bytes file = form("AIFF", chunk("COMM", comm(1, 0, 16, 8000)) + chunk("SSND", ssnd({})));
  auto out = decode::decode_snapshot(file, DecodeLimits::unlimited());
  ASSERT_TRUE(out.has_value()) << out.error().fmt();
  // The channel layout and the rate must still come from COMM although no sample was decoded.
  EXPECT_EQ(*out, (pcm_core::AudioBuffer{ChannelLayout::mono(), {}, 8000, false}));
}

}  // namespace
