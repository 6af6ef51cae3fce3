// The gallery view on a headless context: it draws all four panels and a
// scripted click on the accent control changes the accent of every panel.

#include <gtest/gtest.h>

#include "gallery_view.hpp"
#include "gui_core/headless.hpp"

namespace {

TEST(GalleryView, ScriptedClickCyclesTheAccent) {
  gui_core::Context ctx;
  gui_core::headless::Script s{ctx, 1.0, 1.0 / 60.0, {1420, 880}};
  arvel_gallery::GalleryState state;
  auto ui = [&](gui_core::Ui& root) { arvel_gallery::draw(root, state); };
  s.idle(ui);
  const gui_core::Vec2 at = state.accent_control.center();
  s.frame({gui_core::headless::move(at)}, ui);
  s.frame({gui_core::headless::press(at), gui_core::headless::release(at)}, ui);
  EXPECT_EQ(state.accent, arvel_kit::Accent::Teal);
  EXPECT_EQ(state.accent_clicks, 1u);
  s.idle(ui);  // the next frame installs the new accent
  const auto layers = ctx.shapes_in_paint_order();
  ASSERT_FALSE(layers.empty());
  EXPECT_GT(layers.front().second.size(), 200u);
  EXPECT_EQ(arvel_kit::theme::for_ctx(ctx).accent, gui_core::Color32::from_rgb(0x0F, 0x84, 0x7C));
}

}  // namespace
