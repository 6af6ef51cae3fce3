/*
 * Tests the alloc helpers: impossible sizes come back as false or null instead of an exception,
 * possible ones are met, and attempt() turns allocation failures into false.
 */
#include "base_core/alloc.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

namespace alloc = base_core::alloc;
using base_core::num::u128;

namespace {

TEST(Alloc, RequestsNoMemoryCanHoldAreRefused) {
  const u128 too_many = u128{1} << 100;
  std::vector<float> v{1.0F, 2.0F};
  EXPECT_FALSE(alloc::reserve(v, too_many));
  EXPECT_FALSE(alloc::resize(v, too_many));
  // Widened to u128 first, so that the + 1 cannot wrap.
  EXPECT_FALSE(alloc::resize(v, u128{v.max_size()} + 1));
  EXPECT_EQ(v, (std::vector<float>{1.0F, 2.0F}));  // left as it was
  EXPECT_EQ(alloc::scratch<float>(too_many), nullptr);
  // With a 64-bit size_t this is 2^62 floats, whose byte count of 2^64 would wrap to 0.
  EXPECT_EQ(alloc::scratch<float>(std::numeric_limits<std::size_t>::max() / sizeof(float) + 1), nullptr);
}

TEST(Alloc, PossibleRequestsAreMet) {
  std::vector<float> v{1.0F};
  ASSERT_TRUE(alloc::reserve(v, 100));
  EXPECT_GE(v.capacity(), 100U);
  // The fill value goes to the new elements; 1.0 stays.
  ASSERT_TRUE(alloc::resize(v, 3, 7.0F));
  EXPECT_EQ(v, (std::vector<float>{1.0F, 7.0F, 7.0F}));
  ASSERT_TRUE(alloc::resize(v, 4));
  EXPECT_EQ(v.back(), 0.0F);
  EXPECT_NE(alloc::scratch<float>(16), nullptr);
}

TEST(Alloc, AttemptAnswersForAllocationFailuresOnly) {
  EXPECT_TRUE(alloc::attempt([] {}));
  EXPECT_FALSE(alloc::attempt([] { throw std::bad_alloc(); }));
  // std::vector throws length_error beyond max_size(), so it counts as an allocation failure.
  EXPECT_FALSE(alloc::attempt([] { throw std::length_error("too long"); }));
  EXPECT_THROW(alloc::attempt([] { throw std::runtime_error("other"); }), std::runtime_error);
}

}  // namespace
