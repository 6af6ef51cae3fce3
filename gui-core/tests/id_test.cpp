/*
 * Pins the 64-bit values of ids built from texts, integers and parent ids, and checks how salts
 * combine. An id is derived from its parent's value plus a salt, so a changed root changes the ids
 * below it. The expected constants are a contract: a hash change that breaks them also breaks
 * lookups in state saved earlier.
 */
#include <gtest/gtest.h>

#include <string>

#include "gui_core/id.hpp"

namespace gui_core {
namespace {

// Ids are keys of the saved state: the same inputs must give these values in
// every build and run.
TEST(Id, GoldenTable) {
  const Id root = Id::from_str("arvel-theme");
  struct Case {
    const char* what;
    Id id;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"root", root, 0xf6d4f020c66137aeULL},
      {"pair", Id::from_str_int("kestrune-window-control", 2), 0x3068c33f1b1da05cULL},
      {"child", root.with("hover"), 0x1bd157c183bde883ULL},
      {"u64", root.with_u64(42), 0xdc6883322a0eb1a3ULL},
      {"index", root.with_index("seg", 3), 0x469283ec19096197ULL},
      {"indices", root.with_indices("dk-sc-row", 1, 2), 0x54386739888553adULL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.id.value, c.expected) << c.what;
  }
}

// Texts too long to hash in one call are hashed in pieces, to the same values.
TEST(Id, LongTextsKeepTheirValues) {
  // The letters repeat a to z, so index 199 holds 'r'; a varied text shows up pieces that are
  // swapped or skipped, which one repeated letter could hide.
  std::string alphabet(200, ' ');
  for (std::size_t i = 0; i < alphabet.size(); ++i) alphabet[i] = static_cast<char>('a' + i % 26);
  const Id p = Id::from_str("p");
  struct Case {
    const char* what;
    Id id;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"root", Id::from_str(alphabet), 0x653e6fb7cd03a340ULL},
      {"child", p.with(alphabet), 0x1495d2b35e4c449fULL},
      {"indices", p.with_indices(alphabet, 7, 9), 0x9d255b650f7206c9ULL},
      {"child filling the buffer", p.with(std::string(144, 'e')), 0x974ecbe16beb50caULL},
      {"index just past it", p.with_index(std::string(144, 'e'), 1), 0x6697e538c500dfb2ULL},
      {"empty root", Id::from_str(""), 0xeef7b9e7cf9532e6ULL},
  };
  for (const auto& c : cases) EXPECT_EQ(c.id.value, c.expected) << c.what;
}

// Both chains in the first check spell "abc" after the parent, so they differ only if each salt is
// hashed as its own step.
TEST(Id, SaltBoundariesAndOrderMatter) {
  const Id a = Id::from_str("p");
  EXPECT_NE(a.with("ab").with("c"), a.with("a").with("bc"));
  EXPECT_NE(a.with_index("seg", 1), a.with_index("seg", 2));
  EXPECT_NE(a.with_indices("r", 1, 2), a.with_indices("r", 2, 1));
  EXPECT_NE(a.with("x"), Id::from_str("x").with("p"));
  EXPECT_EQ(a.with("x"), Id::from_str("p").with("x"));
}

}  // namespace
}  // namespace gui_core
