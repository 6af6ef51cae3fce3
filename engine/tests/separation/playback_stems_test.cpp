/*
 * Checks that separated stems turn into playback tracks, the first drums stem by itself and the
 * sum of all the others as accompaniment, on short sample lists with no model involved.
 */
#include <gtest/gtest.h>

#include "engine/separation/stage.hpp"

using demix_core::SeparatedStem;
using demix_core::StemKind;
using Known = StemKind::Known;

namespace {

SeparatedStem stem(Known kind, std::vector<float> samples, std::optional<float> confidence = std::nullopt) {
  return SeparatedStem{pcm_core::AudioBuffer{pcm_core::ChannelLayout::stereo(), std::move(samples), 44100, false},
                       StemKind{kind}, confidence};
}

TEST(SeparationPlaybackStems, DrumsThenEverythingElseSummed) {
  EXPECT_TRUE(engine::stems::playback_stems({}).empty());

  auto only_other = engine::stems::playback_stems({stem(Known::Other, {1, 2})});
  ASSERT_EQ(only_other.size(), 1U);
  EXPECT_EQ(only_other[0].label, "Accompaniment");

  // At sample 0 the sum is bass 1, second drums 1 and other 1, which makes 3; at sample 1 it is 1
  // + 2 + 1 = 4.
  auto both = engine::stems::playback_stems({stem(Known::Bass, {1, 1, 1, 1}), stem(Known::Drums, {5, 5}, 0.7F),
                                             stem(Known::Drums, {1, 2}), stem(Known::Other, {1, 1, 1, 1, 1, 1})});
  ASSERT_EQ(both.size(), 2U);
  EXPECT_EQ(both[0].id, "drums");
  EXPECT_EQ(both[0].label, "Drums");
  EXPECT_EQ(both[0].confidence, 0.7F);
  EXPECT_EQ(both[0].audio->samples, (std::vector<float>{5, 5}));
  EXPECT_EQ(both[1].id, "other");
  EXPECT_EQ(both[1].kind, "other");
  EXPECT_FALSE(both[1].confidence.has_value());
  // The later drums stem joins the sum; shorter stems add nothing past their end.
  EXPECT_EQ(both[1].audio->samples, (std::vector<float>{3, 4, 2, 2, 1, 1}));
  // That is about 0.07 ms, which comes out as 0 in whole milliseconds.
  EXPECT_EQ(both[1].duration_ms, 0U);  // 3 frames at 44.1 kHz
}

}  // namespace
