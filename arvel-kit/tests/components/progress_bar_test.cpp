/*
 * Drives the progress bar frame by frame and compares the recorded rectangles, texts,
 * accessibility node and repaint request with computed values. BarFixture keeps one context across
 * frames, so calling frame() again after changing the fraction exercises the glide, while a fresh
 * fixture starts settled. The checks index the rectangles in paint order: track first, then halo,
 * fill, sheen and leading edge where they exist. Theme colours are read after a frame, because
 * KitFrame fills in its theme while one runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "arvel_kit/components/progress_bar.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "kit_frame.hpp"

namespace arvel_kit {
namespace {

using gui_core::Rect;
using gui_core::RectShape;
using testing::KitFrame;
using testing::of_kind;
using testing::white_at;

// A bar in a region 200 points wide at the origin.
struct BarFixture {
  explicit BarFixture(Appearance a = Appearance::Dark, bool reduced = false) : kf(a, reduced) {
    options.id = gui_core::Id::from_str("uk-download-bar");
    options.height = 6.0f;
  }
  KitFrame kf;
  ProgressBarOptions options;
  bool enabled = true;
  gui_core::Response bar;

  gui_core::FrameOutput& frame() {
    return kf.idle([&](gui_core::Ui& root) {
      root.child({{0, 0}, {200, 100}}, [&](gui_core::Ui& ui) {
        ui.enabled_scope(enabled, [&](gui_core::Ui& scope) { bar = progress_bar::show(scope, options); });
      });
    });
  }
  std::vector<RectShape> rects() const { return of_kind<RectShape>(kf.shapes()); }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    // Texts come in paint order, which puts the value or percentage ahead of the label.
    for (const auto& t : of_kind<gui_core::TextShape>(kf.shapes())) out.push_back(t.galley->text);
    return out;
  }
};

TEST(ProgressBarFill, DeterminateFractionsOnA200By6Bar) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float fraction;
    float fill_width;  // 0: only the track
  };
  // The fill is the fraction times 200, but once painted it is at least as wide as the bar is
  // high: 0.005 gives 1 point and is drawn 6 wide. 1.7 is cut to the full 200, while negative, NaN
  // and infinite fractions leave the track alone, so infinity does not count as a full bar.
  const Case cases[] = {
      {0.0f, 0},   {0.001f, 0},  // 0.2 points of fill: not painted
      {0.005f, 6},                // a full round cap
      {0.5f, 100}, {1.0f, 200}, {1.7f, 200}, {-0.3f, 0}, {nan, 0}, {inf, 0},
  };
  for (const auto& c : cases) {
    BarFixture f;
    f.options.fraction = c.fraction;
    f.frame();
    const Theme& t = f.kf.theme;
    const auto rects = f.rects();
    ASSERT_FALSE(rects.empty()) << c.fraction;
    EXPECT_EQ(rects[0].rect, (Rect{{0, 0}, {200, 6}})) << c.fraction;
    EXPECT_EQ(rects[0].radius, gui_core::CornerRadius::same(3));
    EXPECT_EQ(rects[0].fill, color::mix(t.surface, t.border, 0.42f));
    if (c.fill_width == 0) {
      EXPECT_EQ(rects.size(), 1u) << c.fraction;
      continue;
    }
    // The halo, then the fill; a settled bar has no sheen.
    ASSERT_EQ(rects.size(), 3u) << c.fraction;
    const Rect fill{{0, 0}, {c.fill_width, 6}};
    EXPECT_EQ(rects[1].rect, fill.expand(1.5f));
    EXPECT_EQ(rects[1].radius, gui_core::CornerRadius::same(5));
    EXPECT_EQ(rects[1].fill, color::scale_linear(t.accent, 0.18f));
    EXPECT_EQ(rects[2].rect, fill) << c.fraction;
    EXPECT_EQ(rects[2].fill, t.accent);
    EXPECT_EQ(f.kf.out.repaint_after, std::nullopt) << "nothing moves";
  }
}

TEST(ProgressBarFill, ToneColoursAndNoHaloOnThinBars) {
  // Members of Theme are named here rather than colours, since the fixture's theme is filled in by
  // drawing; the role is resolved against kf.theme after the frame.
  const std::pair<Tone, Color32 Theme::*> tones[] = {{Tone::Neutral, &Theme::text_muted},
                                                     {Tone::Info, &Theme::accent},
                                                     {Tone::Success, &Theme::success},
                                                     {Tone::Warning, &Theme::warning},
                                                     {Tone::Danger, &Theme::danger}};
  for (const auto& [tone, role] : tones) {
    BarFixture f(Appearance::Light);
    f.options.fraction = 0.5f;
    f.options.height = 4.0f;
    f.options.tone = tone;
    f.frame();
    const auto rects = f.rects();
    ASSERT_EQ(rects.size(), 2u) << "track and fill, no halo below 5 points";
    EXPECT_EQ(rects[0].fill, color::mix(f.kf.theme.surface, f.kf.theme.border, 0.48f));
    EXPECT_EQ(rects[1].fill, f.kf.theme.*role) << static_cast<int>(tone);
    EXPECT_EQ(rects[1].radius, gui_core::CornerRadius::same(2));
  }
}

TEST(ProgressBarFill, AJumpGlidesWithASheenThatStopsOnceSettled) {
  BarFixture f;
  f.options.fraction = 0.3f;
  f.frame();
  // The first frame settled at 0.3, which is 60 points. The new target is 0.6 * 200 = 120, so a
  // fill strictly between the two shows the glide still under way after two frames of 1/60 s.
  f.options.fraction = 0.6f;
  f.frame();
  f.frame();
  auto rects = f.rects();
  ASSERT_EQ(rects.size(), 5u) << "track, halo, fill, sheen, leading edge";
  const Rect fill = rects[2].rect;
  EXPECT_GT(fill.width(), 60.0f);
  EXPECT_LT(fill.width(), 120.0f);
  const auto shapes = f.kf.shapes();
  EXPECT_EQ(shapes[shapes.size() - 2].clip, fill) << "the sheen stays inside the fill";
  EXPECT_EQ(rects[3].fill, white_at(64));
  EXPECT_EQ(rects[4].fill, white_at(90));
  EXPECT_EQ(rects[4].rect, (Rect{{fill.max.x - 4, 0}, fill.max}));
  EXPECT_TRUE(f.kf.out.repaint_after.has_value());
  const float sheen_x = rects[3].rect.min.x;
  f.frame();
  EXPECT_NE(f.rects()[3].rect.min.x, sheen_x) << "the sheen moves";
  // Ten steps of 1/60 s add about 0.167 s to the time already spent, so the glide has ended and
  // the sheen, the leading edge and the repaint request are gone.
  for (int i = 0; i < 10; ++i) f.frame();  // 0.14 s have passed
  rects = f.rects();
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_FLOAT_EQ(rects[2].rect.max.x, 120.0f);
  EXPECT_EQ(f.kf.out.repaint_after, std::nullopt);
}

TEST(ProgressBarFill, ReducedMotionJumpsWithoutASheen) {
  BarFixture f(Appearance::Dark, true);
  f.options.fraction = 0.3f;
  f.frame();
  f.options.fraction = 0.6f;
  f.frame();
  const auto rects = f.rects();
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_FLOAT_EQ(rects[2].rect.max.x, 120.0f);
  EXPECT_EQ(f.kf.out.repaint_after, std::nullopt);
}

TEST(ProgressBarBusy, StillInTheMiddleWithReducedMotionOrDisabledElseMoving) {
  struct Case {
    bool reduced;
    bool enabled;
    bool moving;
  };
  for (const auto& c : {Case{true, true, false}, Case{false, false, false}, Case{false, true, true}}) {
    BarFixture f(Appearance::Dark, c.reduced);
    f.enabled = c.enabled;
    f.options.indeterminate = true;
    f.options.fraction = 0.9f;  // ignored while busy
    f.frame();
    f.frame();
    auto fill = f.rects().back().rect;
    // 30 % of 200 is 60 points, centred from 70 to 130; the fraction of 0.9 would have given 180.
    if (!c.moving) {
      EXPECT_EQ(fill, (Rect{{70, 0}, {130, 6}})) << "the middle 30 %";
      EXPECT_EQ(f.kf.out.repaint_after, std::nullopt);
      continue;
    }
    EXPECT_EQ(f.kf.out.repaint_after, 0.016);
    for (int i = 0; i < 20; ++i) f.frame();
    EXPECT_NE(f.rects().back().rect, fill);
    EXPECT_LE(f.rects().back().rect.max.x, 200.0f);
  }
}

TEST(ProgressBarHeader, PercentValueTextAndLabel) {
  struct Case {
    CatalogLanguage language;
    float fraction;
    std::optional<std::string> value_text;
    bool indeterminate;
    std::vector<std::string> texts;
  };
  // 0.125 is 12.5 %, rounded up to 13; German puts a no-break space before the sign. An explicit
  // value text replaces the percentage even though show_percent is on, and a fraction of -1 reads
  // as 0%.
  const Case cases[] = {
      {CatalogLanguage::En, 0.125f, std::nullopt, false, {"13%", "Download"}},
      {CatalogLanguage::De, 0.125f, std::nullopt, false, {"13\u00A0%", "Download"}},
      {CatalogLanguage::En, 0.125f, "3.2 of 9 MB", false, {"3.2 of 9 MB", "Download"}},
      {CatalogLanguage::En, -1.0f, std::nullopt, false, {"0%", "Download"}},
      {CatalogLanguage::En, 0.4f, std::nullopt, true, {"Download"}},  // busy: no percentage
  };
  for (const auto& c : cases) {
    BarFixture f;
    i18n::store_active_language(f.kf.ctx, c.language);
    f.options.label = "Download";
    f.options.value_text = c.value_text;
    f.options.fraction = c.fraction;
    f.options.indeterminate = c.indeterminate;
    f.options.show_percent = true;
    f.frame();
    EXPECT_EQ(f.texts(), c.texts);
    // The response covers the bar without its header: it starts at 16 + 5 = 21 and is 6 high, so
    // it ends at 27. A busy bar with a label keeps the same offset.
    EXPECT_EQ(f.bar.rect, (Rect{{0, 21}, {200, 27}})) << "a 16-point header and 5 points of spacing";
  }
}

TEST(ProgressBarHeader, ALongLabelIsCutToOneRow) {
  BarFixture f;
  f.options.label = "Downloading the separation model for the drum stem, please wait";
  f.options.value_text = "12 MB";
  f.frame();
  const auto texts = of_kind<gui_core::TextShape>(f.kf.shapes());
  ASSERT_EQ(texts.size(), 2u);
  const auto& label = *texts[1].galley;
  EXPECT_EQ(label.rows.size(), 1u);
  EXPECT_TRUE(label.text.ends_with("\u2026"));
  // The label's right end must stay 8 points left of the value text, with half a point of
  // tolerance.
  EXPECT_LE(texts[1].pos.x + label.size().x, texts[0].pos.x - 8.0f + 0.5f) << "clear of the value text";
}

TEST(ProgressBarA11y, DeterminateBarsReportTheRoundedPercentage) {
  for (const bool busy : {false, true}) {
    BarFixture f;
    // Accessibility has to be on before the frame, as the nodes are read back from what that frame
    // reported. 0.456 becomes 46, and a busy bar has no value.
    f.kf.ctx.set_a11y_active(true);
    f.options.label = "Download";
    f.options.fraction = 0.456f;
    f.options.indeterminate = busy;
    f.frame();
    const auto& nodes = f.kf.ctx.a11y_nodes();
    ASSERT_TRUE(nodes.contains(f.bar.id));
    const auto& node = nodes.at(f.bar.id);
    EXPECT_EQ(node.role, gui_core::A11yRole::ProgressIndicator);
    EXPECT_EQ(node.label, "Download");
    EXPECT_EQ(node.value, busy ? std::nullopt : std::optional<double>(46.0));
  }
}

TEST(ProgressBarPercent, RoundsHalfAwayAndSaturates) {
  // 0.125 is exact in binary, so 12.5 is a true tie; rounding half to even would give 12.
  EXPECT_EQ(progress_bar::percent(0.125f), 13u);
  EXPECT_EQ(progress_bar::percent(-0.5f), 0u);
  EXPECT_EQ(progress_bar::percent(std::numeric_limits<float>::quiet_NaN()), 0u);
  // 1e9 is 1e11 percent, beyond the 4294967295 that 32 unsigned bits hold, so the result stops
  // there; percent itself does not cut at 100.
  EXPECT_EQ(progress_bar::percent(1e9f), std::numeric_limits<std::uint32_t>::max());
}

}  // namespace
}  // namespace arvel_kit
