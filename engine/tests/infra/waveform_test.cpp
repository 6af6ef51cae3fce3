/*
 * Checks how audio becomes waveform points and how those points thin out into zoom levels. Small
 * hand-worked buffers go through summarize_points, which mixes frames to mono and reduces each
 * chunk to an offset, minimum, maximum and RMS. Synthetic points then go through build_levels and
 * merge_points, and the last test covers the demo points, which come from amplitudes instead of
 * audio. Exact comparison is used where the floats are exact, and EXPECT_FLOAT_EQ where rounding
 * can differ.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/domain/demo.hpp"
#include "engine/infra/audio/decode.hpp"

namespace {

namespace waveform = engine::infra::audio::decode::waveform;
using engine::domain::WaveformPoint;
using pcm_core::AudioBuffer;
using pcm_core::ChannelLayout;

TEST(WaveformSummary, ChunksOfTheMonoMix) {
  // Stereo, planar: frames (0.5, -0.5) (1, 0) (0.25, 0.75) (-1, -1) (0.2, 0.4) at 1000 Hz.
  const AudioBuffer planar{ChannelLayout::stereo(), {0.5F, 1.0F, 0.25F, -1.0F, 0.2F, -0.5F, 0.0F, 0.75F, -1.0F, 0.4F}, 1000,
                           true};
  // The mono mix is 0, 0.5, 0.5, -1, 0.3, so the second chunk holds just the last two frames. It
  // starts at frame 3, which is 3 ms at 1000 Hz.
  const auto points = waveform::summarize_points(planar, 2);
  ASSERT_EQ(points.size(), 2U);  // chunks of ceil(5 / 2) = 3 frames
  EXPECT_EQ(points[0].offsetMs, 0U);
  EXPECT_EQ(points[1].offsetMs, 3U);
  EXPECT_EQ(points[0].min, 0.0F);
  EXPECT_EQ(points[0].max, 0.5F);
  EXPECT_FLOAT_EQ(points[0].rms, std::sqrt((0.0F + 0.25F + 0.25F) / 3.0F));
  EXPECT_FLOAT_EQ(points[1].min, -1.0F);
  EXPECT_FLOAT_EQ(points[1].max, 0.3F);
  // The interleaved form of the same audio summarises the same.
  const AudioBuffer packed{ChannelLayout::stereo(), {0.5F, -0.5F, 1.0F, 0.0F, 0.25F, 0.75F, -1.0F, -1.0F, 0.2F, 0.4F}, 1000,
                           false};
  EXPECT_EQ(waveform::summarize_points(packed, 2), points);
}

TEST(WaveformSummary, EdgeBuffers) {
  EXPECT_TRUE(waveform::summarize_points(AudioBuffer{ChannelLayout::mono(), {}, 44100, false}, 1024).empty());
  // With zero channels no frame can be formed, so the one stored sample must yield no point.
  EXPECT_TRUE(waveform::summarize_points(AudioBuffer{ChannelLayout::multi(0), {1.0F}, 44100, false}, 1024).empty());

  const auto zeros = waveform::summarize_points(AudioBuffer{ChannelLayout::mono(), std::vector<float>(10, 0.0F), 10, false}, 0);
  ASSERT_EQ(zeros.size(), 1U);  // n = 0 asks for one point
  EXPECT_EQ(zeros[0], (WaveformPoint{0, 0.0F, 0.0F, 0.0F}));

  // More points asked than samples: one point per sample; loud samples keep min at 1.0.
  const auto loud = waveform::summarize_points(AudioBuffer{ChannelLayout::mono(), {1.5F, 2.0F}, 4, false}, 10);
  ASSERT_EQ(loud.size(), 2U);
  EXPECT_EQ(loud[0].min, 1.0F);
  EXPECT_EQ(loud[1].max, 2.0F);
  // Sample 1 at 4 Hz starts at 1 / 4 s = 250 ms.
  EXPECT_EQ(loud[1].offsetMs, 250U);
}

TEST(WaveformLevels, PairsMergeUntilAtMost256Points) {
  const auto base = [](std::size_t n) {
    std::vector<WaveformPoint> points;
    for (std::size_t i = 0; i < n; ++i) points.push_back({i * 18, -0.5F, 0.25F, 0.5F});
    return points;
  };
  // Halving rounds up, because an odd last point has no partner: 1025 gives 513, then 257, which
  // is still above 256, so one more level of 129 follows.
  const struct {
    std::size_t points;
    std::vector<std::size_t> sizes;
  } cases[] = {{0, {}}, {1, {1}}, {256, {256}}, {300, {300, 150}}, {1025, {1025, 513, 257, 129}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    const auto levels = waveform::build_levels(base(c.points));
    ASSERT_EQ(levels.size(), c.sizes.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
      EXPECT_EQ(levels[i].points.size(), c.sizes[i]);
      EXPECT_EQ(levels[i].samplesPerPoint, std::uint64_t{1} << i);
      // Spacing doubles per level, so level 3 of the 1025 case has 8 * 18 = 144 ms. A single point
      // has no neighbour to measure from and gets 1 ms.
      EXPECT_EQ(levels[i].msPerPoint, static_cast<float>(1U << i) * (c.points == 1 ? 1.0F : 18.0F));
    }
  }
  const WaveformPoint merged = waveform::merge_points({36, -0.5F, 0.25F, 0.6F}, {54, -0.25F, 0.75F, 0.8F});
  EXPECT_EQ(merged.offsetMs, 36U);
  EXPECT_EQ(merged.min, -0.5F);
  EXPECT_EQ(merged.max, 0.75F);
  EXPECT_FLOAT_EQ(merged.rms, std::sqrt((0.36F + 0.64F) / 2.0F));
  // Extremes start from 1.0 and -1.0.
  const WaveformPoint loud = waveform::merge_points({0, 1.5F, 1.5F, 1.5F}, {1, 2.0F, 2.0F, 2.0F});
  EXPECT_EQ(loud.min, 1.0F);
  EXPECT_EQ(loud.max, 2.0F);
}

TEST(DemoWaveform, PointsSpreadOverTheDuration) {
  std::vector<float> amplitudes(420, 0.1F);
  amplitudes[1] = 0.5F;
  std::vector<WaveformPoint> points;
  // Offsets divide by count - 1, so the last point lands exactly on the duration.
  engine::domain::demo::waveform_points(amplitudes, 420, 18113.0, points);
  ASSERT_EQ(points.size(), 420U);
  EXPECT_EQ(points[0].offsetMs, 0U);
  EXPECT_EQ(points[1].offsetMs, 43U);
  EXPECT_EQ(points[2].offsetMs, 86U);  // 2 / 419 * 18113 = 86.46
  EXPECT_EQ(points[419].offsetMs, 18113U);
  EXPECT_EQ(points[1], (WaveformPoint{43, -0.5F, 0.5F, 0.28F}));
}

}  // namespace
