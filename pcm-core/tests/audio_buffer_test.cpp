/*
 * Checks frame counts, durations, shared ownership and the channel conversions against small
 * hand-computed arrays. The conversion tests walk a table of inputs and expected samples, then
 * confirm that a buffer already in the target form comes back equal in every field. Samples are
 * compared exactly, which works because the chosen values and their means are all representable in
 * float.
 */
#include "pcm_core/audio_buffer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using pcm_core::AudioBuffer;
using pcm_core::ChannelLayout;
namespace audio_buffer = pcm_core::audio_buffer;
namespace conversion = pcm_core::conversion;

namespace {

// The fixed 48000 Hz makes 48 frames one millisecond, which the duration checks rely on.
AudioBuffer buffer(ChannelLayout layout, std::vector<float> samples, bool planar = false) {
  return AudioBuffer{layout, std::move(samples), 48000, planar};
}

TEST(PcmLayout, ChannelCountsAndFrames) {
  EXPECT_EQ(ChannelLayout::from_count(1), ChannelLayout::mono());
  EXPECT_EQ(ChannelLayout::from_count(2), ChannelLayout::stereo());
  // Only 1 and 2 have kinds of their own; 0 is a valid Multi count, and its frame count below must
  // come out as 0 without a division.
  EXPECT_EQ(ChannelLayout::from_count(0), ChannelLayout::multi(0));
  EXPECT_EQ(ChannelLayout::from_count(6).channels(), 6U);
  EXPECT_NE(ChannelLayout::multi(3), ChannelLayout::multi(4));
  EXPECT_EQ(buffer(ChannelLayout::stereo(), {1, 2, 3}).frames(), 1U);
  EXPECT_EQ(buffer(ChannelLayout::multi(0), {1, 2, 3}).frames(), 0U);
  EXPECT_EQ(buffer(ChannelLayout::multi(3), {1, 2, 3, 4, 5, 6, 7}).frames(), 2U);
}

TEST(PcmLayout, DurationOfTheWholeFrames) {
  EXPECT_EQ(buffer(ChannelLayout::mono(), std::vector<float>(47999)).duration_ms(), 999U);  // truncated
  // 96001 samples hold 48000 whole stereo frames, exactly 1000 ms; the odd sample adds no time.
  EXPECT_EQ(buffer(ChannelLayout::stereo(), std::vector<float>(96001)).duration_ms(), 1000U);
  EXPECT_EQ((AudioBuffer{ChannelLayout::mono(), {1, 2}, 0, false}).duration_ms(), 0U);
}

TEST(PcmShare, TakesTheSamplesOverWithoutCopying) {
  AudioBuffer b = buffer(ChannelLayout::stereo(), {1, 2, 3, 4}, true);
  // Taken before the move: the same address afterwards shows that the storage itself changed
  // hands, which equal values alone would not.
  const float* samples = b.samples.data();
  const pcm_core::SharedAudio shared = pcm_core::share(std::move(b));
  EXPECT_EQ(shared->samples.data(), samples);
  EXPECT_EQ(*shared, buffer(ChannelLayout::stereo(), {1, 2, 3, 4}, true));
}

TEST(PcmToMono, MeansChannelsPerFrame) {
  const struct {
    AudioBuffer in;
    std::vector<float> out;
  } cases[] = {
      {buffer(ChannelLayout::stereo(), {1, 3, 5}), {2}},                      // odd count drops the last sample
      {buffer(ChannelLayout::stereo(), {1, 2, 3, 5}, true), {2, 3.5F}},       // planar [1 2 | 3 5]
      {buffer(ChannelLayout::multi(3), {1, 2, 3, 4, 5, 6}), {2, 5}},
      {buffer(ChannelLayout::multi(0), {1, 2}), {}},
  };
  for (const auto& c : cases) {
    const AudioBuffer m = audio_buffer::to_mono(c.in);
    EXPECT_EQ(m.layout, ChannelLayout::mono());
    EXPECT_FALSE(m.planar);
    EXPECT_EQ(m.sample_rate, 48000U);
    EXPECT_EQ(m.samples, c.out);
  }
  // The planar flag is set on purpose: the comparison covers it, so it would fail if the early
  // return for Mono cleared the flag.
  const AudioBuffer planar_mono = buffer(ChannelLayout::mono(), {0.5F, -0.5F}, true);
  EXPECT_EQ(audio_buffer::to_mono(planar_mono), planar_mono);
  // Kept out of the table because NaN is not equal to itself, so comparing vectors would fail even
  // on the right result.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(audio_buffer::to_mono(buffer(ChannelLayout::stereo(), {nan, 1})).samples[0]));
}

TEST(PcmToStereo, SplitsEvenAndOddChannels) {
  // Left is the mean of channels 0, 2, ... and right that of 1, 3, ...: {1, 7, 3} gives (1 + 3) /
  // 2 = 2 and 7. Mono is doubled, but a Multi of one channel has nothing for the right, which
  // becomes 0. In the planar case frame 0 is 1, 3, 9, giving 5 and 3.
  const struct {
    AudioBuffer in;
    std::vector<float> out;
  } cases[] = {
      {buffer(ChannelLayout::mono(), {1, 2}), {1, 1, 2, 2}},
      {buffer(ChannelLayout::multi(1), {4, 6}), {4, 0, 6, 0}},
      {buffer(ChannelLayout::multi(3), {1, 7, 3}), {2, 7}},
      {buffer(ChannelLayout::multi(4), {1, 2, 3, 4}), {2, 3}},
      {buffer(ChannelLayout::multi(3), {1, 2, 3, 7, 9, 5}, true), {5, 3, 3.5F, 7}},  // planar [1 2 | 3 7 | 9 5]
      {buffer(ChannelLayout::multi(0), {1, 2}), {}},
  };
  for (const auto& c : cases) {
    const AudioBuffer s = audio_buffer::to_stereo(c.in);
    EXPECT_EQ(s.layout, ChannelLayout::stereo());
    EXPECT_FALSE(s.planar);
    EXPECT_EQ(s.samples, c.out);
  }
  const AudioBuffer planar_stereo = buffer(ChannelLayout::stereo(), {1, 2, 3, 4}, true);
  EXPECT_EQ(audio_buffer::to_stereo(planar_stereo), planar_stereo);
}

TEST(PcmToInterleaved, ReordersPlanesAndKeepsLength) {
  // Five planar stereo samples make planes [0 1] and [2 3]; the leftover 4 is not carried over,
  // and its position reads 0. Without channels no sample belongs to a frame, so both positions are
  // 0.
  const struct {
    AudioBuffer in;
    std::vector<float> out;
  } cases[] = {
      {buffer(ChannelLayout::stereo(), {0, 1, 2, 10, 11, 12}, true), {0, 10, 1, 11, 2, 12}},
      {buffer(ChannelLayout::stereo(), {0, 1, 2, 3, 4}, true), {0, 2, 1, 3, 0}},
      {buffer(ChannelLayout::multi(3), {1, 2, 3, 4, 5, 6}, true), {1, 3, 5, 2, 4, 6}},
      {buffer(ChannelLayout::multi(0), {1, 2}, true), {0, 0}},
  };
  for (const auto& c : cases) {
    const AudioBuffer i = conversion::to_interleaved(c.in);
    EXPECT_FALSE(i.planar);
    EXPECT_EQ(i.layout, c.in.layout);
    EXPECT_EQ(i.samples, c.out);
  }
  // Three stereo samples leave a partial frame, which must survive here: input that is not planar
  // is copied whole, with no tail set to 0.
  const AudioBuffer interleaved = buffer(ChannelLayout::stereo(), {1, 2, 3});
  EXPECT_EQ(conversion::to_interleaved(interleaved), interleaved);
}

}  // namespace
