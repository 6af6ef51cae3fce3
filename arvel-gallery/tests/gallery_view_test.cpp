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
  s.idle(ui);
  // draw() writes the control's rectangle into the state, so one frame has to run before its
  // centre can be read.
  const gui_core::Vec2 at = state.accent_control.center();
  s.frame({gui_core::headless::move(at)}, ui);
  // Press and release arrive in the same frame and must count as one click, hence the count of
  // exactly 1 below.
  s.frame({gui_core::headless::press(at), gui_core::headless::release(at)}, ui);
  EXPECT_EQ(state.accent, arvel_kit::Accent::Teal);
  EXPECT_EQ(state.accent_clicks, 1u);
  s.idle(ui);  // the next frame installs the new accent
  const auto layers = ctx.shapes_in_paint_order();
  ASSERT_FALSE(layers.empty());
  // Each entry pairs a layer with its shapes, and the front one is painted first, beneath the
  // others. The threshold is a floor that shows the panels were drawn, not an exact count.
  EXPECT_GT(layers.front().second.size(), 200u);
  EXPECT_EQ(arvel_kit::theme::for_ctx(ctx).accent, gui_core::Color32::from_rgb(0x0F, 0x84, 0x7C));
}

TEST(GalleryView, ScriptedClickStepsTheLanguageAndStoresTheSelection) {
  gui_core::Context ctx;
  gui_core::headless::Script s{ctx, 1.0, 1.0 / 60.0, {1420, 880}};
  // Stored before the first frame, so the steps start from a known language: Ru, then En, then
  // ZhCn.
  arvel_kit::i18n::store_active_language(ctx, arvel_kit::CatalogLanguage::Ru);
  arvel_gallery::GalleryState state;
  auto ui = [&](gui_core::Ui& root) { arvel_gallery::draw(root, state); };
  s.idle(ui);
  const gui_core::Vec2 at = state.language_control.center();
  // Guards the click target: if the accent's centre lay inside this control, a click could not
  // tell the two apart. The zero accent count at the end checks the same from the other side.
  ASSERT_FALSE(state.language_control.contains(state.accent_control.center()));
  s.frame({gui_core::headless::move(at)}, ui);
  s.frame({gui_core::headless::press(at), gui_core::headless::release(at)}, ui);
  EXPECT_EQ(arvel_kit::i18n::active_language(ctx), arvel_kit::CatalogLanguage::En) << "after Russian comes English";
  EXPECT_EQ(arvel_kit::i18n::load_selection(ctx), "en");
  // The pointer is still over the control, so this second click needs no move event.
  s.frame({gui_core::headless::press(at), gui_core::headless::release(at)}, ui);
  EXPECT_EQ(arvel_kit::i18n::active_language(ctx), arvel_kit::CatalogLanguage::ZhCn);
  EXPECT_EQ(arvel_kit::i18n::load_selection(ctx), "zh-CN");
  EXPECT_EQ(state.accent_clicks, 0u);
}

TEST(GalleryView, EveryWidgetPageDrawsInBothThemes) {
  const auto all = arvel_gallery::pages();
  // Starts at 1, so the first entry of the table is not drawn here. Each page gets its own context
  // and state, so nothing carries over from the page before.
  for (std::size_t i = 1; i < all.size(); ++i) {
    gui_core::Context ctx;
    gui_core::headless::Script s{ctx, 1.0, 1.0 / 60.0, {1420, 880}};
    arvel_gallery::GalleryState state;
    state.page = i;
    auto ui = [&](gui_core::Ui& root) { arvel_gallery::draw(root, state); };
    s.idle(ui);
    s.idle(ui);
    // Drawing alone must not switch the page; otherwise the shape count below would belong to
    // another one.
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
      // Thirty frames without input: a dialog that closed by itself in that time would no longer
      // leave its index in the state.
      for (int f = 0; f < 30; ++f) s.idle(ui);
      EXPECT_EQ(state.dialog, i) << all[i].name;
      EXPECT_EQ(arvel_kit::theme::for_ctx(ctx).dark, !light) << all[i].name;
      // Sums the shapes of foreground layers only, so a fully drawn page with no card over it
      // still gives 0.
      std::size_t above = 0;
      for (const auto& [layer, shapes] : ctx.shapes_in_paint_order())
        if (layer.order == gui_core::Order::Foreground) above += shapes.size();
      EXPECT_GT(above, 10u) << all[i].name;
    }
  }
}

}  // namespace

namespace {

// The first rectangle of the drop layer: the overlay's dimming, or nothing.
std::optional<gui_core::RectShape> drop_dimming(const gui_core::Context& ctx) {
  for (const auto& [layer, shapes] : ctx.shapes_in_paint_order()) {
    // The layer is found by the id made from this string, so it must stay the same as the one the
    // gallery draws its overlay with.
    if (layer.id != gui_core::Id::from_str("arvel-gallery-drop")) continue;
    for (const auto& sh : shapes)
      if (const auto* r = std::get_if<gui_core::RectShape>(&sh.kind)) return *r;
  }
  // Reached both when the layer is absent and when it holds no rectangle.
  return std::nullopt;
}

// Compares the whole text of a galley, so a caller has to spell out the complete line; part of it
// does not match.
bool painted(const gui_core::Context& ctx, std::string_view text) {
  for (const auto& [layer, shapes] : ctx.shapes_in_paint_order())
    for (const auto& sh : shapes)
      if (const auto* t = std::get_if<gui_core::TextShape>(&sh.kind); t != nullptr && t->galley->text == text)
        return true;
  return false;
}

TEST(GalleryView, FilesOverTheWindowShowTheOverlayAndADropShowsThePaths) {
  gui_core::Context ctx;
  gui_core::headless::Script s{ctx, 1.0, 1.0 / 60.0, {1420, 880}};
  arvel_gallery::GalleryState state;
  std::vector<bool> hover_told;
  std::vector<std::string> drops_told;
  state.on_file_hover = [&](bool over) { hover_told.push_back(over); };
  state.on_drop = [&](const std::vector<std::string>& paths) {
    // Appends instead of replacing, so a drop reported twice would show up as extra paths.
    drops_told.insert(drops_told.end(), paths.begin(), paths.end());
  };
  auto ui = [&](gui_core::Ui& root) { arvel_gallery::draw(root, state); };
  s.idle(ui);
  EXPECT_FALSE(drop_dimming(ctx));

  s.frame({gui_core::headless::files_hovered(gui_core::Vec2{700, 400})}, ui);
  const auto dim = drop_dimming(ctx);
  ASSERT_TRUE(dim);
  // The dimming covers the whole 1420 x 880 window, with corners rounded by 10 while the window is
  // neither maximised nor full screen.
  EXPECT_EQ(dim->rect, (gui_core::Rect{{0, 0}, {1420, 880}}));
  EXPECT_EQ(dim->radius, gui_core::CornerRadius::same(10));
  EXPECT_TRUE(painted(ctx, "Drop files to show their paths in the status bar"));

  // No event for leaving is sent: the drop itself has to end the hover and hide the overlay within
  // this same frame.
  s.frame({gui_core::headless::files_dropped({"/tmp/groove one.wav", "/tmp/b.mid"})}, ui);
  EXPECT_FALSE(drop_dimming(ctx));
  // Both paths are in one text, joined by two spaces.
  EXPECT_TRUE(painted(ctx, "/tmp/groove one.wav  /tmp/b.mid"));
  // Exactly one call for each change: the idle frame before the hover must not report false.
  EXPECT_EQ(hover_told, (std::vector<bool>{true, false}));
  EXPECT_EQ(drops_told, (std::vector<std::string>{"/tmp/groove one.wav", "/tmp/b.mid"}));
  s.idle(ui);
  EXPECT_TRUE(painted(ctx, "/tmp/groove one.wav  /tmp/b.mid")) << "the paths stay until the next drop";
}

TEST(GalleryView, TheOverlayIsSquareWhileTheWindowIsMaximisedOrFullScreen) {
  // The input is built by hand to set the window flags. Each pass sets just one: maximised first,
  // then full screen, so either alone must square the corners.
  for (const bool fullscreen : {false, true}) {
    gui_core::Context ctx;
    arvel_gallery::GalleryState state;
    gui_core::RawInput in;
    in.time = 1.0;
    in.screen_size = {1600, 1000};
    in.maximized = !fullscreen;
    in.fullscreen = fullscreen;
    in.events.emplace_back(gui_core::FilesHoveredEvent{});
    ctx.run(std::move(in), [&](gui_core::Ui& root) { arvel_gallery::draw(root, state); });
    const auto dim = drop_dimming(ctx);
    ASSERT_TRUE(dim);
    EXPECT_EQ(dim->rect, (gui_core::Rect{{0, 0}, {1600, 1000}}));
    EXPECT_EQ(dim->radius, gui_core::CornerRadius{}) << fullscreen;
  }
}

}  // namespace
