/*
 * Checks the conversion of whole audio buffers: error values, layout change, rate change and peak
 * normalisation. Inputs are written by hand or come from the generators in signal.hpp, go through
 * prepare_audio or straight to resample_to_rate, and the returned buffer or error is compared.
 * Layout and rate are optional in an AudioConversion, so leaving them empty isolates a single
 * step. Comparisons between two routes to the same samples are exact, because neither channel
 * arrangement nor chunking may alter a value; tolerances appear where the result is held against
 * an ideal signal. The tests share no mutable state.
 */
#include "resample_core/convert.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>

#include "resample_core/sinc.hpp"
#include "signal.hpp"

using pcm_core::AudioBuffer;
using pcm_core::ChannelLayout;
using resample_core::AudioConversion;
using resample_core::ResampleError;
using resample_core::u128;
namespace convert = resample_core::convert;

namespace {

// Stereo at 44100 Hz; the last member is the flag that turns peak normalisation on.
const AudioConversion kSeparationTarget{ChannelLayout::stereo(), 44100, false};

// The loop runs over the length of a, so b must hold at least as many samples.
std::vector<float> interleave(const std::vector<float>& a, const std::vector<float>& b) {
  std::vector<float> out;
  for (std::size_t i = 0; i < a.size(); ++i) {
    out.push_back(a[i]);
    out.push_back(b[i]);
  }
  return out;
}

// Stepping by the channel count picks one channel out of interleaved data. The planar flag is not
// consulted, so pass interleaved buffers. With zero channels the index would not advance.
std::vector<float> channel(const AudioBuffer& b, std::size_t k) {
  std::vector<float> out;
  for (std::size_t i = k; i < b.samples.size(); i += b.channels()) out.push_back(b.samples[i]);
  return out;
}

TEST(ResampleError, Texts) {
  // Byte counts are 128 bits wide: 1 << 100 and the largest u128 value do not fit in 64 bits, so
  // these cases show that the whole number is printed.
  const struct {
    ResampleError error;
    const char* text;
  } cases[] = {
      {ResampleError::unsupported_sample_rate(0), "unsupported sample rate: 0"},
      {ResampleError::unsupported_sample_rate(4294967295U), "unsupported sample rate: 4294967295"},
      {ResampleError::unsupported_channel_layout("x"), "unsupported channel layout: x"},
      {ResampleError::resample_failed("output frame count overflow"), "resample failed: output frame count overflow"},
      {ResampleError::allocation_failed("left playback channel", 4356),
       "audio allocation failed for left playback channel (4356 bytes requested)"},
      {ResampleError::allocation_failed("prepared playback frames", u128{1} << 100),
       "audio allocation failed for prepared playback frames (1267650600228229401496703205376 bytes requested)"},
      {ResampleError::allocation_failed("w", ~u128{0}),
       "audio allocation failed for w (340282366920938463463374607431768211455 bytes requested)"},
      {ResampleError::allocation_failed("w", 0), "audio allocation failed for w (0 bytes requested)"},
      {ResampleError::backend_unavailable("none"), "backend unavailable: none"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
  // The four comparisons form a chain, so together they fix the relative order of these five
  // kinds; swapping two of them breaks a link.
  EXPECT_LT(ResampleError::Kind::UnsupportedSampleRate, ResampleError::Kind::UnsupportedChannelLayout);
  EXPECT_LT(ResampleError::Kind::UnsupportedChannelLayout, ResampleError::Kind::ResampleFailed);
  EXPECT_LT(ResampleError::Kind::ResampleFailed, ResampleError::Kind::AllocationFailed);
  EXPECT_LT(ResampleError::Kind::AllocationFailed, ResampleError::Kind::BackendUnavailable);
}

TEST(ResampleConvert, SeparationTargetOnStereo44100IsAnExactCopy) {
  for (const bool planar : {false, true}) {
    // Five samples in two channels leave half a frame at the end, and two values lie outside
    // -1..1. Equality with the input shows that a request that changes nothing does not trim, clip
    // or rearrange, and keeps the planar flag.
    const AudioBuffer in{ChannelLayout::stereo(), {0.25F, -2.0F, 0.5F, 3.0F, 0.125F}, 44100, planar};
    const auto out = convert::prepare_audio(in, kSeparationTarget);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, in);
  }
}

TEST(ResampleConvert, Mono48000BecomesStereo44100) {
  // One second of input, so 48000 * 44100 / 48000 gives 44100 output frames, and stereo doubles
  // that to 88200 samples.
  const AudioBuffer in{ChannelLayout::mono(), resample_test::sine(48000, 440, 48000, 0.5, 0), 48000, false};
  const auto out = convert::prepare_audio(in, kSeparationTarget);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->layout, ChannelLayout::stereo());
  EXPECT_EQ(out->sample_rate, 44100U);
  EXPECT_FALSE(out->planar);
  ASSERT_EQ(out->samples.size(), 2U * 44100U);
  // Both sides come from the same mono signal, so they must match exactly and not just closely.
  EXPECT_EQ(channel(*out, 0), channel(*out, 1));
}

TEST(ResampleConvert, OutputLengthRoundsToNearest) {
  // The length is (frames * to + from / 2) / from in integer arithmetic. One frame from 44100 to
  // 8000 gives (8000 + 22050) / 44100 = 0, so a very short input can vanish, while 3 frames from
  // rate 2 to 1 give (3 + 1) / 2 = 2.
  const struct {
    std::size_t frames;
    std::uint32_t from, to;
    std::size_t expected;
  } cases[] = {
      {48000, 48000, 44100, 44100},
      {3, 44100, 8000, 1},  // (3 * 8000 + 22050) / 44100
      {1, 44100, 8000, 0},
      {0, 44100, 48000, 0},
      {1000, 44100, 48000, 1088},  // 1088.43 rounds down
      {147, 48000, 44100, 135},    // 135.05
      {2, 3, 2, 1},                // 1.33
      {3, 2, 1, 2},                // 1.5: halves go up
  };
  for (const auto& c : cases) {
    const AudioBuffer in{ChannelLayout::mono(), std::vector<float>(c.frames, 0.25F), c.from, false};
    const auto out = convert::resample_to_rate(in, c.to);
    ASSERT_TRUE(out.has_value()) << c.frames << " " << c.from << " " << c.to;
    EXPECT_EQ(out->samples.size(), c.expected) << c.frames << " " << c.from << " " << c.to;
    EXPECT_EQ(out->sample_rate, c.to);
    EXPECT_EQ(out->layout, ChannelLayout::mono());
    EXPECT_FALSE(out->planar);
  }
}

TEST(ResampleConvert, EmptyResultKeepsLayoutAndTakesTargetRate) {
  // One stereo frame rounds to zero frames at 8000 Hz. That is a valid empty buffer and not an
  // error, and its planar flag is cleared although the input had it set.
  const AudioBuffer in{ChannelLayout::stereo(), {0.5F, 0.5F}, 44100, true};
  const auto out = convert::resample_to_rate(in, 8000);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, (AudioBuffer{ChannelLayout::stereo(), {}, 8000, false}));
}

TEST(ResampleConvert, EqualRatesCopy) {
  // Equal rates succeed even with five channels, which the resampler would refuse at any other
  // target rate. The two samples after the one whole frame survive, and so does the planar flag.
  const AudioBuffer in{ChannelLayout::multi(5), {1, 2, 3, 4, 5, 6, 7}, 22050, true};
  EXPECT_EQ(convert::resample_to_rate(in, 22050), in);
}

TEST(ResampleConvert, LayoutAndRateErrors) {
  // There are two layout errors: this one for a requested target that cannot be produced, the next
  // for a buffer that reaches the resampler with a channel count it cannot take.
  const ResampleError target_layout =
      ResampleError::unsupported_channel_layout("Only Mono and Stereo target channels are supported");
  const ResampleError resampler_layout =
      ResampleError::unsupported_channel_layout("the resampler supports only mono and stereo");
  const struct {
    AudioBuffer in;
    AudioConversion conversion;
    ResampleError error;
  } cases[] = {
      {{ChannelLayout::stereo(), {1, 2}, 44100, false}, {ChannelLayout::multi(4), {}, false}, target_layout},
      {{ChannelLayout::mono(), {1, 2}, 44100, false}, {ChannelLayout::multi(1), {}, false}, target_layout},
      {{ChannelLayout::multi(3), {1, 2, 3}, 44100, false}, {ChannelLayout::multi(4), {}, false}, target_layout},
      {{ChannelLayout::multi(3), {1, 2, 3}, 44100, false}, {{}, 48000, false}, resampler_layout},
      {{ChannelLayout::multi(0), {}, 44100, false}, {{}, 48000, false}, resampler_layout},
      {{ChannelLayout::mono(), {1}, 0, false}, {{}, 48000, false}, ResampleError::unsupported_sample_rate(0)},
      {{ChannelLayout::mono(), {1}, 48000, false}, {{}, 0, false}, ResampleError::unsupported_sample_rate(0)},
  };
  // Multi(1) is refused as a target even for a mono source, so an equal channel count is not
  // enough to make two layouts the same. With no target layout, sources of 3 or 0 channels get as
  // far as the resampler. A rate of 0 gives the same error on either side.
  for (const auto& c : cases) {
    const auto out = convert::prepare_audio(c.in, c.conversion);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), c.error) << out.error().to_string();
  }
  const AudioBuffer stereo{ChannelLayout::stereo(), {1, 2}, 44100, false};
  // The loop compares error values; this also fixes the prefix that to_string puts before the
  // message.
  EXPECT_EQ(convert::prepare_audio(stereo, {ChannelLayout::multi(4), {}, false}).error().to_string(),
            "unsupported channel layout: Only Mono and Stereo target channels are supported");
}

TEST(ResampleConvert, LayoutChangesBeforeRate) {
  // Same Multi count: nothing changes. A Multi source made stereo can then be resampled.
  const AudioBuffer multi{ChannelLayout::multi(3), {1, 2, 3, 4, 5, 6}, 44100, false};
  EXPECT_EQ(convert::prepare_audio(multi, {ChannelLayout::multi(3), {}, false}), multi);
  // Each frame of three samples becomes one value on both sides: 1, 2, 3 gives 2, and 4, 5, 6
  // gives 5.
  const auto stereo = convert::prepare_audio(multi, {ChannelLayout::stereo(), {}, false});
  ASSERT_TRUE(stereo.has_value());
  EXPECT_EQ(stereo->samples, (std::vector<float>{2, 2, 5, 5}));
  // The resampler would refuse three channels, so success depends on folding to mono first. Two
  // frames then give (2 * 22050 + 22050) / 44100 = 1.
  const auto mono = convert::prepare_audio(multi, {ChannelLayout::mono(), 22050, false});
  ASSERT_TRUE(mono.has_value());
  EXPECT_EQ(mono->layout, ChannelLayout::mono());
  EXPECT_EQ(mono->sample_rate, 22050U);
  EXPECT_EQ(mono->samples.size(), 1U);
}

TEST(ResampleConvert, Normalisation) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The gain is 1 / peak, with the peak taken over absolute values: a peak of 0.5 or -0.5 doubles
  // every sample and keeps the signs. A peak already at 1, one as small as 0.000001 and an
  // infinite one leave the samples as they were.
  const struct {
    std::vector<float> in;
    std::vector<float> out;
  } cases[] = {
      {{0.5F, -0.25F, 0.125F}, {1.0F, -0.5F, 0.25F}},
      {{-0.5F, 0.25F}, {-1.0F, 0.5F}},
      {{1.0F, -0.5F}, {1.0F, -0.5F}},
      {{0.000001F, -0.0000005F}, {0.000001F, -0.0000005F}},
      {{inf, 0.5F}, {inf, 0.5F}},
      {{1.00000012F, 0.5F}, {1.00000012F, 0.5F}},  // within one epsilon of 1
      {{}, {}},
  };
  for (const auto& c : cases) {
    const auto out = convert::prepare_audio({ChannelLayout::mono(), c.in, 44100, false}, {{}, {}, true});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->samples, c.out);
  }
  // NaN does not count towards the peak, which is 0.5 here, so the other samples double. They are
  // checked one by one because NaN is unequal to itself and a comparison of whole vectors would
  // fail.
  const auto with_nan =
      convert::prepare_audio({ChannelLayout::mono(), {nan, 0.5F, -0.25F}, 44100, false}, {{}, {}, true});
  ASSERT_TRUE(with_nan.has_value());
  EXPECT_TRUE(std::isnan(with_nan->samples[0]));
  EXPECT_EQ(with_nan->samples[1], 1.0F);
  EXPECT_EQ(with_nan->samples[2], -0.5F);
  // Without the flag nothing is scaled.
  EXPECT_EQ(convert::prepare_audio({ChannelLayout::mono(), {0.5F}, 44100, false}, {})->samples,
            (std::vector<float>{0.5F}));
}

TEST(ResampleConvert, ChannelsStayIndependentAndArrangementDoesNotMatter) {
  const auto left = resample_test::sine(5000, 1000, 48000, 0.8, 0.1);
  const auto right = resample_test::noise(5000, 7);
  // Each signal converted alone is the reference: any leak between channels would make the
  // two-channel results below differ from it.
  const auto mono_left = convert::resample_to_rate({ChannelLayout::mono(), left, 48000, false}, 44100);
  const auto mono_right = convert::resample_to_rate({ChannelLayout::mono(), right, 48000, false}, 44100);
  ASSERT_TRUE(mono_left && mono_right);

  std::vector<float> planar = left;
  planar.insert(planar.end(), right.begin(), right.end());
  // The same two signals in three arrangements. Multi(2) passes the resampler like stereo does,
  // and the output keeps that layout instead of becoming stereo.
  const AudioBuffer inputs[] = {
      {ChannelLayout::stereo(), interleave(left, right), 48000, false},
      {ChannelLayout::stereo(), planar, 48000, true},
      {ChannelLayout::multi(2), interleave(left, right), 48000, false},
  };
  for (const auto& in : inputs) {
    const auto out = convert::resample_to_rate(in, 44100);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->layout, in.layout);
    EXPECT_FALSE(out->planar);
    EXPECT_EQ(channel(*out, 0), mono_left->samples);
    EXPECT_EQ(channel(*out, 1), mono_right->samples);
  }
  // A silent channel stays exactly silent beside a loud one.
  const auto one_side = convert::resample_to_rate(
      {ChannelLayout::stereo(), interleave(left, std::vector<float>(5000)), 48000, false}, 44100);
  ASSERT_TRUE(one_side.has_value());
  EXPECT_EQ(channel(*one_side, 0), mono_left->samples);
  for (const float s : channel(*one_side, 1)) ASSERT_EQ(s, 0.0F);

  // Multi(1) is refused as a conversion target but accepted as a source here, and it gives the
  // same samples as mono.
  const auto multi_one = convert::resample_to_rate({ChannelLayout::multi(1), left, 48000, false}, 44100);
  ASSERT_TRUE(multi_one.has_value());
  EXPECT_EQ(multi_one->layout, ChannelLayout::multi(1));
  EXPECT_EQ(multi_one->samples, mono_left->samples);
}

// A whole buffer is converted in chunks; the samples are those of one
// resampler call over the whole signal and its trailing silence, for every
// arrangement and across many chunk boundaries.
TEST(ResampleConvert, WholeBufferEqualsOneResamplerCall) {
  // The extra 123 frames make the length no multiple of the chunk, so the end of the signal falls
  // inside a chunk.
  const std::size_t frames = 5 * resample_core::sinc::kOfflineChunk + 123;
  const auto left = resample_test::noise(frames, 21);
  const auto right = resample_test::sine(frames, 3000, 48000, 0.7, 0.3);
  // 44101 and 48000 share no factor, so coefficients are blended for each output; 96000 to 8000
  // moves on twelve input frames per output.
  const struct {
    std::uint32_t from, to;
  } rates[] = {{48000, 44100}, {44100, 48000}, {44101, 48000}, {96000, 8000}};
  for (const auto& [from, to] : rates) {
    const std::uint64_t out_frames = (std::uint64_t{frames} * to + from / 2) / from;
    // The kernel reads 128 frames ahead, so without silence after the signal the last outputs
    // would not be released. From 96000 to 8000 this adds 12 + 258 = 270 frames.
    const std::size_t padded = frames + (from + to - 1) / to + 258;
    // The chunk size is the whole padded length, so a single process call takes in everything.
    auto one = resample_core::sinc::Resampler::create(from, to, 2.0, padded, 2);
    ASSERT_TRUE(one.has_value());
    std::vector<float> l = left, r = right;
    l.resize(padded);
    r.resize(padded);
    std::vector<float> out_l(one->output_frames_max()), out_r(one->output_frames_max());
    const std::span<const float> ins[2] = {l, r};
    const std::span<float> outs[2] = {out_l, out_r};
    // A failed call counts as 0 frames and fails here too. The silence can release more than
    // out_frames, so the surplus is ignored below.
    ASSERT_GE(one->process(ins, outs).value_or(0), out_frames);

    std::vector<float> planar = left;
    planar.insert(planar.end(), right.begin(), right.end());
    const AudioBuffer inputs[] = {{ChannelLayout::stereo(), interleave(left, right), from, false},
                                  {ChannelLayout::stereo(), planar, from, true}};
    for (const auto& in : inputs) {
      const auto out = convert::resample_to_rate(in, to);
      ASSERT_TRUE(out.has_value());
      ASSERT_EQ(out->samples.size(), 2 * out_frames);
      for (std::size_t j = 0; j < out_frames; ++j) {
        ASSERT_EQ(out->samples[2 * j], out_l[j]) << from << " -> " << to << " planar " << in.planar << " frame " << j;
        ASSERT_EQ(out->samples[2 * j + 1], out_r[j]) << from << " -> " << to << " planar " << in.planar << " frame " << j;
      }
    }
    const auto mono = convert::resample_to_rate({ChannelLayout::mono(), left, from, false}, to);
    ASSERT_TRUE(mono.has_value());
    // out_l is sized for the largest output, so it is cut to the converted length. The match also
    // shows that one channel alone comes out as it does beside another.
    EXPECT_EQ(mono->samples, std::vector<float>(out_l.begin(), out_l.begin() + static_cast<std::ptrdiff_t>(out_frames)))
        << from << " -> " << to;
  }
}

// A tone keeps its frequency, level and timing: compared with the ideal tone
// at the output times, in the middle of a two-second signal.
TEST(ResampleConvert, ToneKeepsLevelAndPhase) {
  // The filter cuts off at 0.95 of the lower rate's Nyquist frequency: 20947.5 Hz for 44100 and
  // 3800 Hz for 8000. Each tone lies below its limit and should pass unchanged.
  const struct {
    std::uint32_t from, to;
    double freq;
  } cases[] = {
      {48000, 44100, 1000}, {48000, 44100, 9000},  {48000, 44100, 18000}, {44100, 48000, 1000},
      {44100, 48000, 9000}, {44100, 48000, 18000}, {44100, 22050, 5000},  {8000, 44100, 1000},
      {44101, 48000, 9000}, {48000, 44101, 9000},  // no common factor: coefficients blended per output
  };
  const double amplitude = 0.7, phase = 0.4;
  for (const auto& c : cases) {
    const AudioBuffer in{ChannelLayout::mono(), resample_test::sine(2 * c.from, c.freq, c.from, amplitude, phase),
                         c.from, false};
    const auto out = convert::resample_to_rate(in, c.to);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->samples.size(), 2U * c.to);
    // The window starts half a second in and lasts one second, clear of both ends, where the
    // kernel overlaps silence. Whole-number frequencies complete whole periods in it, as measure
    // needs.
    const auto tone = resample_test::measure(out->samples, 1, 0, c.to / 2, c.to, c.freq, c.to, amplitude, phase);
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " at " << c.freq << " Hz");
    EXPECT_NEAR(tone.amplitude / amplitude, 1.0, 1e-4);  // 0.001 dB
    EXPECT_LT(std::fabs(tone.delay), 1e-3);              // output samples
    EXPECT_LT(tone.max_error, 1e-4);
  }
}

// Above the lower rate's cutoff band, a tone is removed (over 100 dB) instead of folding back.
TEST(ResampleConvert, ToneAboveTheTargetNyquistIsRemoved) {
  // Each tone lies between the target's Nyquist frequency and the source's. Unfiltered, 23000 Hz
  // at a rate of 44100 would fold to 44100 - 23000 = 21100 Hz.
  const struct {
    std::uint32_t from, to;
    double freq;
  } cases[] = {{48000, 44100, 23000}, {48000, 44100, 22500}, {44100, 22050, 13000}};
  for (const auto& c : cases) {
    const AudioBuffer in{ChannelLayout::mono(), resample_test::sine(2 * c.from, c.freq, c.from, 1.0, 0), c.from, false};
    const auto out = convert::resample_to_rate(in, c.to);
    ASSERT_TRUE(out.has_value());
    float peak = 0;
    // Just the middle second is searched: the abrupt start and end of the tone contain other
    // frequencies, which the filter lets through.
    for (std::size_t j = c.to / 2; j < c.to * 3 / 2; ++j) peak = std::max(peak, std::fabs(out->samples[j]));
    EXPECT_LT(peak, 1e-5F) << c.from << " -> " << c.to << " at " << c.freq << " Hz";
  }
}

TEST(ResampleConvert, ConstantLevelIsKept) {
  const AudioBuffer in{ChannelLayout::mono(), std::vector<float>(9600, 0.5F), 48000, false};
  const auto out = convert::resample_to_rate(in, 44100);
  ASSERT_TRUE(out.has_value());
  // 9600 frames give 8820 outputs. The kernel reaches about 128 input frames, or 118 outputs, to
  // each side and mixes in silence near the ends; 300 to 8499 stays clear of that.
  for (std::size_t j = 300; j < 8500; ++j) ASSERT_NEAR(out->samples[j], 0.5F, 1e-5F) << j;
}

}  // namespace
