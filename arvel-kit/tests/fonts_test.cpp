/*
 * Checks the kit's fonts in a real Context, from raw bytes to glyphs ready for drawing. Font bytes
 * become checked FontData, install and register_music_font arrange named fonts into families, and
 * text selects them through a FontId of size and family. Glyphs are baked into an atlas that is
 * rebuilt when new text or sizes turn up, so tests call wait_for_fonts before they read metrics or
 * atlas counts. Fonts that may be absent, the CJK one and DejaVu Sans, are handled by a condition
 * or a skip.
 */
#include "arvel_kit/fonts.hpp"

#include <gtest/gtest.h>

#include "arvel_kit/cjk_font.hpp"
#include "gui_core/headless.hpp"

namespace arvel_kit::fonts {
namespace {

using gui_core::FontFamily;
using gui_core::FontId;

// Works on a copy of the definitions, so the lookup by operator[] cannot alter the context.
std::vector<std::string> family(const gui_core::Context& ctx, FontFamily f) {
  auto d = ctx.font_definitions();
  return d.families[f];
}

TEST(Fonts, InterInstancesExistAtTheThreeWeightsOnly) {
  std::vector<std::span<const std::uint8_t>> seen;
  for (float w : {400.0f, 500.0f, 600.0f}) {
    auto d = inter_instance(w);
    ASSERT_TRUE(d) << w;
    // 2478 / 2048 is about 1.21: the height of a row for each unit of em size.
    EXPECT_NEAR(d->size_ratio, (1984.0 + 494.0) / 2048.0, 1e-4) << "ascender - descender over the em";
    // Each instance must differ in its bytes from those before it, so one font served under three
    // weights would fail.
    for (auto s : seen) EXPECT_FALSE(std::equal(s.begin(), s.end(), d->bytes.begin(), d->bytes.end()));
    seen.push_back(d->bytes);
  }
  // A weight between two instances is refused, not rounded to the nearest.
  EXPECT_FALSE(inter_instance(450.0f));
  EXPECT_FALSE(inter_instance(0.0f));
}

TEST(Fonts, FontDataIsCheckedBeforeItCanBeRegistered) {
  EXPECT_FALSE(gui_core::FontData::own({})) << "no empty font data";
  // Starts with OTTO, the signature of OpenType fonts with CFF outlines, so a check of the first
  // four bytes alone would let it through.
  const std::string text = "OTTO but not really a font at all, just text";
  EXPECT_FALSE(gui_core::FontData::own(std::vector<std::uint8_t>(text.begin(), text.end())));
  auto bravura = gui_core::FontData::borrow(bravura_bytes());
  ASSERT_TRUE(bravura);
  EXPECT_NEAR(bravura->size_ratio, 4.024, 1e-3);
  // The CJK font can be absent, in which case its bytes are empty and there is nothing to measure.
  if (!cjk_font::bytes().empty()) {
    auto cjk = gui_core::FontData::borrow(cjk_font::bytes(), cjk_font::face_index(cjk_font::bytes(), 1));
    ASSERT_TRUE(cjk);
    EXPECT_NEAR(cjk->size_ratio, 1.448, 1e-3);
  }
}

TEST(Fonts, TheMusicFontHasEveryScoreGlyphAndItsFamilyNoOtherFont) {
  auto missing = gui_core::missing_code_points(bravura_bytes(), 0, score_code_points());
  // Two separate results: the optional tells whether the font could be examined, and the list
  // inside it, when empty, that no glyph is missing.
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty()) << std::hex << (missing->empty() ? 0u : unsigned(missing->front()));
  auto inter = inter_instance(400.0f);
  ASSERT_TRUE(inter);
  auto in_inter = gui_core::missing_code_points(inter->bytes, 0, score_code_points());
  ASSERT_TRUE(in_inter);
  // Inter draws its own shapes at some of these private-use points, so the
  // music family must hold Bravura alone.
  EXPECT_LT(in_inter->size(), score_code_points().size());
  gui_core::Context ctx;
  ASSERT_TRUE(install(ctx));
  ASSERT_TRUE(register_music_font(ctx));
  EXPECT_EQ(family(ctx, music_family()), std::vector<std::string>{std::string(kMusic)});
}

TEST(Fonts, InstallBuildsTheFamiliesInOrderAndMovesBothStyleSlots) {
  gui_core::Context ctx;
  const auto before = ctx.style_slots();
  ASSERT_TRUE(install(ctx));
  ASSERT_TRUE(register_music_font(ctx));
  const bool cjk = !cjk_font::bytes().empty();
  auto prop = family(ctx, FontFamily::Proportional);
  ASSERT_FALSE(prop.empty());
  EXPECT_EQ(prop.front(), kInterRegular);
  // Compares two truths: the CJK font ends the list exactly when its bytes are present.
  EXPECT_EQ(prop.back() == kCjk, cjk);
  const std::vector<std::string> stock = gui_core::FontDefinitions::stock().families[FontFamily::Proportional];
  ASSERT_FALSE(stock.empty());
  for (FontFamily f : {button_family(), emphasis_family()}) {
    auto list = family(ctx, f);
    // The expected order is the family's own Inter instance, then the stock proportional fonts
    // under the fallback prefix, then CJK if present. Stock fonts a and b give four entries:
    // Inter, prefixed a, prefixed b, CJK. Order matters because an earlier font is preferred for a
    // glyph that several have.
    std::vector<std::string> want = {std::string(f == button_family() ? kInterButton : kInterEmphasis)};
    for (const auto& s : stock) want.push_back(std::string(kFallbackPrefix) + s);
    if (cjk) want.emplace_back(kCjk);
    EXPECT_EQ(list, want) << gui_core::font_family_name(f);
  }
  auto mono = family(ctx, FontFamily::Monospace);
  EXPECT_EQ(!mono.empty() && mono.back() == kCjk, cjk);
  EXPECT_EQ(family(ctx, music_family()), std::vector<std::string>{std::string(kMusic)});
  EXPECT_EQ(music_family(), FontFamily::Music);

  const auto after = ctx.style_slots();
  // Dark and light are both checked: only the families of the button and heading styles may
  // change, while sizes, body text and visuals stay as they were.
  for (auto [old, now] : {std::pair{before.dark, after.dark}, std::pair{before.light, after.light}}) {
    EXPECT_EQ(now->text_styles.button.family, button_family());
    EXPECT_EQ(now->text_styles.heading.family, emphasis_family());
    EXPECT_EQ(now->text_styles.button.size, old->text_styles.button.size);
    EXPECT_EQ(now->text_styles.heading.size, old->text_styles.heading.size);
    EXPECT_EQ(now->text_styles.body, old->text_styles.body);
    EXPECT_EQ(now->visuals, old->visuals);
  }
}

TEST(Fonts, SizesAreEmSizesAndHeadingsFollowTheOverride) {
  gui_core::Context ctx;
  ASSERT_TRUE(install(ctx));
  ASSERT_TRUE(ctx.wait_for_fonts());
  ASSERT_TRUE(ctx.fonts_installed());
  const float ratio = inter_instance(400.0f)->size_ratio;
  for (float em : {11.0f, 13.0f, 14.0f}) {
    // At 13 em the row is 13 * 2478 / 2048, about 15.73 high.
    EXPECT_NEAR(ctx.row_height({em, FontFamily::Proportional}), em * ratio, 1e-3) << em;
  }
  EXPECT_GT(ctx.layout_no_wrap("Transcribe", {13.0f, button_family()}, {})->size().x, 30.0f);
  // The baseline lies the font's ascender below a row's top, at any size once baked.
  ctx.layout_no_wrap("Baseline", {40.0f, FontFamily::Proportional}, {});
  // The layout just above is the first use of size 40, so its real metrics are there only after
  // this wait.
  ASSERT_TRUE(ctx.wait_for_fonts());
  for (float em : {11.0f, 40.0f}) {
    // Gives 38.75 at size 40 and about 10.66 at 11; the tolerance of 0.6 leaves room for an ascent
    // rounded to a whole number.
    EXPECT_NEAR(ctx.font_ascent({em, FontFamily::Proportional}), em * 1984.0f / 2048.0f, 0.6f) << em;
  }
  gui_core::headless::Script script{ctx};
  script.idle([&](gui_core::Ui& ui) {
    EXPECT_EQ(heading_font_id(ui, 20.0f), (FontId{20.0f, emphasis_family()}));
    auto s = std::make_shared<gui_core::Style>(ui.style());
    // The override names size 9, yet the heading below keeps 20: only the family is taken from it.
    s->override_font = FontId{9.0f, FontFamily::Monospace};
    ui.child_with_style(ui.max_rect(), s, [](gui_core::Ui& c) {
      EXPECT_EQ(heading_font_id(c, 20.0f), (FontId{20.0f, FontFamily::Monospace}));
    });
  });
}

TEST(Fonts, NewTextGetsItsGlyphsFromARebuildAndAbsentGlyphsDoNotLoop) {
  gui_core::Context ctx;
  ASSERT_TRUE(install(ctx));
  ASSERT_TRUE(ctx.wait_for_fonts());
  const auto first = ctx.font_atlas_stats();
  // Generations count the bakes and are followed to the end of the test: 1 after install, 2 for
  // the Greek and Cyrillic words, 3 for the size 27, 4 for the character no font has.
  EXPECT_EQ(first.generation, 1u);
  EXPECT_FALSE(first.rebuilding);
  gui_core::headless::Script script{ctx};
  const std::string words = "Ωμέγα — Привет";
  script.idle([&](gui_core::Ui& ui) { ui.painter().text({10, 10}, words, {13.0f, FontFamily::Proportional}, {}); });
  ASSERT_TRUE(ctx.wait_for_fonts());
  const auto second = ctx.font_atlas_stats();
  EXPECT_EQ(second.generation, 2u);
  EXPECT_GT(second.glyphs, first.glyphs);
  // A new size of a known family is baked too.
  script.idle([&](gui_core::Ui& ui) { ui.painter().text({10, 10}, "big", {27.0f, FontFamily::Proportional}, {}); });
  ASSERT_TRUE(ctx.wait_for_fonts());
  EXPECT_EQ(ctx.font_atlas_stats().faces, second.faces + 1);
  // A character no font has is asked for once.
  const std::string none = "\xEF\xBF\xBE";  // U+FFFE, a noncharacter
  // The first round causes generation 4. The second draws the same text and must cause none, or an
  // absent glyph would trigger rebuilds forever.
  for (int i = 0; i < 2; ++i) {
    script.idle([&](gui_core::Ui& ui) { ui.painter().text({10, 10}, none, {13.0f, FontFamily::Proportional}, {}); });
    ASSERT_TRUE(ctx.wait_for_fonts());
  }
  EXPECT_EQ(ctx.font_atlas_stats().generation, 4u);
  // Mixes glyphs already baked with the one known to be absent, so nothing is left to ask for.
  script.idle([&](gui_core::Ui& ui) { ui.painter().text({10, 10}, words + none, {13.0f, FontFamily::Proportional}, {}); });
  EXPECT_FALSE(ctx.font_atlas_stats().rebuilding);
}

TEST(Fonts, TextThatArrivesDuringARebuildGetsTheNextOne) {
  gui_core::Context ctx;
  ASSERT_TRUE(install(ctx));
  ASSERT_TRUE(ctx.wait_for_fonts());
  gui_core::headless::Script script{ctx};
  const FontId body{13.0f, FontFamily::Proportional};
  script.idle([&](gui_core::Ui& ui) {
    ui.painter().text({10, 10}, "Ωμέγα", body, {});
    ui.painter().text({10, 30}, "Привет", body, {});  // the first rebuild is running by now
  });
  // Bounded at three rounds, so a rebuild that kept starting again would fail the last check
  // instead of hanging the test.
  for (int i = 0; i < 3 && ctx.font_atlas_stats().rebuilding; ++i) ASSERT_TRUE(ctx.wait_for_fonts());
  ASSERT_TRUE(ctx.wait_for_fonts());
  // One letter from the first text and two from the second, which came too late for the first
  // rebuild.
  for (char32_t c : {U'Ω', U'П', U'т'}) EXPECT_TRUE(ctx.font_has_glyph(body, c)) << unsigned(c);
  EXPECT_FALSE(ctx.font_atlas_stats().rebuilding);
}

TEST(Fonts, ButtonSymbolsThatInterLacksComeFromTheStockFallbacks) {
  const auto stock = gui_core::FontDefinitions::stock();
  if (!stock.font_data.contains("dejavu-sans")) GTEST_SKIP() << "DejaVu Sans is not installed";
  auto inter = inter_instance(500.0f);
  ASSERT_TRUE(inter);
  const char32_t bolt = U'\u26A1';  // high voltage, a symbol Inter has no glyph for
  auto lacks = gui_core::missing_code_points(inter->bytes, 0, std::span(&bolt, 1));
  ASSERT_TRUE(lacks);
  // Guards the meaning of the last two checks: if Inter had the glyph, they would pass without any
  // fallback.
  ASSERT_EQ(lacks->size(), 1u) << "Inter itself draws it";
  gui_core::Context ctx;
  // No frame is drawn in this test, so the text is announced here for the bake to include the
  // symbol.
  ctx.prepare_text("\u26A1 Light");
  ASSERT_TRUE(install(ctx));
  ASSERT_TRUE(ctx.wait_for_fonts());
  EXPECT_TRUE(ctx.font_has_glyph({13.0f, button_family()}, bolt));
  EXPECT_TRUE(ctx.font_has_glyph({18.0f, emphasis_family()}, bolt));
}

}  // namespace
}  // namespace arvel_kit::fonts
