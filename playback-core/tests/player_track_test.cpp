/*
 * Checks how a source becomes a track of left and right frames. A source already at the output
 * rate is read in place as a shared track, and one at another rate is resampled into a prepared
 * track; unusable sources are refused with an error. Reading then maps the channels to two sides,
 * interpolates between neighbouring frames and gives silence outside the material.
 */
#include "playback_core/player_track/direct.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace playback_core;
using namespace playback_core::player_track::direct;
using pcm_core::AudioBuffer;
using pcm_core::ChannelLayout;

namespace {

// Planar samples hold each channel whole, one after the other, instead of frame by frame.
std::shared_ptr<const TrackSource> source(ChannelLayout layout, std::vector<float> samples, std::uint32_t rate,
                                          bool planar = false) {
  return std::make_shared<BufferSource>(AudioBuffer{layout, std::move(samples), rate, planar});
}

// Source and output rate are equal, so the samples are read in place and keep their layout.
PlayerTrack shared(ChannelLayout layout, std::vector<float> samples, bool planar = false) {
  auto t = prepare_shared_track(PlaybackTrack{"t", source(layout, std::move(samples), 48000, planar)}, 48000);
  EXPECT_TRUE(t.has_value());
  return std::move(*t);
}

TEST(PlayerTrackMapping, ChannelsBecomeLeftAndRight) {
  struct Case {
    const char* what;
    ChannelLayout layout;
    bool planar;
    std::vector<float> samples;  // two frames
    ChannelMapping mapping;
    float left, right;           // frame 1
  };
  // With more than two channels, the first, third and fifth average into the left and the others
  // into the right, each side divided by its own count. Five channels give (1 + 3 + 5) / 3 and (2
  // + 4) / 2. In the planar rows frame 1 is the second value of each channel's pair.
  const Case cases[] = {
      {"mono", ChannelLayout::mono(), false, {0.1F, 0.2F}, ChannelMapping::mono, 0.2F, 0.2F},
      {"one of multi", ChannelLayout::multi(1), false, {0.1F, 0.3F}, ChannelMapping::mono, 0.3F, 0.3F},
      {"stereo", ChannelLayout::stereo(), false, {1, 2, 3, 4}, ChannelMapping::stereo_interleaved, 3, 4},
      {"planar stereo", ChannelLayout::stereo(), true, {1, 2, 3, 4}, ChannelMapping::stereo_planar, 2, 4},
      {"two of multi", ChannelLayout::multi(2), false, {1, 2, 3, 4}, ChannelMapping::stereo_interleaved, 3, 4},
      {"six", ChannelLayout::multi(6), false, {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6},
       ChannelMapping::multi_interleaved, (1 + 3 + 5) / 3.0F, (2 + 4 + 6) / 3.0F},
      {"five", ChannelLayout::multi(5), false, {0, 0, 0, 0, 0, 1, 2, 3, 4, 5},
       ChannelMapping::multi_interleaved, (1 + 3 + 5) / 3.0F, (2 + 4) / 2.0F},
      {"planar five", ChannelLayout::multi(5), true, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5},
       ChannelMapping::multi_planar, (1 + 3 + 5) / 3.0F, (2 + 4) / 2.0F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PlayerTrack t = shared(c.layout, c.samples, c.planar);
    EXPECT_EQ(t.kind(), PlayerTrack::Kind::Shared);
    EXPECT_EQ(t.mapping(), c.mapping);
    EXPECT_EQ(t.frames(), 2U);
    const auto [l, r] = t.read(1.0);
    EXPECT_FLOAT_EQ(l, c.left);
    EXPECT_FLOAT_EQ(r, c.right);
  }
}

// Frame n holds 2n and 2n + 1, so position 10.25 lies between 20 and 22 on the left and reads
// 20.5.
TEST(PlayerTrackRead, InterpolatesInsideAndIsSilentOutside) {
  std::vector<float> ramp(24);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);  // 12 stereo frames
  const PlayerTrack t = shared(ChannelLayout::stereo(), ramp);
  const auto [l, r] = t.read(10.25);
  EXPECT_FLOAT_EQ(l, 0.75F * 20 + 0.25F * 22);
  EXPECT_FLOAT_EQ(r, 0.75F * 21 + 0.25F * 23);
  EXPECT_EQ(t.read(11.5), (std::pair{22.0F, 23.0F}));  // the last frame is not interpolated
  // Negative zero compares equal to zero and must count as frame 0, not as a position before the
  // start.
  EXPECT_EQ(t.read(-0.0), (std::pair{0.0F, 1.0F}));
  // 12.0 is the first position past the 12 frames. NaN, infinity and 1e300 have to be turned away
  // before any conversion to a frame index, because converting a value that does not fit is
  // undefined.
  const double outside[] = {12.0, -0.5, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(), 1e300};
  for (double p : outside) EXPECT_EQ(t.read(p), (std::pair{0.0F, 0.0F})) << p;
}

// The left channel's fourth sample is never heard: 2.5 gives 2, the last common frame, and is not
// blended with 3.
TEST(PlayerTrackRead, PreparedChannelsAreCutToTheShorter) {
  const PlayerTrack t = PlayerTrack::prepared({{0, 1, 2, 3}, {10, 11, 12}}, "p");
  EXPECT_EQ(t.frames(), 3U);
  EXPECT_EQ(t.name(), "p");
  const auto [l, r] = t.read(1.5);
  EXPECT_FLOAT_EQ(l, 1.5F);
  EXPECT_FLOAT_EQ(r, 11.5F);
  EXPECT_EQ(t.read(2.5), (std::pair{2.0F, 12.0F}));
  EXPECT_EQ(t.read(3.0), (std::pair{0.0F, 0.0F}));
  // No samples at all means zero frames, so even position 0 is outside.
  EXPECT_EQ(PlayerTrack::prepared({}, {}).read(0.0), (std::pair{0.0F, 0.0F}));
}

TEST(PlayerTrackPrepare, OtherRatesAreResampledAndTheOutputRateIsReadInPlace) {
  std::vector<float> tone(4800);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = std::sin(static_cast<float>(i) * 0.05F);
  auto src = source(ChannelLayout::mono(), tone, 48000);

  auto in_place = prepare_shared_track(PlaybackTrack{"drums", src}, 48000);
  ASSERT_TRUE(in_place.has_value());
  EXPECT_EQ(in_place->kind(), PlayerTrack::Kind::Shared);
  // Comparing the pointers shows that the track shares the caller's source.
  EXPECT_EQ(in_place->source(), src);  // not copied

  auto resampled = prepare_shared_track(PlaybackTrack{"drums", src}, 44100);
  ASSERT_TRUE(resampled.has_value());
  EXPECT_EQ(resampled->kind(), PlayerTrack::Kind::Prepared);
  // A tenth of a second either way: 4800 frames at 48000 Hz become 4410 at 44100.
  EXPECT_EQ(resampled->frames(), 4410U);
  EXPECT_EQ(resampled->name(), "drums");
}

TEST(PlayerTrackPrepare, RefusedSources) {
  auto zero_rate = prepare_shared_track(PlaybackTrack{"x", source(ChannelLayout::mono(), {1}, 0)}, 48000);
  ASSERT_FALSE(zero_rate.has_value());
  EXPECT_EQ(zero_rate.error().to_string(), "unsupported sample rate: 0");
  // The rate matches the output here, so the channel check has to cover sources that would be read
  // in place too.
  auto no_channels = prepare_shared_track(PlaybackTrack{"x", source(ChannelLayout::multi(0), {1}, 48000)}, 48000);
  ASSERT_FALSE(no_channels.has_value());
  EXPECT_EQ(no_channels.error().to_string(),
            "unsupported channel layout: playback needs at least one source channel");
}

// The length counts frames, not samples: ten stereo samples are 5 frames, longer than the prepared
// 3. An empty list has length 0.
TEST(PlayerTrackLength, LongestTrack) {
  std::vector<PlayerTrack> tracks;
  EXPECT_EQ(track_frames_max(tracks), 0U);
  tracks.push_back(PlayerTrack::prepared({{0, 0, 0}, {0, 0, 0}}, {}));
  tracks.push_back(shared(ChannelLayout::stereo(), std::vector<float>(10)));
  EXPECT_EQ(track_frames_max(tracks), 5U);
}

}  // namespace
