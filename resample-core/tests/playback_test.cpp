/*
 * Checks how a source buffer becomes separate left and right playback channels. frame_at folds one
 * frame of any layout to a pair, validate_source rejects unusable sources, and
 * prepare_playback_frames combines both with resampling when the rates differ. Lengths round up
 * here, where offline conversion rounds to nearest, so a short source still yields a frame. The
 * last test ties the two routes together by comparing their samples exactly.
 */
#include "resample_core/playback.hpp"

#include <gtest/gtest.h>

#include "resample_core/convert.hpp"
#include "signal.hpp"

using pcm_core::AudioBuffer;
using pcm_core::ChannelLayout;
using resample_core::PreparedFrames;
using resample_core::ResampleError;
namespace buffers = resample_core::buffers;
namespace frames = resample_core::frames;

namespace {

TEST(ResamplePlayback, FrameAtFoldsChannels) {
  using Pair = std::pair<float, float>;
  // Channels 0, 2, 4 average into the left side and 1, 3 into the right: 1, 2, 4, 6, 7 gives (1 +
  // 4 + 7) / 3 = 4 and (2 + 6) / 2 = 4. A single channel feeds both sides. Planes hold samples /
  // channels frames, rounded down, so the fifth sample of a planar stereo buffer is left out.
  const struct {
    AudioBuffer buffer;
    std::uint64_t index;
    Pair expected;
  } cases[] = {
      {{ChannelLayout::mono(), {1, 2, 3}, 8000, false}, 1, {2, 2}},
      {{ChannelLayout::mono(), {1, 2, 3}, 8000, true}, 2, {3, 3}},
      {{ChannelLayout::multi(1), {1, 2, 3}, 8000, false}, 0, {1, 1}},
      {{ChannelLayout::stereo(), {1, 2, 3, 4}, 8000, false}, 1, {3, 4}},
      {{ChannelLayout::stereo(), {1, 2, 3, 4}, 8000, true}, 1, {2, 4}},
      {{ChannelLayout::stereo(), {1, 2, 3, 4, 5}, 8000, true}, 1, {2, 4}},  // planes of 5 / 2 frames
      {{ChannelLayout::multi(2), {1, 2, 3, 4}, 8000, false}, 1, {3, 4}},
      {{ChannelLayout::multi(3), {1, 7, 3, 0, 0, 0}, 8000, false}, 0, {2, 7}},
      {{ChannelLayout::multi(3), {0, 1, 0, 7, 0, 3}, 8000, true}, 1, {2, 7}},  // planes [0 1 | 0 7 | 0 3]
      {{ChannelLayout::multi(4), {1, 2, 3, 6}, 8000, false}, 0, {2, 4}},
      {{ChannelLayout::multi(5), {1, 2, 4, 6, 7}, 8000, false}, 0, {4, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(frames::frame_at(c.buffer, c.index), c.expected);
}

TEST(ResamplePlayback, ValidateSource) {
  EXPECT_TRUE(frames::validate_source({ChannelLayout::mono(), {}, 1, false}).has_value());
  EXPECT_TRUE(frames::validate_source({ChannelLayout::multi(7), {}, 8000, true}).has_value());
  // The rate is checked before the channel count: with both at zero, the rate error is reported.
  // An empty buffer is valid, as the two checks above show.
  const struct {
    AudioBuffer buffer;
    const char* text;
  } cases[] = {
      {{ChannelLayout::stereo(), {1, 2}, 0, false}, "unsupported sample rate: 0"},
      {{ChannelLayout::multi(0), {1, 2}, 0, false}, "unsupported sample rate: 0"},
      {{ChannelLayout::multi(0), {1, 2}, 44100, false},
       "unsupported channel layout: playback needs at least one source channel"},
  };
  for (const auto& c : cases) {
    const auto v = frames::validate_source(c.buffer);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().to_string(), c.text);
    // Preparation must pass the validation error on unchanged.
    const auto p = buffers::prepare_playback_frames(c.buffer, 48000);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error(), v.error());
  }
}

TEST(ResamplePlayback, FrameCountsRoundUp) {
  // The length is ceil(frames * to / from), so one frame from 44100 to 8000 gives 1 where offline
  // conversion gives 0. For 4096 frames the kernel's look-ahead of 128 holds outputs back:
  // ceil(3968 * 48000 / 44100) = 4319 of 4459 are ready before silence is fed in.
  const struct {
    std::size_t frames;
    std::uint32_t from, to;
    std::size_t expected;
  } cases[] = {
      {1000, 44100, 48000, 1089},  // ceil(1088.43)
      {1, 44100, 8000, 1},          {3, 44100, 8000, 1},
      {4096, 44100, 48000, 4459},  // needs the flush chunk
      {48000, 48000, 44100, 44100}, {0, 44100, 48000, 0},
      {1000, 44100, 44100, 1000},   {3, 1, 0, 3},  // output rate 0 is taken as 1: equal rates
  };
  for (const auto& c : cases) {
    const auto p = buffers::prepare_playback_frames(
        {ChannelLayout::mono(), std::vector<float>(c.frames, 0.25F), c.from, false}, c.to);
    // The streamed text is evaluated on failure only, so error() is not called on a successful
    // result.
    ASSERT_TRUE(p.has_value()) << c.frames << " " << c.from << " " << c.to << ": " << p.error().to_string();
    EXPECT_EQ(p->left.size(), c.expected) << c.frames << " " << c.from << " " << c.to;
    EXPECT_EQ(p->right.size(), c.expected) << c.frames << " " << c.from << " " << c.to;
  }
}

TEST(ResamplePlayback, EqualRatesCopyFrames) {
  const AudioBuffer planar{ChannelLayout::stereo(), {1, 2, 3, 4, 5, 6}, 44100, true};
  EXPECT_EQ(buffers::prepare_playback_frames(planar, 44100), (PreparedFrames{{1, 2, 3}, {4, 5, 6}}));
  // Five interleaved channels: left is the mean of 0, 2, 4, right of 1, 3.
  const AudioBuffer five{ChannelLayout::multi(5), {3, 10, 6, 20, 9, 30, 100, 60, 200, 90, 7}, 44100, false};
  // Frame 0 gives (3 + 6 + 9) / 3 = 6 and (10 + 20) / 2 = 15. The eleventh sample starts a third
  // frame that is incomplete, and it is dropped.
  EXPECT_EQ(buffers::prepare_playback_frames(five, 44100), (PreparedFrames{{6, 60}, {15, 150}}));
  const AudioBuffer mono{ChannelLayout::mono(), {0.5F, -0.5F}, 8000, false};
  EXPECT_EQ(buffers::prepare_playback_frames(mono, 8000), (PreparedFrames{{0.5F, -0.5F}, {0.5F, -0.5F}}));
}

TEST(ResamplePlayback, EmptySourceAtAnotherRate) {
  EXPECT_EQ(buffers::prepare_playback_frames({ChannelLayout::stereo(), {}, 44100, false}, 48000), PreparedFrames{});
  // Two samples in three channels make no whole frame, so this counts as empty too.
  EXPECT_EQ(buffers::prepare_playback_frames({ChannelLayout::multi(3), {1, 2}, 44100, false}, 48000), PreparedFrames{});
}

// Resampled playback keeps multi-channel folding and timing: the same as
// folding first and converting the stereo result offline.
TEST(ResamplePlayback, ResampledFramesMatchOfflineConversion) {
  // 6000 frames give 5512.5 outputs, which rounding up and rounding to nearest both turn into
  // 5513, so the two results can be compared over their full length.
  const std::size_t n = 6000;
  const auto a = resample_test::noise(n, 11), b = resample_test::noise(n, 12), c = resample_test::noise(n, 13);
  std::vector<float> three;
  std::vector<float> folded;
  for (std::size_t i = 0; i < n; ++i) {
    three.insert(three.end(), {a[i], b[i], c[i]});
    // The reference repeats the fold by hand: channels 0 and 2 averaged to the left, channel 1
    // alone on the right.
    folded.insert(folded.end(), {(a[i] + c[i]) / 2.0F, b[i]});
  }
  const auto p = buffers::prepare_playback_frames({ChannelLayout::multi(3), three, 48000, false}, 44100);
  ASSERT_TRUE(p.has_value());
  ASSERT_EQ(p->left.size(), 5513U);  // ceil(5512.5)
  const auto offline = resample_core::convert::resample_to_rate({ChannelLayout::stereo(), folded, 48000, false}, 44100);
  ASSERT_TRUE(offline.has_value());
  ASSERT_EQ(offline->samples.size(), 2U * 5513U);  // 5512.5 rounds up too
  // Equality is exact, so the fold has to come before the filter; averaging already resampled
  // channels could round differently.
  for (std::size_t j = 0; j < 5513; ++j) {
    ASSERT_EQ(p->left[j], offline->samples[2 * j]) << j;
    ASSERT_EQ(p->right[j], offline->samples[2 * j + 1]) << j;
  }
}

}  // namespace
