#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "voice_support.hpp"

namespace {

using namespace voice_test;

constexpr double kHold = std::numeric_limits<double>::quiet_NaN();

struct Played {
  std::vector<float> left;
};

// Positions from `from` advancing by `speed`, a jump at the first frame only when asked.
Played play(VoicePlayer& player, double from, double speed, std::size_t frames, bool jump = false) {
  std::vector<double> positions(frames);
  std::vector<std::uint8_t> jumps(frames, 0);
  for (std::size_t i = 0; i < frames; ++i) positions[i] = from + speed * static_cast<double>(i);
  if (jump && frames > 0) jumps[0] = 1;
  Played out{std::vector<float>(frames)};
  std::vector<float> right(frames);
  player.render(positions, jumps, speed, out.left, right);
  return out;
}

// Where a voice sounds it adds its level: the frames of event 0 alone.
TEST(VoicePlayer, AVoiceBeginsWhereTheContentPassesItsStartAndLastsItsLengthAtAnySpeed) {
  const struct {
    double speed;
    std::size_t begins;  // the first output frame whose position reaches frame 100
  } cases[] = {{1.0, 100}, {0.5, 200}, {0.75, 134}, {2.0, 50}, {1.5, 67}};
  for (const auto& c : cases) {
    VoicePlayer player = VoicePlayer::create(ramps({{100, 60}}, 1000));
    const Played out = play(player, 0.0, c.speed, 400);
    for (std::size_t i = 0; i < out.left.size(); ++i) {
      const bool sounds = i >= c.begins && i < c.begins + 60;
      const float want = sounds ? RampVoices::level(0, i - c.begins) : 0.0F;
      ASSERT_FLOAT_EQ(out.left[i], want) << "speed " << c.speed << ", frame " << i;
    }
  }
}

TEST(VoicePlayer, OverlappingVoicesAddInEventOrderAndRoomFollowsTheFastestSpeed) {
  VoicePlayer player = VoicePlayer::create(ramps({{0, 100}, {40, 100}, {90, 30}}, 1000), 2.0);
  EXPECT_EQ(player.capacity(), 3U);
  const Played out = play(player, 0.0, 1.0, 200);
  EXPECT_FLOAT_EQ(out.left[39], RampVoices::level(0, 39));
  EXPECT_FLOAT_EQ(out.left[95], RampVoices::level(0, 95) + RampVoices::level(1, 55) + RampVoices::level(2, 5));
  EXPECT_FLOAT_EQ(out.left[130], RampVoices::level(1, 90));
  // Apart at speed 1 they overlap at speed 2, where the room is taken from.
  EXPECT_EQ(VoicePlayer::create(ramps({{0, 100}, {150, 100}}, 1000), 1.0).capacity(), 1U);
  EXPECT_EQ(VoicePlayer::create(ramps({{0, 100}, {150, 100}}, 1000), 2.0).capacity(), 2U);
}

TEST(VoicePlayer, AJumpFindsTheVoicesThatRingThereAtTheirOffset) {
  VoicePlayer player = VoicePlayer::create(ramps({{0, 50}, {100, 200}, {150, 20}, {400, 10}}, 1000));
  (void)play(player, 0.0, 1.0, 10);
  // To frame 160 at speed 0.5: event 1 is 120 output frames in, event 2 twenty
  // (done), event 0 long over; event 3 begins at output frame (400 - 160) / 0.5.
  const Played out = play(player, 160.0, 0.5, 500, true);
  EXPECT_FLOAT_EQ(out.left[0], RampVoices::level(1, 120));
  EXPECT_FLOAT_EQ(out.left[79], RampVoices::level(1, 199));
  EXPECT_EQ(out.left[80], 0.0F);
  EXPECT_FLOAT_EQ(out.left[480], RampVoices::level(3, 0));
  // Without a jump flag the positions simply go on.
  const Played on = play(player, 160.0 + 0.5 * 500, 0.5, 10);
  EXPECT_EQ(on.left[0], 0.0F);
}

TEST(VoicePlayer, HeldFramesHoldTheVoices) {
  VoicePlayer player = VoicePlayer::create(ramps({{0, 100}}, 1000));
  std::vector<double> positions = {0, 1, 2, kHold, kHold, 3, 4};
  std::vector<std::uint8_t> jumps(positions.size(), 0);
  std::vector<float> left(positions.size()), right(positions.size());
  player.render(positions, jumps, 1.0, left, right);
  EXPECT_EQ(left[3], 0.0F);
  EXPECT_FLOAT_EQ(left[5], RampVoices::level(0, 3));
  EXPECT_FLOAT_EQ(left[6], RampVoices::level(0, 4));
}

TEST(VoicePlayer, TheSourcesScaleAppliesToTheSum) {
  auto source = std::make_shared<RampVoices>(std::vector<VoiceEvent>{{0, 10}}, 100);
  source->scale_ = 0.5;
  VoicePlayer player = VoicePlayer::create(source);
  EXPECT_FLOAT_EQ(play(player, 0.0, 1.0, 4).left[2], static_cast<float>(RampVoices::level(0, 2) * 0.5));
}

TEST(VoicePlayer, ASilentStandInHasOnlyItsLength) {
  const auto silent = silent_voices(4800, 48000);
  EXPECT_EQ(silent->frames(), 4800U);
  EXPECT_TRUE(silent->events().empty());
  auto rebuilt = silent->at_rate(44100);
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_EQ((*rebuilt)->frames(), 4410U);
  VoicePlayer player = VoicePlayer::create(silent);
  const Played out = play(player, 0.0, 1.0, 64);
  for (float v : out.left) EXPECT_EQ(v, 0.0F);
}

}  // namespace
