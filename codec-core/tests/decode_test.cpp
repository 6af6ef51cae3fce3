/*
 * Tests decoding from end to end and then append_block alone. The first part passes fixture files
 * and files built in memory through decode_file and decode_snapshot and compares rate, layout,
 * frame count and samples with known values, including refusals by DecodeLimits. The second part
 * skips the containers: Planes owns raw sample bytes, block_of describes them as a DecodedBlock,
 * and append_block converts them into a DecodeState whose counts, samples and capacity are then
 * inspected. Sample comparisons are exact, without a tolerance, so a change in scaling or rounding
 * shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "codec_core/decode.hpp"
#include "codec_test_support.hpp"

namespace {

using namespace codec_core;
using namespace codec_test;
using pcm_core::ChannelLayout;

const DecodeLimits kUnlimited = DecodeLimits::unlimited();

// Expected format of one fixture. A frame holds one sample per channel, so the interleaved sample
// count is frames times channels.
struct FixtureCase {
  const char* file;
  std::uint32_t rate;
  std::uint64_t channels;
  std::uint64_t frames;
};

// Lossless and ADPCM counts are the encoded signal's own length (2000 frames
// of 8 kHz, except IMA ADPCM, whose 256-byte blocks hold 505 frames each).
// Lossy counts are what FFmpeg yields with its default trimming:
// - MP3: the LAME header's delay and padding are trimmed: 5513 frames, the
//   source's 0.25 s at 22.05 kHz rounded up.
// - AAC in M4A: the edit list trims the 1024 priming frames, the end padding
//   is kept: 9 packets x 1024 - 1024 = 8192 (the container declares 8000).
// - ADTS AAC carries no trimming information: 9 x 1024 = 9216.
// - Vorbis in Ogg: 5632 frames; the last page's granule (5513) does not
//   trim the final packet.
// - Opus in Ogg and WebM: pre-skip and end trimming applied: exactly the
//   source's 0.5 s at 48 kHz.
const FixtureCase kFixtures[] = {
    {"adpcm_ms.wav", 8000, 1, 2000},        {"adpcm_ima.wav", 8000, 1, 2020},
    {"flac_mono.flac", 8000, 1, 2000},      {"alac_stereo.m4a", 8000, 2, 2000},
    {"flac_stereo.mka", 8000, 2, 2000},     {"mp3_stereo.mp3", 22050, 2, 5513},
    {"aac_mono.m4a", 16000, 1, 8192},       {"aac_mono.aac", 16000, 1, 9216},
    {"vorbis_stereo.ogg", 22050, 2, 5632},  {"opus_mono.opus", 48000, 1, 24000},
    {"opus_mono.webm", 48000, 1, 24000},
};

// Decodes each fixture once from its path and once from its bytes. The exact counts pin the
// trimming described above, so a change in how priming or padding is cut fails here.
TEST(CodecDecode, FixturesDecodeToTheirExactFrameCounts) {
  for (const auto& c : kFixtures) {
    SCOPED_TRACE(c.file);
    auto file = decode::decode_file(fixture(c.file), kUnlimited);
    ASSERT_TRUE(file.has_value()) << file.error().fmt();
    EXPECT_EQ(file->sample_rate, c.rate);
    EXPECT_EQ(file->channels(), c.channels);
    EXPECT_FALSE(file->planar);
    EXPECT_EQ(file->frames(), c.frames);
    // Ties the two counts together: the stereo MP3 has 5513 frames and therefore 11026 samples.
    EXPECT_EQ(file->samples.size(), c.frames * c.channels);
    float peak = 0;
    for (float x : file->samples) peak = std::max(peak, std::fabs(x));
    // A silent result with the right length would pass the count checks; the lower bound catches
    // it. The upper bound leaves a little room above 1.0, which lossy codecs can overshoot.
    EXPECT_GT(peak, 0.01f);
    EXPECT_LT(peak, 1.01f);

    auto memory = decode::decode_snapshot(read_file(fixture(c.file)), kUnlimited);
    ASSERT_TRUE(memory.has_value()) << memory.error().fmt();
    // Compares the whole buffer, samples included, so the file and memory paths have to agree bit
    // for bit in value and not only in length.
    EXPECT_EQ(*memory, *file);
  }
}

}  // namespace

namespace {

// The cast to unsigned keeps the two's complement bits and put_le writes the low bytes only. With
// 3 bytes, -8388608 becomes 00 00 80 and 1 becomes 01 00 00.
Bytes le_samples(std::initializer_list<std::int64_t> values, int bytes) {
  Bytes b;
  for (auto v : values) put_le(b, static_cast<std::uint64_t>(v), bytes);
  return b;
}

// Copies the values as they lie in memory. The float WAV and CAF files built from this are
// little-endian, so the tests depend on a little-endian host.
template <class T>
Bytes raw(std::initializer_list<T> values) {
  Bytes b(values.size() * sizeof(T));
  std::memcpy(b.data(), std::data(values), b.size());
  return b;
}

// One mono WAV: format tag and bit depth for the header, the encoded data, and the floats it must
// decode to.
struct PcmCase {
  const char* name;
  std::uint16_t tag;
  std::uint16_t bits;
  Bytes data;
  std::vector<float> expected;
};

TEST(CodecDecode, WavPcmSamplesFollowTheConversionTable) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Integers are centred and divided by half their range: u8 255 gives (255 - 128) / 128.
  // INT32_MAX expects exactly 1.0f, because a float has 24 significant bits and the quotient
  // rounds up. The double 1e300 is finite but too large for a float, so it counts as silence too.
  const PcmCase cases[] = {
      {"u8", 1, 8, Bytes{0, 128, 255}, {-1.0f, 0.0f, 127.0f / 128.0f}},
      {"s16", 1, 16, le_samples({-32768, 0, 32767}, 2), {-1.0f, 0.0f, 0.999969482421875f}},
      // 24-bit arrives as left-justified 32-bit words: same values as x / 2^23.
      {"s24", 1, 24, le_samples({-8388608, 8388607, 1}, 3), {-1.0f, 8388607.0f / 8388608.0f, 1.0f / 8388608.0f}},
      {"s32", 1, 32, le_samples({INT32_MIN, INT32_MAX, 1 << 16}, 4), {-1.0f, 1.0f, 1.0f / 32768.0f}},
      {"f32", 3, 32, raw<float>({0.25f, -1.5f, 3.0f}), {0.25f, -1.5f, 3.0f}},
      // Samples without a finite f32 value are silence.
      {"f32", 3, 32, raw<float>({nan, inf, -inf, 0.5f}), {0.0f, 0.0f, 0.0f, 0.5f}},
      {"f64", 3, 64, raw<double>({0.1, -2.0, 1e300, std::nan("")}), {0.1f, -2.0f, 0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = decode::decode_snapshot(wav_bytes(c.tag, 1, 8000, c.bits, c.data), kUnlimited);
    ASSERT_TRUE(out.has_value()) << out.error().fmt();
    EXPECT_EQ(out->layout, ChannelLayout::mono());
    EXPECT_EQ(out->sample_rate, 8000u);
    // Exact vector equality also proves that NaN was replaced, since a NaN left in the output
    // would compare unequal to the expected 0.
    EXPECT_EQ(out->samples, c.expected);
  }
}

TEST(CodecDecode, MultiChannelWavIsInterleavedFrameByFrame) {
  auto out = decode::decode_snapshot(wav_bytes(1, 3, 11025, 16, pcm16(4, 3, false)), kUnlimited);
  ASSERT_TRUE(out.has_value()) << out.error().fmt();
  EXPECT_EQ(out->layout, ChannelLayout::multi(3));
  ASSERT_EQ(out->frames(), 4u);
  for (std::size_t f = 0; f < 4; ++f) {
    // pcm16 stores frame index times (channel + 1). Frame 2, channel 1 therefore sits at index 2 *
    // 3 + 1 = 7 and holds 4 / 32768.
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(out->samples[f * 3 + c], float(f * (c + 1)) / 32768.0f);
  }
}

// Even with unlimited DecodeLimits a fixed range of rates applies. The refused list has the values
// one step outside each end, and the loop after it shows that both ends, 8000 and 768000, are
// themselves accepted.
TEST(CodecDecode, SampleRatesOutsideRealAudioAreRefused) {
  const std::uint32_t refused[] = {1, 7999, 768001, 2147483647};
  for (std::uint32_t rate : refused) {
    SCOPED_TRACE(rate);
    auto out = decode::decode_snapshot(wav_bytes(1, 1, rate, 16, pcm16(10, 1, false)), kUnlimited);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), CodecError::invalid_input("decoded sample rate " + std::to_string(rate) +
                                                     " Hz is outside the supported 8000..=768000 Hz"));
  }
  for (std::uint32_t rate : {8000u, 768000u}) {
    auto out = decode::decode_snapshot(wav_bytes(1, 1, rate, 16, pcm16(10, 1, false)), kUnlimited);
    ASSERT_TRUE(out.has_value()) << rate << ": " << out.error().fmt();
    EXPECT_EQ(out->sample_rate, rate);
  }
}

TEST(CodecDecode, CafLinearPcm) {
  struct Case {
    const char* name;
    Bytes file;
    // The first four interleaved samples, which are the first two stereo frames. For the 16-bit
    // file these are 0, 0 and then 1 / 32768, 2 / 32768.
    std::vector<float> head;
  };
  const Case cases[] = {
      {"s16 big-endian", caf_bytes(2, 16000, 16, 0, pcm16(300, 2, true)), {0, 0, 1.0f / 32768, 2.0f / 32768}},
      {"f32 little-endian", caf_bytes(2, 16000, 32, 1 | 2, [] {
         Bytes b;
         for (int f = 0; f < 300; ++f) append(b, raw<float>({0.5f, -0.25f}));
         return b;
       }()),
       {0.5f, -0.25f, 0.5f, -0.25f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = decode::decode_snapshot(c.file, kUnlimited);
    ASSERT_TRUE(out.has_value()) << out.error().fmt();
    EXPECT_EQ(out->sample_rate, 16000u);
    EXPECT_EQ(out->layout, ChannelLayout::stereo());
    EXPECT_EQ(out->frames(), 300u);
    // Slicing four samples off the front relies on the decoded buffer having at least that many;
    // 300 stereo frames give 600.
    EXPECT_EQ(std::vector<float>(out->samples.begin(), out->samples.begin() + 4), c.head);
  }
}

// With an empty data chunk no decoded block can supply the format, so rate and layout have to come
// from what the header declares. The result is a success with no samples, not an error.
TEST(CodecDecode, ContainerWithoutPacketsTakesTheDeclaredFormat) {
  auto out = decode::decode_snapshot(wav_bytes(1, 1, 22050, 16, {}), kUnlimited);
  ASSERT_TRUE(out.has_value()) << out.error().fmt();
  EXPECT_EQ(*out, (pcm_core::AudioBuffer{ChannelLayout::mono(), {}, 22050, false}));

  // Nothing declared and nothing decoded: 44100 Hz stereo.
  auto none = decode::finish(DecodeState{});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, (pcm_core::AudioBuffer{ChannelLayout::stereo(), {}, 44100, false}));
}

// MS ADPCM blocks stand alone, so repeating the fixture's data gives a longer
// valid stream; a 3-byte tail is too short for a block and is malformed.
Bytes adpcm_with_tail(int repeats) {
  const Bytes base = read_file(fixture("adpcm_ms.wav"));
  // Chunks start after the 12-byte RIFF header. The walk below steps over 8 bytes of tag and size
  // plus the payload, without a pad byte, so it needs even-sized chunks ahead of data and a data
  // chunk that exists.
  std::size_t at = 12;
  auto le32 = [&](std::size_t i) {
    return std::uint32_t(base[i]) | std::uint32_t(base[i + 1]) << 8 | std::uint32_t(base[i + 2]) << 16 |
           std::uint32_t(base[i + 3]) << 24;
  };
  while (std::memcmp(&base[at], "data", 4) != 0) at += 8 + le32(at + 4);
  const std::uint32_t size = le32(at + 4);
  // Keeps everything up to and including the data tag and its size field; that old size is
  // overwritten further down.
  Bytes out(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(at + 8));
  const auto from = base.begin() + static_cast<std::ptrdiff_t>(at + 8);
  for (int i = 0; i < repeats; ++i) out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(size));
  out.insert(out.end(), {0x55, 0x55, 0x55});
  // The 3 tail bytes have to be counted in the data size, or the demuxer would stop before them
  // and the malformed part would never reach the decoder.
  const std::uint32_t data_size = size * static_cast<std::uint32_t>(repeats) + 3;
  std::memcpy(&out[at + 4], &data_size, 4);
  // The RIFF size leaves out its own tag and size field, hence the 8. It can be computed only
  // after the last insert.
  const auto riff = static_cast<std::uint32_t>(out.size() - 8);
  std::memcpy(&out[4], &riff, 4);
  return out;
}

TEST(CodecDecode, MalformedPacketsAreSkipped) {
  // One repeat: the tail shares the last packet (rejected while frames are
  // received); four repeats fill a 4096-byte packet and the tail is a packet
  // of its own (rejected when it is sent).
  for (int repeats : {1, 4}) {
    SCOPED_TRACE(repeats);
    auto out = decode::decode_snapshot(adpcm_with_tail(repeats), kUnlimited);
    ASSERT_TRUE(out.has_value()) << out.error().fmt();
    // The tail adds no frames and takes none away: 2000 for one repeat, 8000 for four.
    EXPECT_EQ(out->frames(), 2000u * static_cast<unsigned>(repeats));
  }
}

// Writes content of one format under the extension of another and expects the frame count of the
// content. The extension may serve as a hint but must not decide the format.
TEST(CodecDecode, AWrongExtensionDoesNotOverrideTheContent) {
  ScratchDir dir;
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint64_t frames;
  };
  const Case cases[] = {
      {"pcm.mp3", wav_bytes(1, 1, 8000, 16, pcm16(100, 1, false)), 100},
      {"mp3.wav", read_file(fixture("mp3_stereo.mp3")), 5513},
      {"flac.ogg", read_file(fixture("flac_mono.flac")), 2000},
      {"opus.m4a", read_file(fixture("opus_mono.opus")), 24000},
      {"pcm.\xff\xfe", wav_bytes(1, 1, 8000, 16, pcm16(100, 1, false)), 100},  // no hint: not UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The name comes from the case itself, since the extension is what varies. The file must be
    // written before decode_file opens it.
    write_file(dir / c.name, c.bytes);
    auto out = decode::decode_file(dir / c.name, kUnlimited);
    ASSERT_TRUE(out.has_value()) << out.error().fmt();
    EXPECT_EQ(out->frames(), c.frames);
  }
}

// One set of limits and its outcome. An empty error means that decoding must succeed.
struct LimitCase {
  const char* name;
  DecodeLimits limits;
  std::optional<CodecError> error;  // none: decodes
};

// Starts from unlimited and lets the callback change single fields, so a failing case can be
// blamed on just the limits it names.
DecodeLimits with(auto&& edit) {
  DecodeLimits l = DecodeLimits::unlimited();
  edit(l);
  return l;
}

TEST(CodecDecode, DeclaredTrackValuesAreCheckedBeforeDecoding) {
  // 1.5 s of stereo at 48 kHz: 72000 frames, 144000 samples.
  const Bytes wav = wav_bytes(1, 2, 48000, 16, pcm16(72000, 2, false));
  // The first case shows that limits are inclusive; each later one moves a single limit past the
  // file's value. Durations are compared as frames: 2 s allow 96000, enough for 72000, while 1 s
  // allows 48000 and is refused.
  const LimitCase cases[] = {
      {"at every limit", with([](DecodeLimits& l) {
         l.max_channels = 2;
         l.max_frames = 72000;
         l.max_samples = 144000;
         l.max_duration_seconds = 2;
         // Setting both bounds to the same value leaves 48000 as the one accepted rate.
         l.min_sample_rate = l.max_sample_rate = 48000;
       }),
       std::nullopt},
      {"rate below minimum", with([](DecodeLimits& l) { l.min_sample_rate = 48001; }),
       CodecError::invalid_input("decoded sample rate 48000 Hz is outside 48001..=4294967295 Hz")},
      {"rate above maximum", with([](DecodeLimits& l) { l.max_sample_rate = 44100; }),
       CodecError::invalid_input("decoded sample rate 48000 Hz is outside 1..=44100 Hz")},
      {"channels", with([](DecodeLimits& l) { l.max_channels = 1; }),
       CodecError::limit_exceeded("decoded channel count", 2, 1)},
      {"frames", with([](DecodeLimits& l) { l.max_frames = 71999; }),
       CodecError::limit_exceeded("decoded frame count", 72000, 71999)},
      {"duration", with([](DecodeLimits& l) { l.max_duration_seconds = 1; }),
       CodecError::limit_exceeded("decoded duration frame count", 72000, 48000)},
      {"samples", with([](DecodeLimits& l) { l.max_samples = 143999; }),
       CodecError::limit_exceeded("decoded sample count", 144000, 143999)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = decode::decode_snapshot(wav, c.limits);
    if (!c.error) {
      ASSERT_TRUE(out.has_value()) << out.error().fmt();
      EXPECT_EQ(out->frames(), 72000u);
    } else {
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error(), *c.error) << out.error().fmt();
    }
  }
}

// ---- append_block ----

struct Planes {
  // Owns the bytes that pointers refers to. A copied Planes would still point into the storage of
  // its source, so the source has to outlive the copy.
  std::vector<std::vector<std::uint8_t>> storage;
  std::vector<const void*> pointers;

  template <class T>
  static Planes of(std::vector<std::vector<T>> planes) {
    Planes p;
    for (auto& plane : planes) {
      // The extra element keeps the storage non-empty even when a plane has no samples, so its
      // data pointer can be used.
      std::vector<std::uint8_t> bytes(plane.size() * sizeof(T) + sizeof(T));
      std::memcpy(bytes.data(), plane.data(), plane.size() * sizeof(T));
      p.storage.push_back(std::move(bytes));
    }
    for (auto& s : p.storage) p.pointers.push_back(s.data());
    return p;
  }
};

// Describes the bytes without copying them: the block is valid only while p lives. A packed block
// has one plane with the channels interleaved, a planar one has a plane per channel.
DecodedBlock block_of(const Planes& p, SampleFormat format, bool planar, std::uint64_t channels,
                      std::uint64_t frames, std::uint32_t rate = 8000) {
  DecodedBlock b;
  b.sample_rate = rate;
  b.channels = channels;
  b.frames = frames;
  // Capacity equals the frame count unless a test overrides it afterwards, as the limit checks do.
  b.capacity = frames;
  b.format = format;
  b.planar = planar;
  b.planes = p.pointers;
  return b;
}

// Runs the values through append_block as a single mono packed block on a fresh state, so the
// returned samples are nothing but the converted input, in order.
template <class T>
std::vector<float> convert_one(SampleFormat format, std::vector<T> values) {
  DecodeState state;
  // The count must be read before values is moved from on the next line.
  const std::uint64_t n = values.size();
  const Planes p = Planes::of<T>({std::move(values)});
  auto ok = decode::append_block(state, block_of(p, format, false, 1, n));
  EXPECT_TRUE(ok.has_value()) << ok.error().fmt();
  return state.samples;
}

TEST(CodecAppendBlock, SampleFormatsConvertByTheTable) {
  using F = std::vector<float>;
  EXPECT_EQ(convert_one<std::uint8_t>(SampleFormat::U8, {0, 128, 255}), (F{-1.0f, 0.0f, 127.0f / 128}));
  EXPECT_EQ(convert_one<std::uint16_t>(SampleFormat::U16, {0, 32768, 65535}), (F{-1.0f, 0.0f, 32767.0f / 32768}));
  // The 24-bit samples sit in 32-bit words, and values above the 24-bit range are clamped:
  // 0xFFFFFFFF converts like 16777215.
  EXPECT_EQ(convert_one<std::uint32_t>(SampleFormat::U24, {0, 8388608, 16777215, 0xFFFFFFFF}),
            (F{-1.0f, 0.0f, 8388607.0f / 8388608, 8388607.0f / 8388608}));
  EXPECT_EQ(convert_one<std::uint32_t>(SampleFormat::U32, {0, 2147483648u, 3221225472u}), (F{-1.0f, 0.0f, 0.5f}));
  EXPECT_EQ(convert_one<std::int8_t>(SampleFormat::S8, {-128, 0, 64}), (F{-1.0f, 0.0f, 0.5f}));
  EXPECT_EQ(convert_one<std::int16_t>(SampleFormat::S16, {-32768, 32767}), (F{-1.0f, 0.999969482421875f}));
  // Signed 24-bit words are clamped on both sides: -9000000 becomes -8388608, or -1.0, and 9000000
  // becomes 8388607.
  EXPECT_EQ(convert_one<std::int32_t>(SampleFormat::S24, {-9000000, -8388608, 4194304, 9000000}),
            (F{-1.0f, -1.0f, 0.5f, 8388607.0f / 8388608}));
  EXPECT_EQ(convert_one<std::int32_t>(SampleFormat::S32, {INT32_MIN, 1 << 30, INT32_MAX}), (F{-1.0f, 0.5f, 1.0f}));
  EXPECT_EQ(convert_one<std::int64_t>(SampleFormat::S64, {INT64_MIN, std::int64_t{1} << 62}), (F{-1.0f, 0.5f}));
  EXPECT_EQ(convert_one<float>(SampleFormat::F32, {0.125f, -7.0f}), (F{0.125f, -7.0f}));
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(convert_one<float>(SampleFormat::F32, {std::nanf(""), -inf}), (F{0.0f, 0.0f}));
  // 1e40 is finite as a double but beyond the largest float, about 3.4e38. It must end as 0 and
  // not as infinity.
  EXPECT_EQ(convert_one<double>(SampleFormat::F64, {0.1, -1e40, 1e40, std::nan("")}), (F{0.1f, 0.0f, 0.0f, 0.0f}));
}

TEST(CodecAppendBlock, PlanarAndPackedBlocksAreInterleaved) {
  using V = std::vector<std::int16_t>;
  // Both cases describe the same two frames, so one expected vector holds for the packed and for
  // the planar layout.
  struct Case {
    const char* name;
    Planes planes;
    bool planar;
    std::uint64_t channels;
  };
  // Every case holds frames (1, 2, 3), (4, 5, 6) in thirds of 32768... as raw values.
  const Case cases[] = {
      {"packed", Planes::of<std::int16_t>({V{1, 2, 3, 4, 5, 6}}), false, 3},
      {"planar", Planes::of<std::int16_t>({V{1, 4}, V{2, 5}, V{3, 6}}), true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeState state;
    ASSERT_TRUE(decode::append_block(state, block_of(c.planes, SampleFormat::S16, c.planar, c.channels, 2)));
    std::vector<float> expected;
    for (int v = 1; v <= 6; ++v) expected.push_back(float(v) / 32768);
    EXPECT_EQ(state.samples, expected);
    EXPECT_EQ(state.frames, 2u);
  }
  // Planar stereo takes its own path.
  DecodeState state;
  // The first plane is the left channel and the second the right. Taking one value from each in
  // turn gives 0.1, -0.1, then 0.2, -0.2.
  const Planes stereo = Planes::of<float>({{0.1f, 0.2f}, {-0.1f, -0.2f}});
  ASSERT_TRUE(decode::append_block(state, block_of(stereo, SampleFormat::F32, true, 2, 2)));
  EXPECT_EQ(state.samples, (std::vector<float>{0.1f, -0.1f, 0.2f, -0.2f}));
}

// The format is fixed either by the first block or by values already declared in the state. Later
// blocks must match it; a block with no channels or a zero rate is refused with an error of its
// own.
TEST(CodecAppendBlock, StreamFormatMustStayTheSame) {
  const Planes p = Planes::of<float>({{0, 0}, {0, 0}});
  const CodecError changed = CodecError::decode("decoded stream changed sample rate or channel count between packets");

  DecodeState rate_change;
  ASSERT_TRUE(decode::append_block(rate_change, block_of(p, SampleFormat::F32, true, 2, 2, 44100)));
  EXPECT_EQ(decode::append_block(rate_change, block_of(p, SampleFormat::F32, true, 2, 2, 48000)).error(), changed);

  DecodeState declared_stereo;
  // No block has been appended yet, but the declared count already binds: a mono block is refused
  // as a change.
  declared_stereo.channels = 2;
  EXPECT_EQ(decode::append_block(declared_stereo, block_of(p, SampleFormat::F32, true, 1, 2)).error(), changed);

  DecodeState no_channels;
  EXPECT_EQ(decode::append_block(no_channels, block_of(p, SampleFormat::F32, true, 0, 2)).error(),
            CodecError::invalid_input("decoded audio contains no channels"));

  DecodeState zero_rate;
  EXPECT_EQ(decode::append_block(zero_rate, block_of(p, SampleFormat::F32, true, 2, 2, 0)).error(),
            CodecError::invalid_input("decoded sample rate 0 Hz is outside 1..=4294967295 Hz"));
}

// 48 blocks of 1000 frames reach the one-second limit at 48 kHz exactly and pass. The next would
// make 49000 and is refused as a whole, and the state's frame count stays at 48000.
TEST(CodecAppendBlock, DurationLimitStopsAtTheBlockThatCrossesIt) {
  DecodeState state;
  state.limits.max_duration_seconds = 1;
  const Planes p = Planes::of<float>({std::vector<float>(1000, 0.0f)});
  for (int i = 0; i < 48; ++i) {
    ASSERT_TRUE(decode::append_block(state, block_of(p, SampleFormat::F32, false, 1, 1000, 48000))) << i;
  }
  EXPECT_EQ(state.frames, 48000u);
  EXPECT_EQ(decode::append_block(state, block_of(p, SampleFormat::F32, false, 1, 1000, 48000)).error(),
            CodecError::limit_exceeded("decoded duration frame count", 49000, 48000));
  EXPECT_EQ(state.frames, 48000u);
}

TEST(CodecAppendBlock, CountsAreCheckedInOrderWithoutOverflow) {
  constexpr std::uint64_t kMax = UINT64_MAX;
  struct Case {
    const char* name;
    // Planted directly into the state, so counts near the top of the 64-bit range can be tested
    // without decoding that much audio.
    std::uint64_t frames_so_far, samples_so_far;
    DecodeLimits limits;
    // Channels, frames in the block (n) and frame capacity of the block (k). The capacity is
    // checked as well as the frames, which is why they differ in some cases.
    std::uint64_t channels, n, k;
    CodecError error;
  };
  const DecodeLimits u = DecodeLimits::unlimited();
  // The numbers sit right at the boundaries. The capacity product is 2 * 2^63 = 2^64, one past the
  // range. The capacity ceiling compares 10 + 2 * 2 = 14 samples with 4 frames * 2 channels = 8.
  // The allocation case asks for 2^62 floats of 4 bytes, which is 2^64 bytes.
  const Case cases[] = {
      {"capacity product", 0, 0, u, 2, 1, kMax / 2 + 1,
       CodecError::invalid_input("decoded packet capacity multiplication overflowed")},
      {"capacity frames", 0, 0, with([](DecodeLimits& l) { l.max_frames = 99; }), 1, 1, 100,
       CodecError::limit_exceeded("decoded packet frame capacity", 100, 99)},
      {"capacity samples", 0, 0, with([](DecodeLimits& l) { l.max_samples = 199; }), 2, 1, 100,
       CodecError::limit_exceeded("decoded packet sample capacity", 200, 199)},
      {"frame count overflow", kMax - 1, 0, u, 1, 2, 2, CodecError::invalid_input("decoded frame count overflowed")},
      {"sample count overflow", 0, 1, u, 1, kMax, kMax, CodecError::invalid_input("decoded sample count overflowed")},
      {"frames", 90, 90, with([](DecodeLimits& l) { l.max_frames = 99; }), 1, 10, 10,
       CodecError::limit_exceeded("decoded frame count", 100, 99)},
      // Frames x channels is reported exactly, past 64 bits.
      {"frame samples", kMax - 1, 0, with([](DecodeLimits& l) { l.max_samples = 10; }), 2, 1, 1,
       CodecError::limit_exceeded("decoded sample count", u128{kMax} * 2, 10)},
      {"samples", 0, 5, with([](DecodeLimits& l) { l.max_samples = 6; }), 1, 2, 2,
       CodecError::limit_exceeded("decoded sample count", 7, 6)},
      // A vector holding more than its frames: the capacity ceiling catches it.
      {"capacity ceiling", 0, 10, with([](DecodeLimits& l) { l.max_frames = 4; }), 2, 2, 2,
       CodecError::limit_exceeded("decoded sample capacity", 14, 8)},
      // Past what a vector can hold: refused, not aborted (bytes beyond 64 bits).
      {"allocation", 0, 0, u, 1, std::uint64_t{1} << 62, std::uint64_t{1} << 62,
       CodecError::allocation_failed("decoded audio samples", u128{1} << 64)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeState state;
    state.limits = c.limits;
    state.frames = c.frames_so_far;
    state.samples.assign(c.samples_so_far, 0.0f);
    // A single float backs blocks that claim far more frames, so each case relies on the checks
    // refusing the block before samples are read.
    const Planes p = Planes::of<float>({{0.0f}});
    DecodedBlock b = block_of(p, SampleFormat::F32, false, c.channels, c.n);
    // Replaces the default set by block_of, which would otherwise equal the frame count.
    b.capacity = c.k;
    auto r = decode::append_block(state, b);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error) << r.error().fmt();
  }
}

// Doubling takes the capacity from 1024 to 2048. The third block needs 1024 + 1024 + 900 = 2948
// samples; another doubling would give 4096, so the limit of 3000 caps it.
TEST(CodecAppendBlock, GrowthDoublesUpToTheLimitCeiling) {
  DecodeState state;
  state.limits.max_samples = 3000;
  const Planes p = Planes::of<float>({std::vector<float>(1024, 0.5f)});
  std::vector<std::size_t> capacities;
  // The last block uses only the first 900 of the 1024 floats in the plane; the frame count may be
  // smaller than the storage but not larger.
  for (std::uint64_t n : {1024U, 1024U, 900U}) {
    ASSERT_TRUE(decode::append_block(state, block_of(p, SampleFormat::F32, false, 1, n)));
    // Capacity is recorded after each append because the final value alone would not show the step
    // to 2048.
    capacities.push_back(state.samples.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<std::size_t>{1024, 2048, 3000}));
  EXPECT_EQ(state.samples.size(), 2948u);
}

}  // namespace
