#include "onset_core/likeness.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using onset_core::candidate::Probabilities;
namespace likeness = onset_core::likeness;

likeness::Descriptor sounding(float a, float b) {
  likeness::Descriptor d{};
  for (std::size_t k = 0; k < d.size(); ++k) d[k] = k % 2 == 0 ? a : b;
  return d;
}

TEST(OnsetLikeness, AStrokeIsDecidedWithItsLikesAndAStrokeWithoutKeepsItsOwn) {
  // Six strokes of one sound, one of them judged a snare where the others
  // are kicks; and a different stroke, judged a snare, with no like at all.
  std::vector<Probabilities> p(7);
  std::vector<likeness::Descriptor> d;
  std::vector<std::uint64_t> frames;
  for (std::size_t i = 0; i < 6; ++i) {
    p[i].hit = 0.9F;
    p[i].kick = i == 2 ? 0.2F : 0.9F;
    p[i].snare = i == 2 ? 0.7F : 0.05F;
    d.push_back(sounding(-1.0F, -2.0F + 0.01F * static_cast<float>(i)));
    frames.push_back(100 * i);
  }
  p[6] = {0.9F, 0.05F, 0.8F, 0.05F, 0, 0, 0, 0, 0};
  d.push_back(sounding(-3.0F, -0.5F));
  frames.push_back(650);
  const auto s = likeness::smoothed(p, d, frames, 44100);
  ASSERT_EQ(s.size(), p.size());
  EXPECT_GT(s[2].kick, 0.75F);
  EXPECT_LT(s[2].snare, 0.2F);
  EXPECT_NEAR(s[6].snare, 0.8F, 1e-3F);
  EXPECT_NEAR(s[6].kick, 0.05F, 1e-3F);
}

TEST(OnsetLikeness, OnlyStrokesWithinTwentySecondsCount) {
  // The same sound a minute later does not speak for this one.
  std::vector<Probabilities> p(2);
  p[0].kick = 0.1F;
  p[1].kick = 0.9F;
  const std::vector<likeness::Descriptor> d = {sounding(-1.0F, -1.0F), sounding(-1.0F, -1.0F)};
  const std::vector<std::uint64_t> frames = {0, 60 * 44100 / 256};
  const auto s = likeness::smoothed(p, d, frames, 44100);
  EXPECT_EQ(s[0].kick, 0.1F);
  EXPECT_EQ(s[1].kick, 0.9F);
  EXPECT_TRUE(likeness::smoothed({}, {}, {}, 44100).empty());
}

}  // namespace
