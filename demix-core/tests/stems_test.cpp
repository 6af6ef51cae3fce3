/*
 * Checks how a stem name becomes a kind. Known names must match as a whole but in any letter case,
 * "piano" and "keyboard" both become Keys, and an unknown name such as "Strings" is kept exactly
 * as given.
 */
#include "demix_core/stems.hpp"

#include <gtest/gtest.h>

using demix_core::StemKind;
using Known = StemKind::Known;

namespace {

TEST(DemixStems, KindsFromNames) {
  const struct {
    const char* name;
    StemKind kind;
  } cases[] = {{"vocals", {Known::Vocals}}, {"DRUMS", {Known::Drums}}, {"Bass", {Known::Bass}},
               {"other", {Known::Other}},   {"guitar", {Known::Guitar}}, {"keys", {Known::Keys}},
               {"Piano", {Known::Keys}},    {"keyboard", {Known::Keys}}, {"Strings", {std::string("Strings")}}};
  for (const auto& c : cases) EXPECT_EQ(StemKind::from_name(c.name), c.kind) << c.name;
  EXPECT_TRUE(StemKind::from_name("drums").is(Known::Drums));
  EXPECT_FALSE(StemKind::from_name("drum").is(Known::Drums));
}

}  // namespace
