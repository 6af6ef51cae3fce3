/*
 * Checks which version strings parse accepts and how compare orders the parsed results, including
 * build metadata as the final tie-breaker.
 */
#include "update_kit/semver.hpp"

#include <gtest/gtest.h>

namespace {

using update_kit::semver::compare;
using update_kit::semver::parse;

TEST(Semver, ParsesOnlyWellFormedVersions) {
  // Leading zeros are allowed in build metadata (007) but not elsewhere. The last entry has the
  // largest 64-bit unsigned number, and one more must be rejected below.
  for (const char* good : {"0.1.13", "1.2.3-beta.1", "1.2.3-0.a-b", "1.2.3+build.007", "1.2.3-rc.1+sha.5114f85",
                           "18446744073709551615.0.0"})
    EXPECT_TRUE(parse(good).has_value()) << good;
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "v1.2.3", "1.2.3-", "1.2.3+",
                          "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", "1.2.3+a+b", " 1.2.3", "1.2.-3",
                          "18446744073709551616.0.0"})
    EXPECT_FALSE(parse(bad).has_value()) << bad;
}

TEST(Semver, OrdersByCoreThenPreReleaseThenBuild) {
  // Each version sorts strictly before the next one.
  const char* ordered[] = {"0.1.9",        "0.1.13-alpha", "0.1.13-alpha.1", "0.1.13-alpha.beta", "0.1.13-beta",
                           "0.1.13-beta.2", "0.1.13-beta.11", "0.1.13-rc.1",  "0.1.13",            "0.1.13+1",
                           "0.1.13+2",     "0.1.13+10",    "0.1.13+a",       "0.1.14",            "0.2.0",
                           "1.0.0"};
  // Neighbours are compared in both directions, so a misplaced entry fails. Numeric parts order by
  // value: beta.2 comes before beta.11, and +2 before +10.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    const auto a = parse(ordered[i]);
    const auto b = parse(ordered[i + 1]);
    // Both must have parsed before they are dereferenced below.
    ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
    EXPECT_TRUE(compare(*a, *b) < 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_TRUE(compare(*b, *a) > 0) << ordered[i + 1] << " > " << ordered[i];
  }
  EXPECT_TRUE(compare(*parse("1.2.3-rc.1+x"), *parse("1.2.3-rc.1+x")) == 0);
}

}  // namespace
