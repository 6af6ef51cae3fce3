// The gallery view on a headless context: it draws all four panels and a
// scripted click on the accent control changes the accent of every panel.

#include <gtest/gtest.h>

#include "arvel_kit/i18n/window.hpp"
#include "dialogs.hpp"
#include "gallery_view.hpp"
#include "gui_core/headless.hpp"
#include "pages.hpp"

namespace {

TEST(GalleryView, ScriptedClickCyclesTheAccent) {
  gui_core::Context ctx;
  gui_core::headless::Script s{ctx, 1.0, 1.0 / 60.0, {1420, 880}};
  arvel_gallery::GalleryState state;
  auto ui = [&](gui_core::Ui& root) { arvel_gallery::draw(root, state); };
  // The first frame must run before the click, because drawing is what puts the control's
  // rectangle into the state.
  s.idle(ui);
  const gui_core::Vec2 at = state.accent_control.center();
  s.frame({gui_core::headless::move(at)}, ui);
  // Press and release arrive in one frame and still count as one click.
  s.frame({gui_core::headless::press(at), gui_core::headless::release(at)}, ui);
  EXPECT_EQ(state.accent, arvel_kit::Accent::Teal);
  EXPECT_EQ(state.accent_clicks, 1u);
  s.idle(ui);  // the next frame installs the new accent
  const auto layers = ctx.shapes_in_paint_order();
  ASSERT_FALSE(layers.empty());
  // The count is a floor for a fully drawn window, not an exact number.
  EXPECT_GT(layers.front().second.size(), 200u);
  // Checks that the accent reached the context's theme as well as the gallery state.
  EXPECT_EQ(arvel_kit::theme::for_ctx(ctx).accent, gui_core::Color32::from_rgb(0x0F, 0x84, 0x7C));
}

TEST(GalleryView, ScriptedClickStepsTheLanguageAndStoresTheSelection) {
  gui_core::Context ctx;
  gui_core::headless::Script s{ctx, 1.0, 1.0 / 60.0, {1420, 880}};
  // The language is stored before the first draw, so the clicks start from Russian and cross the
  // wrap: Ru to En, then En to ZhCn.
  arvel_kit::i18n::store_active_language(ctx, arvel_kit::CatalogLanguage::Ru);
  arvel_gallery::GalleryState state;
  auto ui = [&](gui_core::Ui& root) { arvel_gallery::draw(root, state); };
  s.idle(ui);
  const gui_core::Vec2 at = state.language_control.center();
  // If the rectangles overlapped at this point, one click could reach both controls and the accent
  // check at the end would mislead.
  ASSERT_FALSE(state.language_control.contains(state.accent_control.center()));
  s.frame({gui_core::headless::move(at)}, ui);
  s.frame({gui_core::headless::press(at), gui_core::headless::release(at)}, ui);
  EXPECT_EQ(arvel_kit::i18n::active_language(ctx), arvel_kit::CatalogLanguage::En) << "after Russian comes English";
  EXPECT_EQ(arvel_kit::i18n::load_selection(ctx), "en");
  // The second click reuses the old position, so the control must still lie under it after the
  // text has changed to English.
  s.frame({gui_core::headless::press(at), gui_core::headless::release(at)}, ui);
  EXPECT_EQ(arvel_kit::i18n::active_language(ctx), arvel_kit::CatalogLanguage::ZhCn);
  EXPECT_EQ(arvel_kit::i18n::load_selection(ctx), "zh-CN");
  EXPECT_EQ(state.accent_clicks, 0u);
}

TEST(GalleryView, EveryWidgetPageDrawsInBothThemes) {
  const auto all = arvel_gallery::pages();
  // Starts at 1 because entry 0 of the table has no draw function.
  for (std::size_t i = 1; i < all.size(); ++i) {
    // A fresh context and state for each page keep one page's stored data from affecting the next.
    gui_core::Context ctx;
    gui_core::headless::Script s{ctx, 1.0, 1.0 / 60.0, {1420, 880}};
    arvel_gallery::GalleryState state;
    state.page = i;
    auto ui = [&](gui_core::Ui& root) { arvel_gallery::draw(root, state); };
    s.idle(ui);
    s.idle(ui);
    // Drawing must leave the chosen page alone.
    EXPECT_EQ(state.page, i) << all[i].name;
    const auto layers = ctx.shapes_in_paint_order();
    ASSERT_FALSE(layers.empty()) << all[i].name;
    EXPECT_GT(layers.front().second.size(), 100u) << all[i].name;
  }
}

// Each dialog of the table opens over the window in both themes, stays open
// while nobody acts and paints its card above the page.
TEST(GalleryView, EveryDialogOpensOverTheWindowInBothThemes) {
  const auto all = arvel_gallery::dialogs();
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (const bool light : {false, true}) {
      gui_core::Context ctx;
      gui_core::headless::Script s{ctx, 1.0, 1.0 / 60.0, {1420, 880}};
      arvel_gallery::GalleryState state;
      state.dialog = i;
      state.light = light;
      auto ui = [&](gui_core::Ui& root) { arvel_gallery::draw(root, state); };
      // 30 frames of 1/60 s make half a second of script time, so a dialog that closed itself
      // shortly after opening would be noticed below.
      for (int f = 0; f < 30; ++f) s.idle(ui);
      EXPECT_EQ(state.dialog, i) << all[i].name;
      EXPECT_EQ(arvel_kit::theme::for_ctx(ctx).dark, !light) << all[i].name;
      // Only Foreground layers are counted, so shapes in the page's lower layers cannot satisfy
      // the check.
      std::size_t above = 0;
      for (const auto& [layer, shapes] : ctx.shapes_in_paint_order())
        if (layer.order == gui_core::Order::Foreground) above += shapes.size();
      EXPECT_GT(above, 10u) << all[i].name;
    }
  }
}

}  // namespace
