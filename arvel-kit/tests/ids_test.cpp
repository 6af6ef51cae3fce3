#include <gtest/gtest.h>

#include "arvel_kit/animation/transition.hpp"
#include "arvel_kit/primitives/state.hpp"

namespace arvel_kit {
namespace {

// The kit's ids are keys of per-id memory and of the saved state
// ("arvel.language.selection" must be found again after a restart): the
// same texts and salts give these values in every build and run.
TEST(KitIds, GoldenTable) {
  const Id sheet = Id::from_str("tbx-startup");
  struct Case {
    const char* what;
    Id id;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"arvel-theme", Id::from_str("arvel-theme"), 0xf6d4f020c66137aeULL},
      {"arvel.language.active", Id::from_str("arvel.language.active"), 0x434a01fd712849b9ULL},
      {"arvel.language.selection", Id::from_str("arvel.language.selection"), 0xfe94a774b51b8cc1ULL},
      {"kestrune-window-controls-rect", Id::from_str("kestrune-window-controls-rect"), 0x49436d82897dd2dfULL},
      {"window control 1", kit_glue::hash_str_default("kestrune-window-control", 1), 0x6bf6630400186670ULL},
      {"sheet/dk-entrance", sheet.with("dk-entrance"), 0x0cdea73e7366d941ULL},
      {"sheet/decision", sheet.with("decision"), 0xbf7632239ee66545ULL},
      {"button/hover/arvel-transition", Id::from_str("tbx-open").with("hover").with(transition::kSalt), 0x6a5e980ca5b53748ULL},
      {"u64 child", kit_glue::id_with_u64(Id::from_str("tbx-split"), 3), 0xc29840d1379abd2bULL},
      {"recent 2", kit_glue::id_with_str_index(sheet, "recent", 2), 0x5147c9997925bd8cULL},
      {"dk-sc-row 1 4", kit_glue::id_with_str_indices(Id::from_str("tbx-shortcuts"), "dk-sc-row", 1, 4), 0x9707c04cff923e8dULL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.id.value, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace arvel_kit
