/*
 * Checks how a theme is mixed, resolved from a packed request, installed into a context's style
 * and read back from it. Resolve turns a request into a Theme, install writes that into the
 * context, and for_ctx or for_ui returns the theme in force there. Reconcile covers the case where
 * the style was changed after an install, by comparing the live style with the installed one. The
 * install tests share one context across their steps, so the order of those steps matters.
 */
#include <gtest/gtest.h>

#include "arvel_kit/theme.hpp"
#include "gui_core/headless.hpp"

namespace arvel_kit {
namespace {

using gui_core::Color32;

constexpr Color32 hex(std::uint32_t rgb) {
  // Takes 0xRRGGBB. Each cast keeps the low eight bits, so 0x1D213B splits into 0x1D, 0x21 and
  // 0x3B, and bits above the lowest 24 are dropped.
  return Color32::from_rgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                           static_cast<std::uint8_t>(rgb));
}

TEST(ThemeMix, RoundsHalvesUpAndIsAlwaysOpaque) {
  // Halfway between 0 and 255 is 127.5, which must become 128, or 0x80.
  EXPECT_EQ(theme::mix(hex(0x000000), hex(0xFFFFFF), 0.5f), hex(0x808080));
  // A weight of 0 keeps the first colour, yet its alpha of 20 must still come out as 255.
  EXPECT_EQ(theme::mix(Color32::from_rgba_premultiplied(10, 10, 10, 20), hex(0x0), 0.0f).a, 255);
}

TEST(ThemeDefaults, SoftAccentsMatchThePalettes) {
  // The same values stand in the Blue row of the accent table below, so the defaults and a Blue
  // request have to stay in step.
  EXPECT_EQ(theme::dark_defaults().accent_soft, hex(0x1D213B));
  EXPECT_EQ(theme::light_defaults().accent_soft, hex(0xE2E5F8));
  EXPECT_TRUE(theme::dark_defaults().dark);
  EXPECT_FALSE(theme::light_defaults().dark);
}

struct AccentCase {
  Accent accent;
  std::uint32_t dark_accent, dark_strong, dark_soft, light_accent, light_strong, light_soft;
};

TEST(ThemeResolve, AccentTable) {
  const AccentCase cases[] = {
      {Accent::Blue, 0x4F5DF0, 0x94A3FF, 0x1D213B, 0x4353FF, 0x3442D4, 0xE2E5F8},
      {Accent::Teal, 0x0F847C, 0x5EEAD4, 0x14262B, 0x0B7872, 0x085C58, 0xDEE8EC},
      {Accent::Orange, 0xCC4E12, 0xFDBA74, 0x2F1F1C, 0xC6480E, 0x9C3608, 0xEDE4E4},
      {Accent::Graphite, 0x4C505E, 0xD6DAE4, 0x1D1F27, 0x2C2F38, 0x282B34, 0xE0E2E8},
  };
  gui_core::Context ctx;
  for (const auto& c : cases) {
    const Theme d = theme::resolve(theme::make_request(Appearance::Dark, c.accent, true, false), ctx);
    EXPECT_EQ(d.accent, hex(c.dark_accent));
    EXPECT_EQ(d.accent_strong, hex(c.dark_strong));
    EXPECT_EQ(d.accent_soft, hex(c.dark_soft)) << static_cast<int>(c.accent);
    EXPECT_EQ(d.on_accent, hex(0xFFFFFF));
    const Theme l = theme::resolve(theme::make_request(Appearance::Light, c.accent, true, false), ctx);
    EXPECT_EQ(l.accent, hex(c.light_accent));
    EXPECT_EQ(l.accent_strong, hex(c.light_strong));
    EXPECT_EQ(l.accent_soft, hex(c.light_soft)) << static_cast<int>(c.accent);
  }
}

TEST(ThemeResolve, AppearanceFlagsAndTheDesktopReport) {
  gui_core::Context ctx;
  struct Case {
    std::uint32_t appearance;
    std::optional<gui_core::Theme> desktop;
    bool dark;
  };
  // Appearance 0 follows the desktop and falls back to light when nothing is reported. 1 stays
  // light even on a dark desktop, 2 is dark, and the out-of-range 7 is treated as dark.
  const Case cases[] = {
      {0, std::nullopt, false}, {0, gui_core::Theme::Light, false}, {0, gui_core::Theme::Dark, true},
      {1, gui_core::Theme::Dark, false}, {2, std::nullopt, true}, {7, std::nullopt, true},
  };
  for (const auto& c : cases) {
    ctx.set_system_theme(c.desktop);
    // The appearance sits from bit 16 upwards, and bits 0 and 8 carry the two flags expected
    // below. The mask 0xF0FE leaves both of those bits clear, so it cannot be what turns a flag
    // on.
    const Theme t = theme::resolve((c.appearance << 16) | 1u | (1u << 8) | 0x0000'F0FEu, ctx);  // other bits are ignored
    EXPECT_EQ(t.dark, c.dark) << c.appearance;
    EXPECT_TRUE(t.comfortable);
    EXPECT_TRUE(t.reduced_motion);
  }
  const Theme compact = theme::resolve(theme::make_request(Appearance::Light, Accent::Blue, false, false), ctx);
  EXPECT_FALSE(compact.comfortable);
  EXPECT_FALSE(compact.reduced_motion);
}

TEST(ThemeInstall, SecondInstallOfTheSameThemeChangesNothing) {
  gui_core::Context ctx;
  const Theme t = theme::dark_defaults();
  theme::install(t, ctx);
  // Kept to compare identity later: a second install must leave this very object in place.
  const auto first = ctx.style();
  EXPECT_EQ(first->visuals.panel_fill, t.bg);
  EXPECT_EQ(first->visuals.widgets.inactive.corner_radius, gui_core::CornerRadius::same(6));
  EXPECT_EQ(ctx.theme(), gui_core::Theme::Dark);
  theme::install(t, ctx);
  EXPECT_EQ(ctx.style(), first) << "same object: nothing was installed";

  // A style replaced behind the kit's back is installed again, colours equal or not.
  ctx.set_style(std::make_shared<gui_core::Style>(*first));
  const auto replaced = ctx.style();
  theme::install(t, ctx);
  EXPECT_NE(ctx.style(), replaced);

  // Switching to light fills the light slot and switches the preference.
  theme::install(theme::light_defaults(), ctx);
  EXPECT_EQ(ctx.theme(), gui_core::Theme::Light);
  EXPECT_FALSE(ctx.style()->visuals.dark_mode);
  EXPECT_EQ(theme::for_ctx(ctx), theme::light_defaults());
}

TEST(ThemeInstall, ReducedMotionAndDensityReachTheStyle) {
  gui_core::Context ctx;
  const Theme t = theme::resolve(theme::make_request(Appearance::Dark, Accent::Teal, false, true), ctx);
  theme::install(t, ctx);
  const auto s = ctx.style();
  // Reduced motion reaches the style as zero durations, for both general animation and scrolling.
  EXPECT_EQ(s->animation_time, 0.0f);
  EXPECT_EQ(s->scroll_animation.max_duration, 0.0f);
  EXPECT_EQ(s->spacing.interact_size_y, 24.0f);
  EXPECT_EQ(s->spacing.item_spacing, (gui_core::Vec2{6, 4}));
  // Reads the flags back from the style alone: the zero animation time gives reduced motion, and
  // the height of 24 gives compact density.
  const Theme back = theme::from_style(*s);
  EXPECT_TRUE(back.reduced_motion);
  EXPECT_FALSE(back.comfortable);
  EXPECT_EQ(theme::for_ctx(ctx), t);
}

TEST(ThemeApplyEachFrame, FollowsTheDesktopWhileTheAppearanceIsSystem) {
  gui_core::Context ctx;
  gui_core::headless::Script s{ctx};
  const ThemeRequest req = theme::make_request(Appearance::System, Accent::Blue, true, false);
  Theme seen;
  Theme in_region;
  // Captures both the returned theme and the one looked up from the region, since widgets use the
  // lookup and the two must agree.
  auto ui = [&](gui_core::Ui& root) {
    seen = theme::apply_each_frame(req, root);
    in_region = theme::for_ui(root);
  };
  s.idle(ui);
  EXPECT_FALSE(seen.dark);
  EXPECT_EQ(in_region, theme::light_defaults());
  // Only the desktop report changes; the same request must give the dark theme on the next run.
  ctx.set_system_theme(gui_core::Theme::Dark);
  s.idle(ui);
  EXPECT_TRUE(seen.dark);
  EXPECT_EQ(in_region, theme::dark_defaults());
}

TEST(ThemeReconcile, FollowsStyleChangesRoleByRole) {
  gui_core::Context ctx;
  const Theme t = theme::dark_defaults();
  theme::install(t, ctx);
  // Copied by value so that the baseline stays fixed while each case edits its own style.
  const gui_core::Style installed = *ctx.style();

  struct Case {
    const char* what;
    std::function<void(gui_core::Style&)> change;
    std::function<void(Theme&)> expect;
  };
  // A role is taken from the live style when its value differs from the installed one, and
  // otherwise keeps the theme's value. An animation time of NaN reads as motion allowed, and zero
  // as reduced. A changed interaction height leaves the theme as it was.
  const Case cases[] = {
      {"selection fill", [](gui_core::Style& s) { s.visuals.selection.bg_fill = hex(0xFF0000); },
       [](Theme& e) {
         e.accent = hex(0xFF0000);
         // The soft accent is derived, 14 percent accent over the surface, so it has to be
         // recomputed whenever either of them changes.
         e.accent_soft = theme::mix(e.surface, e.accent, 0.14f);
       }},
      {"hovered weak fill", [](gui_core::Style& s) { s.visuals.widgets.hovered.weak_bg_fill = hex(0x010203); },
       [](Theme& e) { e.hover = hex(0x010203); }},
      {"opaque panel fill", [](gui_core::Style& s) { s.visuals.panel_fill = hex(0x222222); },
       [](Theme& e) { e.bg = hex(0x222222); }},
      {"faint background", [](gui_core::Style& s) { s.visuals.faint_bg_color = hex(0x303030); },
       [](Theme& e) {
         // The surface is set before the mix, which reads it.
         e.surface = hex(0x303030);
         e.accent_soft = theme::mix(e.surface, e.accent, 0.14f);
       }},
      {"translucent faint, panel changed",
       [](gui_core::Style& s) {
         // A transparent faint colour cannot serve as a surface, so the panel fill takes its place
         // and both roles become 0x404040.
         s.visuals.faint_bg_color = Color32::from_rgba_premultiplied(0, 0, 0, 0);
         s.visuals.panel_fill = hex(0x404040);
       },
       [](Theme& e) {
         e.bg = hex(0x404040);
         e.surface = hex(0x404040);
         e.accent_soft = theme::mix(e.surface, e.accent, 0.14f);
       }},
      {"animation time to NaN", [](gui_core::Style& s) { s.animation_time = std::nanf(""); },
       [](Theme& e) { e.reduced_motion = false; }},
      {"animation time to zero", [](gui_core::Style& s) { s.animation_time = 0.0f; },
       [](Theme& e) { e.reduced_motion = true; }},
      {"success never from the style", [](gui_core::Style& s) { s.spacing.interact_size_y = 10.0f; },
       [](Theme&) {}},
  };
  for (const auto& c : cases) {
    // Style and expected theme start from fresh copies, so changes do not build up from case to
    // case.
    gui_core::Style live = installed;
    c.change(live);
    Theme expected = t;
    c.expect(expected);
    EXPECT_EQ(theme::reconcile(t, installed, live), expected) << c.what;
  }
  gui_core::Style flipped = installed;
  // Swapping dark visuals for light ones ends the role-by-role comparison: the result must equal a
  // plain reading of the new style.
  flipped.visuals = gui_core::Visuals::light();
  EXPECT_EQ(theme::reconcile(t, installed, flipped), theme::from_style(flipped));
}

TEST(ThemeFromStyle, WithoutAnInstallTheStockStyleIsRead) {
  gui_core::Context ctx;
  const Theme t = theme::for_ctx(ctx);
  const auto s = ctx.style();
  EXPECT_EQ(t.bg, s->visuals.panel_fill);
  EXPECT_EQ(t.accent, s->visuals.selection.bg_fill);
  // Success is not read from the style, so it comes from the default palette that matches the
  // style's dark flag.
  EXPECT_EQ(t.success, (s->visuals.dark_mode ? theme::dark_defaults() : theme::light_defaults()).success);
  EXPECT_FALSE(t.comfortable) << "the stock interaction height is below 28";
}

TEST(ThemeScoped, RegionsCarryTheirOwnTheme) {
  gui_core::Context ctx;
  gui_core::headless::Script s{ctx};
  theme::install(theme::dark_defaults(), ctx);
  auto light_style = std::make_shared<gui_core::Style>();
  // The caller prepares the region's style, and it must hold the light theme before scoped uses
  // it.
  theme::apply_to_style(theme::light_defaults(), *light_style);
  Theme inner;
  Theme outer;
  s.idle([&](gui_core::Ui& root) {
    theme::scoped(theme::light_defaults(), root, light_style, [&](gui_core::Ui& child) {
      // Read one scope deeper than the themed region, to show that nested children inherit its
      // theme.
      child.scope([&](gui_core::Ui& grandchild) { inner = theme::for_ui(grandchild); });
    });
    // Read after the region has closed, to show that the root still has the installed dark theme.
    outer = theme::for_ui(root);
  });
  EXPECT_EQ(inner, theme::light_defaults());
  EXPECT_EQ(outer, theme::dark_defaults());
}

}  // namespace
}  // namespace arvel_kit
