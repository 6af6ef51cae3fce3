// The context is the UI thread's alone and takes no lock; the font builder
// thread shares only the atlas manager with it. Frames that keep laying out
// and painting text while rebuilds run on the builder thread must not race
// with it (this program also runs under ThreadSanitizer), and what was laid
// out before a rebuild is laid out again with the atlas that follows it.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "dejavu_fonts.hpp"
#include "gui_core/headless.hpp"
#include "gui_core/ui.hpp"

namespace gui_core {
namespace {

constexpr FontId kBody{14.0f, FontFamily::Proportional};

TEST(FontAtlasRebuild, FramesGoOnWhileTheBuilderThreadBakesNewGlyphs) {
  const auto fonts = testing::dejavu_fonts(kBody);
  ASSERT_TRUE(fonts.has_value()) << "fonts-dejavu-core is one of the project's packages";
  const FontDefinitions& defs = *fonts;

  Context ctx;
  std::atomic<int> wakes{0};
  ctx.set_font_atlas_wake([&wakes] { wakes.fetch_add(1); });
  ctx.set_fonts(defs);
  ASSERT_TRUE(ctx.wait_for_fonts().has_value());
  headless::Script s{ctx};

  // Each text brings glyphs the atlas has not baked, so each may start a
  // rebuild while the frames go on; sizes not baked yet start one too.
  const std::vector<std::string> texts{"Ωμέγα", "Привет", "Καλημέρα", "Спасибо", "Ψυχή"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    s.idle([&](Ui& ui) {
      Painter p = ui.painter();
      for (std::size_t j = 0; j <= i; ++j) {
        p.text({10.0f, 20.0f * static_cast<float>(j)}, texts[j], kBody, Color32::white());
        p.text({200.0f, 20.0f * static_cast<float>(j)}, texts[j], {11.0f + static_cast<float>(i), kBody.family},
               Color32::white());
      }
    });
  }
  // More frames while a rebuild runs: a condition, bounded by a count.
  for (int i = 0; i < 100000 && ctx.font_atlas_stats().rebuilding; ++i) {
    s.idle([&](Ui& ui) {
      for (const auto& t : texts) ui.painter().text({10.0f, 10.0f}, t, kBody, Color32::white());
    });
  }
  for (int i = 0; i < 10 && ctx.font_atlas_stats().rebuilding; ++i) ASSERT_TRUE(ctx.wait_for_fonts().has_value());
  ASSERT_FALSE(ctx.font_atlas_stats().rebuilding);
  EXPECT_GT(wakes.load(), 0) << "the builder thread told the UI thread";
  for (char32_t c : {U'Ω', U'П', U'Ψ'}) EXPECT_TRUE(ctx.font_has_glyph(kBody, c)) << static_cast<unsigned>(c);

  // Laid out with the atlas in use now, as a context that had it from the
  // start lays them out.
  Context fresh;
  fresh.set_fonts(defs);
  ASSERT_TRUE(fresh.wait_for_fonts().has_value());
  for (const auto& t : texts) fresh.prepare_text(t);
  for (int i = 0; i < 10 && fresh.font_atlas_stats().rebuilding; ++i) ASSERT_TRUE(fresh.wait_for_fonts().has_value());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(ctx.layout_no_wrap(texts[i], kBody, Color32::white())->size().x,
              fresh.layout_no_wrap(texts[i], kBody, Color32::white())->size().x)
        << texts[i];
  }
}

}  // namespace
}  // namespace gui_core
