// The evaluation's sampled kits play what their truth scores: one stroke per
// sample, and hi-hats and cymbals that sound like them.

#include <gtest/gtest.h>

#include "../support/kit_render.hpp"

namespace {

TEST(KitSet, SamplesAreWhatTheTruthScores) {
  const auto faults = kit_render::sample_faults();
  ASSERT_TRUE(faults.has_value()) << faults.error();
  for (const auto& f : *faults) ADD_FAILURE() << f;
}

}  // namespace
