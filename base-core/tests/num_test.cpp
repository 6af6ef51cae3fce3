/*
 * Pins the edge behaviour of the numeric helpers: rounding, casts from floating point to integers,
 * integer arithmetic that saturates or reports overflow, and the handling of NaN. The tests share
 * three extreme values and otherwise stand alone. The tables stream their input into the failure
 * message, so that a failing row can be told from the others.
 */
#include "base_core/num.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace num = base_core::num;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(Num, RoundsHalvesAwayFromZero) {
  const struct {
    double in, out;
  } cases[] = {{2.5, 3}, {-2.5, -3}, {0.5, 1}, {-0.5, -1}, {1.4999, 1}, {127.5, 128}};
  for (const auto& c : cases) EXPECT_EQ(num::round_half_away(c.in), c.out) << c.in;
}

TEST(Num, SaturatingCastToUnsigned) {
  const struct {
    double in;
    std::uint64_t out;
  } cases[] = {{kNaN, 0}, {-1.0, 0}, {-kInf, 0}, {0.9, 0}, {41.99, 41}, {1.8446744073709552e19, kMax}, {kInf, kMax}};
  // The cast truncates toward zero, so 41.99 gives 41, and NaN gives 0. The double
  // 1.8446744073709552e19 is exactly 2^64, one more than kMax, so it has to clamp.
  for (const auto& c : cases) EXPECT_EQ(num::saturating_cast<std::uint64_t>(c.in), c.out) << c.in;
  EXPECT_EQ(num::saturating_cast<std::uint8_t>(300.0), 255);
  EXPECT_EQ(num::saturating_cast<std::uint8_t>(255.9F), 255);
  EXPECT_EQ(num::saturating_cast<std::uint32_t>(4294967296.0), 4294967295U);
}

TEST(Num, SaturatingCastToSigned) {
  EXPECT_EQ(num::saturating_cast<std::int64_t>(kNaN), 0);
  EXPECT_EQ(num::saturating_cast<std::int64_t>(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(num::saturating_cast<std::int64_t>(1e300), std::numeric_limits<std::int64_t>::max());
  // Rounding comes before the cast: truncation alone would give -2 here.
  EXPECT_EQ(num::round_to<std::int64_t>(-2.5), -3);
}

TEST(Num, SaturatingAndCheckedArithmetic) {
  EXPECT_EQ(num::saturating_add(kMax, 1), kMax);
  EXPECT_EQ(num::saturating_sub(3, 5), 0U);
  EXPECT_EQ(num::saturating_mul(kMax / 2, 3), kMax);
  EXPECT_EQ(num::saturating_add_signed(100, -250), 0U);
  EXPECT_EQ(num::saturating_add_signed(kMax - 1, 5), kMax);
  // The smallest int64 has no positive counterpart in its own type, so negating it there would
  // overflow. 2^64-1 less 2^63 leaves 2^63-1, which is kMax / 2.
  EXPECT_EQ(num::saturating_add_signed(kMax, std::numeric_limits<std::int64_t>::min()), kMax / 2);
  EXPECT_EQ(num::checked_add(kMax, 1), std::nullopt);
  EXPECT_EQ(num::checked_add(1, 2), 3U);
  EXPECT_EQ(num::checked_sub(1, 2), std::nullopt);
  EXPECT_EQ(num::checked_mul(1ULL << 32, 1ULL << 32), std::nullopt);
}

TEST(Num, NanAwareMinMaxAndClamp) {
  EXPECT_EQ(num::max_ignore_nan(kNaN, 2.0), 2.0);
  EXPECT_EQ(num::min_ignore_nan(3.0, kNaN), 3.0);
  // NaN compares unequal even to itself, so EXPECT_EQ can't check this result.
  EXPECT_TRUE(std::isnan(num::max_ignore_nan(kNaN, kNaN)));
  EXPECT_TRUE(std::isnan(num::clamp_pass_nan(kNaN, 0.0, 1.0)));
  EXPECT_EQ(num::clamp_pass_nan(7.0, 0.0, 1.0), 1.0);
  EXPECT_FALSE(num::is_finite(kInf));
  EXPECT_FALSE(num::is_finite(kNaN));
  EXPECT_TRUE(num::is_finite(-0.0));
}

}  // namespace
