/*
 * Checks WAV export by writing float buffers and comparing the bytes on disk with hand-built
 * expectations, then decoding one file back. Output is 16-bit PCM after a 44-byte header, which is
 * why the tests index fixed offsets. The size function is held to the writer: it must predict the
 * length of what is written and return the same error for a buffer that can't be. Writing by path
 * and through a descriptor must give identical files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "codec_core/decode.hpp"
#include "codec_core/encode.hpp"
#include "codec_test_support.hpp"

namespace {

using namespace codec_core;
using namespace codec_test;
using pcm_core::AudioBuffer;
using pcm_core::ChannelLayout;

// Skips the 44-byte header and joins little-endian pairs; the cast restores the sign, so bytes 01
// 80 become 0x8001, which is -32767. A file with nothing after the header gives an empty list.
std::vector<std::int16_t> data_samples(const Bytes& file) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 44; i + 1 < file.size(); i += 2) {
    out.push_back(static_cast<std::int16_t>(file[i] | file[i + 1] << 8));
  }
  return out;
}

TEST(CodecWav, SamplesAreClampedScaledAndTruncated) {
  ScratchDir dir;
  // Scaling is by 32767 and cuts toward zero: 0.5 gives 16383.5, stored as 16383, and -0.5 gives
  // -16383, where rounding down would give -16384. Values beyond 1 are clamped first, NaN becomes
  // 0, and the last sample, just under one step, also becomes 0.
  const AudioBuffer buffer{ChannelLayout::mono(),
                           {1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -2.0f, std::nanf(""), 0.0f, 1.0f / 32767 * 0.999f},
                           8000,
                           false};
  ASSERT_TRUE(encode::write_wav_file(dir / "a.wav", buffer).has_value());
  EXPECT_EQ(data_samples(read_file(dir / "a.wav")),
            (std::vector<std::int16_t>{32767, -32767, 16383, -16383, 32767, -32767, 0, 0, 0}));
}

TEST(CodecWav, HeaderLayoutIsExact) {
  ScratchDir dir;
  const AudioBuffer buffer{ChannelLayout::stereo(), {0.0f, 0.5f, -0.5f, 1.0f}, 44100, false};
  ASSERT_TRUE(encode::write_wav_file(dir / "s.wav", buffer).has_value());
  Bytes expected;
  put_tag(expected, "RIFF");
  // The RIFF size leaves out its own 8-byte prefix: 36 remaining header bytes plus 8 bytes of
  // samples.
  put_le(expected, 36 + 8, 4);
  put_tag(expected, "WAVEfmt ");
  put_le(expected, 16, 4);
  put_le(expected, 1, 2);
  put_le(expected, 2, 2);
  put_le(expected, 44100, 4);
  // Two channels of 2 bytes make a 4-byte frame, hence 44100 * 4 bytes per second and the block
  // size of 4 that follows.
  put_le(expected, 44100 * 4, 4);
  put_le(expected, 4, 2);
  put_le(expected, 16, 2);
  put_tag(expected, "data");
  put_le(expected, 8, 4);
  // Going through uint16_t keeps the 16-bit pattern of negative samples, so -16383 is written as
  // 0xC001.
  for (std::int16_t v : {std::int16_t{0}, std::int16_t{16383}, std::int16_t{-16383}, std::int16_t{32767}}) put_le(expected, static_cast<std::uint16_t>(v), 2);
  EXPECT_EQ(read_file(dir / "s.wav"), expected);
  EXPECT_EQ(encode::wav_file_size(buffer), expected.size());

  // A buffer without samples is valid and gives just the header, with a RIFF size of 36 and a data
  // size of 0.
  const AudioBuffer none{ChannelLayout::mono(), {}, 8000, false};
  ASSERT_TRUE(encode::write_wav_file(dir / "empty.wav", none));
  const Bytes empty = read_file(dir / "empty.wav");
  ASSERT_EQ(empty.size(), 44u);
  EXPECT_EQ(encode::wav_file_size(none), 44u);
  EXPECT_EQ(empty[4], 36);
  EXPECT_EQ(std::vector<std::uint8_t>(empty.begin() + 40, empty.end()), (Bytes{0, 0, 0, 0}));
}

TEST(CodecWav, LayoutsAndOrder) {
  ScratchDir dir;
  // Multi with two channels is stereo.
  ASSERT_TRUE(encode::write_wav_file(dir / "m2.wav", AudioBuffer{ChannelLayout::multi(2), {0.5f, -0.5f}, 8000, false}));
  const Bytes m2 = read_file(dir / "m2.wav");
  // Offset 22 is the low byte of the channel count and offset 32 that of the block size.
  EXPECT_EQ(m2[22], 2);
  EXPECT_EQ(m2[32], 4);
  // Planar [l0, l1, r0, r1] is written l0, r0, l1, r1.
  const float s = 1.0f / 32767;
  // Each sample is a whole number of 16-bit steps, so the output shows which input slot it came
  // from: the frames are (1, 3) and (2, 4).
  ASSERT_TRUE(encode::write_wav_file(
      dir / "p.wav", AudioBuffer{ChannelLayout::stereo(), {1 * s, 2 * s, 3 * s, 4 * s}, 8000, true}));
  EXPECT_EQ(data_samples(read_file(dir / "p.wav")), (std::vector<std::int16_t>{1, 3, 2, 4}));
}

TEST(CodecWav, InvalidBuffersWriteNothing) {
  ScratchDir dir;
  const std::string invalid = "WAV export needs a valid sample rate, complete channel frames, and RIFF-bounded length";
  // Three samples can't fill stereo frames, and a rate of 0 is invalid. In the last case
  // 2147483648 * 4 is 8589934592, above the 32-bit maximum of 4294967295.
  const std::pair<AudioBuffer, CodecError> cases[] = {
      {AudioBuffer{ChannelLayout::multi(3), {0, 0, 0}, 8000, false},
       CodecError::unsupported_channel_layout("Only mono and stereo are supported for WAV export")},
      {AudioBuffer{ChannelLayout::multi(0), {}, 8000, false},
       CodecError::unsupported_channel_layout("Only mono and stereo are supported for WAV export")},
      {AudioBuffer{ChannelLayout::stereo(), {0, 0, 0}, 8000, false}, CodecError::invalid_input(invalid)},
      {AudioBuffer{ChannelLayout::mono(), {0}, 0, false}, CodecError::invalid_input(invalid)},
      // Bytes per second past 32 bits.
      {AudioBuffer{ChannelLayout::stereo(), {0, 0}, 2147483648u, false}, CodecError::invalid_input(invalid)},
  };
  int i = 0;
  for (const auto& [buffer, error] : cases) {
    SCOPED_TRACE(i);
    // A fresh name for each case, so the check that no file exists can't be affected by an earlier
    // one. That check also means a refused buffer mustn't leave even an empty file behind.
    const auto path = dir / ("x" + std::to_string(i++) + ".wav");
    EXPECT_EQ(encode::write_wav_file(path, buffer).error(), error);
    EXPECT_EQ(encode::wav_file_size(buffer).error(), error);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST(CodecWav, ExistingFileIsTruncatedAndUnwritablePathIsIo) {
  ScratchDir dir;
  write_file(dir / "old.wav", Bytes(1000, 0xEE));
  ASSERT_TRUE(encode::write_wav_file(dir / "old.wav", AudioBuffer{ChannelLayout::mono(), {0.0f}, 8000, false}));
  // One sample gives 44 + 2 bytes; anything left of the old 1000 would make the file longer.
  EXPECT_EQ(read_file(dir / "old.wav").size(), 46u);

  // The parent directory doesn't exist, and the writer is expected to report that instead of
  // creating it.
  auto missing = encode::write_wav_file(dir / "no" / "such.wav", AudioBuffer{ChannelLayout::mono(), {}, 8000, false});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().fmt(), "io error: No such file or directory");
}

// Through a descriptor the file is the same, and the observer sees each of
// its bytes once, in order, as they are written (a long buffer: many flushes).
TEST(CodecWav, DescriptorWriteShowsEveryByteOnce) {
  ScratchDir dir;
  AudioBuffer buffer{ChannelLayout::stereo(), {}, 44100, true};
  for (int i = 0; i < 100'001; ++i) buffer.samples.push_back(static_cast<float>(i % 200) / 100.0f - 1.0f);
  // Brings the count to 100002, because stereo needs an even number of samples; the loop alone
  // adds 100001.
  buffer.samples.push_back(0.0f);
  ASSERT_TRUE(encode::write_wav_file(dir / "path.wav", buffer));
  const int fd = ::open((dir / "fd.wav").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  Bytes seen;
  // Copies each span as it arrives, so the joined pieces can be compared with the whole file,
  // header included. The test opened the descriptor and closes it itself afterwards.
  ASSERT_TRUE(encode::write_wav(fd, buffer, [&](std::span<const std::uint8_t> b) { seen.insert(seen.end(), b.begin(), b.end()); }));
  ::close(fd);
  EXPECT_EQ(read_file(dir / "fd.wav"), read_file(dir / "path.wav"));
  EXPECT_EQ(seen, read_file(dir / "path.wav"));
  EXPECT_EQ(seen.size(), encode::wav_file_size(buffer));
}

TEST(CodecWav, WrittenFileDecodesBack) {
  ScratchDir dir;
  AudioBuffer buffer{ChannelLayout::stereo(), {}, 22050, false};
  for (int f = 0; f < 20000; ++f) {
    // The left channel varies while the right stays constant, so swapped or shifted channels would
    // fail the comparison.
    buffer.samples.push_back(std::sin(static_cast<float>(f) * 0.01f) * 0.8f);
    buffer.samples.push_back(-0.25f);
  }
  ASSERT_TRUE(encode::write_wav_file(dir / "r.wav", buffer));
  auto back = decode::decode_file(dir / "r.wav", DecodeLimits::unlimited());
  ASSERT_TRUE(back.has_value()) << back.error().fmt();
  EXPECT_EQ(back->layout, ChannelLayout::stereo());
  EXPECT_EQ(back->sample_rate, 22050u);
  // Has to stop the test on a mismatch, since the loop below indexes both vectors by the same
  // count.
  ASSERT_EQ(back->samples.size(), buffer.samples.size());
  for (std::size_t i = 0; i < buffer.samples.size(); ++i) {
    // Allows two 16-bit steps: truncation on writing can lose almost one, which leaves some room
    // for the conversion back to float.
    ASSERT_NEAR(back->samples[i], buffer.samples[i], 2.0f / 32767) << i;
  }
}

}  // namespace
