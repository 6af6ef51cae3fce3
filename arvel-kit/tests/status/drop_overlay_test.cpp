/*
 * Paints the drop overlay into a headless context and checks the recorded shapes by their position
 * in the list, so paint order is part of what is tested. The overlay helper runs one painting
 * closure and hands back the shapes, and expect_window_layers checks indices 0 to 3. The tests
 * then check the message pill at indices 4 to 7, or that nothing follows the window layers when
 * the message is empty.
 */
#include "arvel_kit/drop_overlay.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../components/widget_harness.hpp"

namespace arvel_kit {
namespace {

using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::MeshShape;
using gui_core::PathShape;
using gui_core::Rect;
using gui_core::RectShape;
using gui_core::TextShape;
using gui_core::Vec2;

Color32 rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return Color32::from_rgba_unmultiplied(r, g, b, a);
}

const Color32 kAccent = Color32::from_rgb(0x4C, 0x8D, 0xFF);
const Rect kWindow{{0, 0}, {1000, 700}};

std::vector<gui_core::Shape> overlay(std::uint8_t radius, bool dark, std::string_view message) {
  gui_core::Context ctx;
  gui_core::headless::Script s{ctx};
  s.idle([&](gui_core::Ui& ui) {
    gui_core::Painter p = ui.painter();
    drop_overlay::paint(p, kWindow, radius, dark, kAccent, message);
  });
  return testing::all_shapes(ctx);
}

// The window-wide layers every overlay paints first.
void expect_window_layers(const std::vector<gui_core::Shape>& shapes, std::uint8_t radius, bool dark) {
  // A failed ASSERT here leaves only this helper, not the test that called it. Callers that read
  // past index 3 therefore need a size assertion of their own.
  ASSERT_GE(shapes.size(), 4u);
  const auto* dim = std::get_if<RectShape>(&shapes[0].kind);
  ASSERT_NE(dim, nullptr);
  EXPECT_EQ(dim->rect, kWindow);
  EXPECT_EQ(dim->radius, CornerRadius::same(radius));
  EXPECT_EQ(dim->fill, dark ? rgba(0x0B, 0x0D, 0x12, 172) : rgba(0xF2, 0xF5, 0xFA, 188));
  const auto* wash = std::get_if<MeshShape>(&shapes[1].kind);
  ASSERT_NE(wash, nullptr);
  // Start values far outside the 700-high window, so the first vertex replaces both and no vertex
  // order is assumed.
  float top = 1e9f;
  float bottom = -1e9f;
  for (const auto& v : wash->vertices) top = std::min(top, v.pos.y), bottom = std::max(bottom, v.pos.y);
  for (const auto& v : wash->vertices) {
    // Exact float comparison works because top and bottom are copies of vertex positions. Vertices
    // between the two edges are left unchecked.
    if (v.pos.y == top) {
      EXPECT_EQ(v.color, rgba(0x4C, 0x8D, 0xFF, dark ? 28 : 20));
    } else if (v.pos.y == bottom) {
      EXPECT_EQ(v.color, rgba(0x4C, 0x8D, 0xFF, dark ? 8 : 6));
    }
  }
  const auto* outline = std::get_if<RectShape>(&shapes[2].kind);
  ASSERT_NE(outline, nullptr);
  EXPECT_EQ(outline->rect, kWindow);
  EXPECT_EQ(outline->radius, CornerRadius::same(radius));
  EXPECT_EQ(outline->fill, Color32::transparent());
  EXPECT_EQ(outline->stroke, (gui_core::Stroke{1.0f, rgba(0x4C, 0x8D, 0xFF, dark ? 110 : 130)}));
  EXPECT_EQ(outline->stroke_kind, gui_core::StrokeKind::Inside);
  const auto* highlight = std::get_if<PathShape>(&shapes[3].kind);
  ASSERT_NE(highlight, nullptr);
  EXPECT_FLOAT_EQ(highlight->points.front().y, 1.0f) << "along the top edge";
}

TEST(DropOverlay, DimsWashesAndCentresItsMessagePillInEitherTheme) {
  for (const bool dark : {true, false}) {
    const auto shapes = overlay(10, dark, "Drop audio file or .tmbx project");
    expect_window_layers(shapes, 10, dark);
    ASSERT_EQ(shapes.size(), 8u) << "dim, wash, outline, highlight, shadow, pill, highlight, text";
    const auto* text = std::get_if<TextShape>(&shapes[7].kind);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->galley->text, "Drop audio file or .tmbx project");
    EXPECT_EQ(text->override_color, dark ? Color32::from_rgb(0xEC, 0xF0, 0xF8) : Color32::from_rgb(0x18, 0x1C, 0x24));
    // The expected pill grows from the laid-out text: 20 on the left and right, 11 above and
    // below. A text of 200 x 14 would give a pill of 240 x 36 around (500, 350), so x 380..620 and
    // y 332..368.
    const Vec2 ts = text->galley->size();
    const auto* pill = std::get_if<RectShape>(&shapes[5].kind);
    ASSERT_NE(pill, nullptr);
    EXPECT_NEAR(pill->rect.width(), ts.x + 40.0f, 1e-3f);
    EXPECT_NEAR(pill->rect.height(), ts.y + 22.0f, 1e-3f);
    EXPECT_NEAR(pill->rect.center().x, kWindow.center().x, 1e-3f);
    EXPECT_NEAR(pill->rect.center().y, kWindow.center().y, 1e-3f);
    EXPECT_EQ(pill->radius, CornerRadius::same(12));
    EXPECT_EQ(pill->fill, dark ? rgba(0x1C, 0x20, 0x2A, 242) : rgba(255, 255, 255, 248));
    EXPECT_EQ(pill->stroke, (gui_core::Stroke{1.0f, rgba(0x4C, 0x8D, 0xFF, dark ? 125 : 145)}));
    // The text position is its top-left corner, so half the size is added to reach the centre.
    EXPECT_NEAR(text->pos.x + ts.x * 0.5f, kWindow.center().x, 1e-3f) << "the message centred in the pill";
    EXPECT_NEAR(text->pos.y + ts.y * 0.5f, kWindow.center().y, 1e-3f);
    const auto* shadow = std::get_if<RectShape>(&shapes[4].kind);
    ASSERT_NE(shadow, nullptr);
    EXPECT_FLOAT_EQ(shadow->blur, dark ? 44.0f : 36.0f);
    // The shadow keeps the pill's size and is only moved down. It sits at index 4, before the pill
    // at 5, so the pill covers it.
    EXPECT_EQ(shadow->rect, pill->rect.translate({0, dark ? 18.0f : 14.0f}));
    EXPECT_EQ(shadow->fill, rgba(0, 0, 0, dark ? 168 : 36));
    ASSERT_NE(std::get_if<PathShape>(&shapes[6].kind), nullptr) << "the pill's top highlight";
  }
}

TEST(DropOverlay, WithoutAMessageOnlyTheWindowLayersAndSquareWhenAsked) {
  // Radius 0 must reach both the dim layer and the outline, which expect_window_layers compares
  // with the same value.
  for (const std::uint8_t radius : {std::uint8_t{10}, std::uint8_t{0}}) {
    const auto shapes = overlay(radius, false, "");
    expect_window_layers(shapes, radius, false);
    EXPECT_EQ(shapes.size(), 4u);
  }
}

}  // namespace
}  // namespace arvel_kit
